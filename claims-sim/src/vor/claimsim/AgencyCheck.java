package vor.claimsim;

import java.nio.file.Path;
import java.util.function.UnaryOperator;

/**
 * The simulated agency's check of signed work: when the agency's key is configured, each sealed
 * transmission is opened and verified by an AgencyDesk before the client answers, and the answer
 * is read from what the desk decoded. For the simulator and its tests only: a real practice never
 * holds the agency's private key, so the key comes from outside the store folder and is never
 * written by the client.
 *
 * <p>Configuration (system property, else environment variable), read for each transmission:
 * vor.claimsim.agency.p12 / VOR_AGENCY_P12 (the agency's encryption PKCS#12 file),
 * vor.claimsim.agency.pass / VOR_AGENCY_PASS (its pass phrase) and vor.claimsim.agency.trust /
 * VOR_AGENCY_TRUST (the trusted roots, PEM or DER). Without a PKCS#12 file there is no agency
 * check and the client assesses locally. Failures are ClientExceptions: 9038 when the desk
 * cannot be set up from the configuration, 9037 when a message does not open or verify.
 */
final class AgencyCheck {
  /**
   * What reaches the agency for the message the client sealed (tests set it to change the
   * agency's view of a transmission); null for the message itself.
   */
  static volatile UnaryOperator<byte[]> view = null;

  private final Path p12;
  private final String passphrase;
  private final Path trust;

  private AgencyCheck(Path p12, String passphrase, Path trust) {
    this.p12 = p12;
    this.passphrase = passphrase;
    this.trust = trust;
  }

  /** The configured check, or null when no agency key is configured. */
  static AgencyCheck configured() {
    String p12 = setting("vor.claimsim.agency.p12", "VOR_AGENCY_P12");
    if (p12 == null || p12.isEmpty()) return null;
    String pass = setting("vor.claimsim.agency.pass", "VOR_AGENCY_PASS");
    String trust = setting("vor.claimsim.agency.trust", "VOR_AGENCY_TRUST");
    if (pass == null || trust == null || trust.isEmpty()) {
      throw new ClientException(Result.AGENCY_KEY_UNUSABLE);
    }
    try {
      return new AgencyCheck(Path.of(p12), pass, Path.of(trust));
    } catch (RuntimeException e) {  // a path that is not one
      throw new ClientException(Result.AGENCY_KEY_UNUSABLE);
    }
  }

  private static String setting(String property, String variable) {
    String value = System.getProperty(property);
    return value != null ? value : System.getenv(variable);
  }

  /**
   * Opens and verifies {@code message} as the agency; answers its transmission text (line feeds
   * as sent). The desk's store lives for this call only.
   */
  String receive(byte[] message) {
    AgencyDesk desk;
    try {
      desk = new AgencyDesk(p12, passphrase, trust);
    } catch (Exception e) {  // unreadable files, a key or root that does not import
      throw new ClientException(Result.AGENCY_KEY_UNUSABLE);
    }
    try (desk) {
      UnaryOperator<byte[]> seen = view;
      return desk.receive(seen == null ? message : seen.apply(message))
          .text()
          .replace("\r\n", "\n");
    } catch (ClientException e) {
      throw e;
    } catch (Exception e) {  // refused, or the natives' allocation failure
      throw new ClientException(Result.AGENCY_REFUSED);
    }
  }
}
