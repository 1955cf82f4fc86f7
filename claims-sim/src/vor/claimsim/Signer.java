package vor.claimsim;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.util.HexFormat;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;

/**
 * The simulated signature of claims and content: an HMAC-SHA256 of the content text under a key
 * derived from the signing pass phrase. It marks who authorised what and detects changes; it is
 * not a certificate signature. Pass phrases are checked here too; they are never kept, only
 * a salted digest of the session's own.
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
    try {
      byte[] key = MessageDigest.getInstance("SHA-256").digest(
          ("lodgeline-sim signing key:" + passphrase).getBytes(StandardCharsets.UTF_8));
      Mac mac = Mac.getInstance("HmacSHA256");
      mac.init(new SecretKeySpec(key, "HmacSHA256"));
      return HexFormat.of().formatHex(mac.doFinal(content.getBytes(StandardCharsets.UTF_8)));
    } catch (GeneralSecurityException e) {
      throw new ClientException(Result.INTERNAL_FAILURE);
    }
  }

  /** A pass phrase kept as SHA-256 over a random salt and the phrase, compared in constant time. */
  static final class Fingerprint {
    private static final SecureRandom RANDOM = new SecureRandom();
    private final byte[] salt = new byte[16];
    private final byte[] digest;

    private Fingerprint(String passphrase) {
      RANDOM.nextBytes(salt);
      digest = hash(passphrase);
    }

    static Fingerprint of(String passphrase) {
      return new Fingerprint(passphrase);
    }

    boolean matches(String passphrase) {
      return MessageDigest.isEqual(digest, hash(passphrase));
    }

    private byte[] hash(String passphrase) {
      try {
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        sha.update(salt);
        return sha.digest(passphrase.getBytes(StandardCharsets.UTF_8));
      } catch (GeneralSecurityException e) {
        throw new ClientException(Result.INTERNAL_FAILURE);
      }
    }
  }

  /** SHA-256 of a text as hex, used to recognise content sent twice. */
  static String digest(String content) {
    try {
      return HexFormat.of().formatHex(
          MessageDigest.getInstance("SHA-256").digest(content.getBytes(StandardCharsets.UTF_8)));
    } catch (GeneralSecurityException e) {
      throw new ClientException(Result.INTERNAL_FAILURE);
    }
  }
}
