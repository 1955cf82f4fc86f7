package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.lang.reflect.Method;
import java.util.Vector;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * Run with only the fallback jar on the class path: the client answers under the fallback class
 * name, with the members the C interface looks up, and the main class name is absent.
 */
public class FallbackClassTest {
  @Rule public TemporaryFolder tmp = Scratch.folder();

  @Test(expected = ClassNotFoundException.class)
  public void mainClassNameIsAbsent() throws Exception {
    Class.forName("kvx.kavonline.client.api.LodgelineAPI");
  }

  @Test
  public void fallbackClassRunsASession() throws Exception {
    Class<?> api = Class.forName("kvx.svpms.client.api.LodgelineAPI");
    Object instance = api.getMethod("getInstance").invoke(null);
    assertEquals(api, api.getMethod("getInstance").getReturnType());
    assertTrue(((String) api.getMethod("getVersionId").invoke(null)).length() > 0);
    int session = (Integer) api.getMethod("createSessionLodgeline", String.class, String.class)
                      .invoke(instance, tmp.getRoot().toString(), "pass");
    assertTrue(session > 9999);
    Method invoke =
        api.getMethod("invokeMethod", int.class, String.class, Object[].class, Vector.class);
    Vector<Object> out = new Vector<>();
    assertEquals(0, invoke.invoke(instance, session, "getErrorText", new Object[] {"9205"}, out));
    assertEquals(Result.REPORT_ELEMENT_EMPTY.text(), out.get(0));
    assertEquals(0,
        api.getMethod("destroySessionLodgeline", int.class, int.class)
            .invoke(instance, session, 0));
    assertEquals(0, api.getMethod("unloadLodgeline").invoke(instance));
  }
}
