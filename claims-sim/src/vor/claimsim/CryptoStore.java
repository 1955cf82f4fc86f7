package vor.claimsim;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import kvx.vor.manager.Manager;

/**
 * The practice's crypto store, kept by the PKI library (through kvx.vor.manager.Manager) in the
 * file lodgeline.vst of the store folder: the practice's signing and encryption keys with their
 * certificates, the agency's root and the agency's signing and encryption certificates.
 *
 * <p>createCryptoStore builds one from its eight inputs; a session whose store folder holds one
 * opens it with the session's pass phrase and seals every transmission with it: an S/MIME
 * message signed (opaque) with the practice's signing key and enveloped for the agency's
 * encryption certificate.
 *
 * <p>Ownership: an open CryptoStore holds a library session and store until close(). Not thread
 * safe: used under its session's lock. Failures are ClientExceptions with the codes 9010 and
 * 9030 to 9036; library handles are released on every path.
 */
final class CryptoStore implements AutoCloseable {
  /** The crypto store's file name in the store folder. */
  static final String FILE_NAME = "lodgeline.vst";

  private final long session;
  private final long store;
  private final long signer;
  private final long recipient;

  private CryptoStore(long session, long store, long signer, long recipient) {
    this.session = session;
    this.store = store;
    this.signer = signer;
    this.recipient = recipient;
  }

  /**
   * Which object of a result {@link #take} answers: a switch rather than method references, as
   * a lambda's first use costs a fresh runtime several milliseconds.
   */
  private enum Slot {
    SESSION,
    STORE,
    CERTIFICATES,
    MIME_MESSAGE;

    long get(long result) {
      switch (this) {
        case SESSION:
          return Manager.getSession(result);
        case STORE:
          return Manager.getStore(result);
        case CERTIFICATES:
          return Manager.getCertificates(result);
        case MIME_MESSAGE:
          return Manager.getMimeMessage(result);
      }
      return 0;
    }
  }

  /**
   * The object in a successful result's slot; fails with {@code failure}. The result is
   * released.
   */
  private static long take(long result, Slot slot, Result failure) {
    try {
      if (Manager.isCallSuccessful(result) != 1) throw new ClientException(failure);
      long object = slot.get(result);
      if (object == 0) throw new ClientException(failure);
      return object;
    } finally {
      Manager.release(result);
    }
  }

  private static void check(long result, Result failure) {
    try {
      if (Manager.isCallSuccessful(result) != 1) throw new ClientException(failure);
    } finally {
      Manager.release(result);
    }
  }

  /** Fails with 9010 unless the library's Java interface loads. */
  private static void requireLibrary() {
    try {
      Class.forName("kvx.vor.manager.Manager");
    } catch (ClassNotFoundException | LinkageError e) {
      throw new ClientException(Result.CRYPTO_STORE_UNAVAILABLE);
    }
  }

  private static long newSession() {
    return take(Manager.createSession(), Slot.SESSION, Result.CRYPTO_STORE_FAILED);
  }

  /**
   * createCryptoStore: the practice's signing and encryption PKCS#12 files (both opened with
   * {@code passphrase}), the trust file (the agency's root, PEM or DER, several PEM blocks
   * allowed), the agency's signing and encryption certificates, and a destination (a folder, which
   * gets lodgeline.vst, or a file path) for a new store protected by {@code newPassphrase}. An
   * existing file is never replaced (9030); a store left half-filled by a failure is removed.
   */
  static Result create(String[] in) {
    try {
      return createStore(in);
    } catch (ClientException e) {
      throw e;
    } catch (Exception e) {  // the natives' allocation failure is a checked Exception
      throw new ClientException(Result.CRYPTO_STORE_FAILED);
    }
  }

