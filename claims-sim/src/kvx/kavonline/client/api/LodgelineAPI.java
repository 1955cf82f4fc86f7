package kvx.kavonline.client.api;

import java.util.Vector;
import vor.claimsim.ClaimsClient;

/**
 * The claims client class that the claims C interface loads: one instance per process, reached
 * through getInstance, that keeps the sessions and answers every operation by name.
 *
 * <p>Contract with the interface: session ids are above 9999 and answers of 9999 or less are
 * result codes; invokeMethod appends its outputs as Strings to the vector only on success; no
 * method throws. Safe for any number of threads.
 */
public final class LodgelineAPI {
  private static final LodgelineAPI INSTANCE = new LodgelineAPI();

  private final ClaimsClient client = new ClaimsClient();

  private LodgelineAPI() {}

  public static LodgelineAPI getInstance() {
    return INSTANCE;
  }

  public static String getVersionId() {
    return ClaimsClient.VERSION_ID;
  }

  /** Opens a session on an existing store folder; answers the session id or a result code. */
  public int createSessionLodgeline(String filePath, String passphrase) {
    return client.createSession(filePath, passphrase);
  }

  /** Closes a session; force 0 keeps a session that holds authorised, unsent work. */
  public int destroySessionLodgeline(int sessionId, int force) {
    return client.destroySession(sessionId, force);
  }

  /** Closes every session. */
  public int unloadLodgeline() {
    return client.unload();
  }

  /** Runs the named operation with String inputs; outputs are appended on success. */
  public int invokeMethod(int sessionId, String name, Object[] inputs, Vector<Object> outputs) {
    return client.invoke(sessionId, name, inputs, outputs);
  }
}
