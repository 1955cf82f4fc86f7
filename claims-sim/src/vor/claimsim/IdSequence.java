package vor.claimsim;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * Unique ids for transmissions and claims, drawn from a counter file in the store folder
 * ("lodgeline-sim.seq") so that ids stay unique across sessions, processes and restarts. Each
 * draw locks the file (between processes) and a process-wide monitor (between threads, since a
 * process may hold only one lock on a file). Ids read "LS" followed by ten digits.
 */
final class IdSequence {
  static final String FILE_NAME = "lodgeline-sim.seq";
  private static final Object PROCESS_LOCK = new Object();
  /** Ids have ten digits. */
  private static final long MAX_VALUE = 9_999_999_999L;

  private final Path file;

  IdSequence(Path storeFolder) {
    this.file = storeFolder.resolve(FILE_NAME);
  }

  /**
   * The next id; fails with FOLDER_NOT_WRITABLE when the counter file cannot be updated and with
   * ID_COUNTER_DAMAGED when it does not hold a count.
   */
  @SuppressWarnings("try") // the lock is held for the block's duration, never read
  String next() {
    synchronized (PROCESS_LOCK) {
      try (FileChannel channel = FileChannel.open(
               file, StandardOpenOption.CREATE, StandardOpenOption.READ, StandardOpenOption.WRITE);
           FileLock lock = channel.lock()) {
        ByteBuffer buffer = ByteBuffer.allocate(64);
        while (channel.read(buffer) > 0 && buffer.hasRemaining()) {
        }
        String stored =
            new String(buffer.array(), 0, buffer.position(), StandardCharsets.US_ASCII).trim();
        long value;
        try {
          value = stored.isEmpty() ? 0 : Long.parseLong(stored);
        } catch (NumberFormatException e) {
          throw new ClientException(Result.ID_COUNTER_DAMAGED);
        }
        if (value < 0 || value >= MAX_VALUE) {
          throw new ClientException(Result.ID_COUNTER_DAMAGED);
        }
        value++;
        byte[] text = (value + "\n").getBytes(StandardCharsets.US_ASCII);
        channel.truncate(0);
        channel.write(ByteBuffer.wrap(text), 0);
        channel.force(false);
        return LocalClock.padded("LS", value, 10);
      } catch (IOException e) {
        throw new ClientException(Result.FOLDER_NOT_WRITABLE);
      }
    }
  }
}
