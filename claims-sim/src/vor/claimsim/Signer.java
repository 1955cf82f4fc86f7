package vor.claimsim;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.SecureRandom;
import java.util.HexFormat;

/**
 * The simulated signature of claims and content: an HMAC-SHA256 of the content text under a key
 * derived from the signing pass phrase. It marks who authorised what and detects changes; it is
 * not a certificate signature. Pass phrases are checked here too; they are never kept, only
 * a salted digest of the session's own. The digests are {@link Sha256}'s (see there why not the
 * runtime's security providers).
 */
final class Signer {
  private Signer() {}

  /** Fails with 9003 for an empty pass phrase and 9004 for a decryption fault text ("-ERR..."). */
  static void checkPassphrase(String passphrase) {
    if (passphrase == null || passphrase.isEmpty()) {
      throw new ClientException(Result.PASSPHRASE_REQUIRED);
    }
    if (passphrase.startsWith("-ERR")) {
      throw new ClientException(Result.PASSPHRASE_UNREADABLE);
    }
  }

  /** The signature of a content text as lower-case hex. */
  static String sign(String content, String passphrase) {
    checkPassphrase(passphrase);
    byte[] key = Sha256.digest("lodgeline-sim signing key:" + passphrase);
    return HexFormat.of().formatHex(
        Sha256.hmac(key, content.getBytes(StandardCharsets.UTF_8)));
  }

  /** A pass phrase kept as SHA-256 over a random salt and the phrase, compared in constant time. */
  static final class Fingerprint {
    private static final int SALT_LENGTH = 16;
    private final byte[] salt;
    private final byte[] digest;

    private Fingerprint(String passphrase) {
      salt = randomBytes(SALT_LENGTH);
      digest = hash(passphrase);
    }

    static Fingerprint of(String passphrase) {
      return new Fingerprint(passphrase);
    }

    boolean matches(String passphrase) {
      return constantTimeEquals(digest, hash(passphrase));
    }

    private byte[] hash(String passphrase) {
      return Sha256.digest(salt, passphrase.getBytes(StandardCharsets.UTF_8));
    }
  }

  /** SHA-256 of a text as hex, used to recognise content sent twice. */
  static String digest(String content) {
    return HexFormat.of().formatHex(Sha256.digest(content));
  }

  /**
   * Random bytes from the kernel's generator (the source the runtime's default generator reads
   * on this platform, without starting its providers); the runtime's generator when the device
   * cannot be read.
   */
  static byte[] randomBytes(int count) {
    byte[] bytes = new byte[count];
    try (InputStream in = new FileInputStream("/dev/urandom")) {
      if (in.readNBytes(bytes, 0, count) == count) return bytes;
    } catch (IOException | SecurityException e) {
      // Fall through to the runtime's generator.
    }
    new SecureRandom().nextBytes(bytes);
    return bytes;
  }

  private static boolean constantTimeEquals(byte[] a, byte[] b) {
    if (a.length != b.length) return false;
    int difference = 0;
    for (int i = 0; i < a.length; i++) difference |= a[i] ^ b[i];
    return difference == 0;
  }
}
