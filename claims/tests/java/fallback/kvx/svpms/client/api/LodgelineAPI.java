package kvx.svpms.client.api;

import java.util.Vector;
import vor.claimstest.TestClient;

/** The API class the claims C interface links, backed by the shared test client. */
public final class LodgelineAPI {
  private final TestClient client = TestClient.shared();

  public static LodgelineAPI getInstance() {
    return new LodgelineAPI();
  }

  public static String getVersionId() {
    return TestClient.shared().versionId();
  }

  public int createSessionLodgeline(String path, String passphrase) {
    return client.createSession(path, passphrase);
  }

  public int destroySessionLodgeline(int session, int force) {
    return client.destroySession(session, force);
  }

  public int unloadLodgeline() {
    return client.unload();
  }

  public int invokeMethod(int session, String name, Object[] inputs, Vector<Object> outputs) {
    return client.invoke(session, name, inputs, outputs);
  }
}
