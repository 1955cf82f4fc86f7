package vor.claimsim;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Set;

/**
 * The folder transmissions are written into: one file "<TransmissionId>.txn" per transmission,
 * holding an Envelope. A file appears whole or not at all (written under a temporary name,
 * flushed, then linked to its name), and never replaces an earlier transmission. The folder and
 * its files are readable by their owner only, since they hold patient details.
 */
final class Outbox {
  static final String SUFFIX = ".txn";
  /** The S/MIME message of a transmission, written when the session has a crypto store. */
  static final String MESSAGE_SUFFIX = ".eml";

  private final Path folder;

  Outbox(Path folder) {
    this.folder = folder;
  }

  Path folder() {
    return folder;
  }

  /** Writes one transmission; fails with FOLDER_NOT_WRITABLE. */
  Path write(String transmissionId, Envelope envelope) {
    return writeFile(transmissionId, SUFFIX, envelope.render().getBytes(StandardCharsets.UTF_8));
  }

  /** Writes the S/MIME message of a transmission as the agency receives it ("<id>.eml"). */
  Path writeMessage(String transmissionId, byte[] message) {
    return writeFile(transmissionId, MESSAGE_SUFFIX, message);
  }

  /** Removes the S/MIME message of a transmission that could not be recorded. */
  void discardMessage(String transmissionId) {
    try {
      Files.deleteIfExists(folder.resolve(transmissionId + MESSAGE_SUFFIX));
    } catch (IOException | SecurityException e) {
      // Left behind: an orphan message is still a well-formed message of an unsent id.
    }
  }

  private Path writeFile(String transmissionId, String suffix, byte[] bytes) {
    try {
      if (!Files.isDirectory(folder)) {
        createPrivateFolder(folder);
      }
      Path target = folder.resolve(transmissionId + suffix);
      Path temporary = folder.resolve("." + transmissionId + suffix + ".tmp");
      Files.deleteIfExists(temporary);
      Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
      ByteBuffer data = ByteBuffer.wrap(bytes);
      try (SeekableByteChannel channel = openPrivate(temporary, options)) {
        while (data.hasRemaining()) {
          channel.write(data);
        }
        ((FileChannel) channel).force(true);
      }
      try {
        publish(temporary, target);
      } catch (FileAlreadyExistsException e) {
        throw new ClientException(Result.ID_COUNTER_DAMAGED);
      }
      syncFolder();
      return target;
    } catch (IOException | SecurityException | ClassCastException e) {
      throw new ClientException(Result.FOLDER_NOT_WRITABLE);
    }
  }

  /**
   * Every readable transmission in the folder, in order of file name (which is the order of
   * their ids). Files that are not transmissions are skipped; a missing folder holds none.
   */
  List<Envelope> readAll() {
    List<Path> files = new ArrayList<>();
    if (!Files.isDirectory(folder)) {
      return List.of();
    }
    try (DirectoryStream<Path> stream = Files.newDirectoryStream(folder, "*" + SUFFIX)) {
      for (Path p : stream) {
        if (!p.getFileName().toString().startsWith(".")) {
          files.add(p);
        }
      }
    } catch (IOException e) {
      throw new ClientException(Result.FILE_NOT_READABLE);
    }
    Collections.sort(files);
    List<Envelope> envelopes = new ArrayList<>();
    for (Path p : files) {
      try {
        envelopes.add(Envelope.parse(
            Files.readString(p, StandardCharsets.UTF_8), Result.CONTENT_TEXT_INVALID));
      } catch (IOException | ClientException e) {
        // A damaged or foreign file is left alone and not reported on.
      }
    }
    return envelopes;
  }

  /**
   * Gives the written file its name in one step, never replacing an existing transmission: a
   * hard link (which fails on an existing name), or a plain move where links are not supported.
   * The temporary name is removed either way.
   */
  private static void publish(Path temporary, Path target) throws IOException {
    try {
      Files.createLink(target, temporary);
    } catch (FileAlreadyExistsException e) {
      throw e;
    } catch (UnsupportedOperationException | FileSystemException e) {
      Files.move(temporary, target); // fails on an existing name as well
    } finally {
      Files.deleteIfExists(temporary);
    }
  }

  /** Makes the new name durable; file systems that cannot sync a folder are left as they are. */
  private void syncFolder() {
    try (FileChannel channel = FileChannel.open(folder, StandardOpenOption.READ)) {
      channel.force(true);
    } catch (IOException e) {
      // Not every file system lets a folder be opened or synced; the file itself is synced.
    }
  }

  private static FileAttribute<?> ownerOnly(String permissions) {
    return PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(permissions));
  }

  /** Creates the folder (and its parents) owner-only, or plainly where there are no POSIX modes. */
  private static void createPrivateFolder(Path folder) throws IOException {
    try {
      Files.createDirectories(folder, ownerOnly("rwx------"));
    } catch (UnsupportedOperationException e) {
      Files.createDirectories(folder);
    }
  }

  private static SeekableByteChannel openPrivate(Path path, Set<OpenOption> options)
      throws IOException {
    try {
      return Files.newByteChannel(path, options, ownerOnly("rw-------"));
    } catch (UnsupportedOperationException e) {
      return Files.newByteChannel(path, options);
    }
  }
}