  private static Result createStore(String[] in) {
    Signer.checkPassphrase(in[5]);
    Signer.checkPassphrase(in[7]);
    byte[] facilitySign = read(in[0]);
    byte[] facilityEncrypt = read(in[1]);
    List<byte[]> trust = certificates(read(in[2]));
    List<byte[]> agency = new ArrayList<>(certificates(read(in[3])));
    agency.addAll(certificates(read(in[4])));
    Path destination = Path.of(in[6]);
    if (Files.isDirectory(destination)) destination = destination.resolve(FILE_NAME);
    if (Files.exists(destination)) throw new ClientException(Result.CRYPTO_STORE_EXISTS);
    Path parent = destination.toAbsolutePath().getParent();
    if (parent == null || !Files.isDirectory(parent)) {
      throw new ClientException(Result.FOLDER_NOT_WRITABLE);
    }
    int newLength = in[7].getBytes(StandardCharsets.UTF_8).length;
    if (newLength < 5 || newLength > 255) throw new ClientException(Result.CRYPTO_PASSPHRASE_LENGTH);
    requireLibrary();
    long session = newSession();
    boolean done = false;
    try {
      long store = take(Manager.createStore(session, destination.toString(), in[7]),
          Slot.STORE, Result.CRYPTO_STORE_FAILED);
      try {
        for (byte[] p12 : List.of(facilitySign, facilityEncrypt)) {
          check(Manager.importP12(store, p12, p12.length, in[5]), Result.CRYPTO_P12_REFUSED);
        }
        List<byte[]> all = new ArrayList<>(trust);
        all.addAll(agency);
        for (byte[] der : all) {
          check(Manager.importCertificate(store, der, der.length), Result.CRYPTO_CERTIFICATE_REFUSED);
        }
        done = true;
      } finally {
        Manager.release(store);
      }
    } finally {
      Manager.release(session);
      if (!done) removeStoreFiles(destination);
    }
    return Result.OK;
  }

  /**
   * Opens the crypto store of a store folder with the session's pass phrase: null when the
   * folder has none; 9014 when the pass phrase does not open it; 9034 when it lacks a key.
   */
  static CryptoStore openIn(Path storeFolder, String passphrase) {
    try {
      return open(storeFolder, passphrase);
    } catch (ClientException e) {
      throw e;
    } catch (Exception e) {  // the natives' allocation failure is a checked Exception
      throw new ClientException(Result.CRYPTO_STORE_UNUSABLE);
    }
  }

  private static CryptoStore open(Path storeFolder, String passphrase) {
    Path file = storeFolder.resolve(FILE_NAME);
    if (!Files.isRegularFile(file)) return null;
    requireLibrary();
    long session = newSession();
    long store = 0;
    long signer = 0;
    long recipient = 0;
    try {
      store = take(Manager.openStore(session, file.toString()), Slot.STORE,
          Result.CRYPTO_STORE_UNUSABLE);
      check(Manager.connect(store, passphrase), Result.PASSPHRASE_WRONG);
      long listed = Manager.listCertificates(store);
      long list = take(listed, Slot.CERTIFICATES, Result.CRYPTO_STORE_UNUSABLE);
      try {
        long iterator = Manager.getIterator(list);
        try {
          while (Manager.hasNext(iterator) == 1) {
            long certificate = Manager.next(iterator);
            String usage = attribute(certificate, "Key Usage");
            boolean ca = "Yes".equals(attribute(certificate, "Is CA Cert"));
            boolean keyed = Manager.isPrivateKeyAvailable(store, certificate) == 1;
            if (!ca && keyed && signer == 0 && usage.contains("Digital Signature")) {
              signer = certificate;
            } else if (!ca && !keyed && recipient == 0 && usage.contains("Key Encipherment")) {
              recipient = certificate;
            } else {
              Manager.release(certificate);
            }
          }
        } finally {
          Manager.release(iterator);
        }
      } finally {
        Manager.release(list);
      }
      if (signer == 0 || recipient == 0) throw new ClientException(Result.CRYPTO_STORE_UNUSABLE);
      CryptoStore opened = new CryptoStore(session, store, signer, recipient);
      session = 0;  // owned by the CryptoStore now
      return opened;
    } finally {
      if (session != 0) {
        for (long handle : new long[] {signer, recipient, store, session}) Manager.release(handle);
      }
    }
  }

  /**
   * The S/MIME message of one transmission as the agency receives it: {@code text} as the only
   * part, signed with the practice's signing key, then enveloped for the agency. Fails with 9035.
   */
  byte[] seal(String subject, String text) {
    try {
      return sealed(subject, text);
    } catch (ClientException e) {
      throw e;
    } catch (Exception e) {  // the natives' allocation failure is a checked Exception
      throw new ClientException(Result.TRANSMISSION_NOT_SEALED);
    }
  }

  private byte[] sealed(String subject, String text) {
    long fields = Manager.newList();
    long subjectField = Manager.newAttribute("Subject", subject);
    long none = Manager.newList();
    long message = 0;
    try {
      Manager.add(fields, subjectField);
      message = take(Manager.mimeStart(store, fields), Slot.MIME_MESSAGE,
          Result.TRANSMISSION_NOT_SEALED);
      byte[] data = text.getBytes(StandardCharsets.UTF_8);
      check(Manager.mimeAttach(message, none, data, data.length), Result.TRANSMISSION_NOT_SEALED);
      check(Manager.mimeSignOpaque(message, signer), Result.TRANSMISSION_NOT_SEALED);
      check(Manager.mimeEnvelope(message, recipient), Result.TRANSMISSION_NOT_SEALED);
      long finished = Manager.mimeFinish(store, message);
      try {
        byte[] sealed = Manager.isCallSuccessful(finished) == 1 ? Manager.getValue(finished) : null;
        if (sealed == null) throw new ClientException(Result.TRANSMISSION_NOT_SEALED);
        return sealed;
      } finally {
        Manager.release(finished);
      }
    } finally {
      for (long handle : new long[] {message, none, subjectField, fields}) Manager.release(handle);
    }
  }

  @Override
  public void close() {
    for (long handle : new long[] {signer, recipient, store, session}) Manager.release(handle);
  }

  /** The value of a certificate's first attribute of that name, or "". */
  private static String attribute(long certificate, String name) {
    long result = Manager.listAttributes(certificate);
    try {
      long list = Manager.getAttributes(result);
      if (list == 0) return "";
      long iterator = Manager.getIterator(list);
      try {
        while (Manager.hasNext(iterator) == 1) {
          long attribute = Manager.next(iterator);
          try {
            if (name.equals(Manager.getName(attribute))) {
              byte[] value = Manager.getValue(attribute);
              return value == null ? "" : new String(value, StandardCharsets.UTF_8);
            }
          } finally {
            Manager.release(attribute);
          }
        }
        return "";
      } finally {
        Manager.release(iterator);
        Manager.release(list);
      }
    } finally {
      Manager.release(result);
    }
  }

  private static byte[] read(String file) {
    try {
      return Files.readAllBytes(Path.of(file));
    } catch (IOException | RuntimeException e) {
      throw new ClientException(Result.FILE_NOT_READABLE);
    }
  }

  /** The DER certificates of a file: every PEM CERTIFICATE block, or the file itself as DER. */
  static List<byte[]> certificates(byte[] file) {
    String text = new String(file, StandardCharsets.ISO_8859_1);
    String begin = "-----BEGIN CERTIFICATE-----";
    String end = "-----END CERTIFICATE-----";
    List<byte[]> ders = new ArrayList<>();
    int from = text.indexOf(begin);
    if (from < 0) {
      ders.add(file);
      return ders;
    }
    while (from >= 0) {
      int to = text.indexOf(end, from);
      if (to < 0) throw new ClientException(Result.CRYPTO_CERTIFICATE_REFUSED);
      try {
        ders.add(Base64.getMimeDecoder().decode(text.substring(from + begin.length(), to)));
      } catch (IllegalArgumentException e) {
        throw new ClientException(Result.CRYPTO_CERTIFICATE_REFUSED);
      }
      from = text.indexOf(begin, to);
    }
    return ders;
  }

  private static void removeStoreFiles(Path file) {
    for (String suffix : new String[] {"", "-journal"}) {
      try {
        Files.deleteIfExists(Path.of(file + suffix));
      } catch (IOException | RuntimeException e) {
        // Left behind; the next attempt answers 9030 and names the file to remove.
      }
    }
  }
}
