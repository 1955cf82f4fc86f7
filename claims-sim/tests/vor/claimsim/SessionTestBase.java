package vor.claimsim;

import org.junit.After;
import org.junit.Before;
import org.junit.Rule;
import org.junit.rules.TemporaryFolder;

/** Base of the tests that work on one session opened on a fresh store folder. */
public abstract class SessionTestBase {
  @Rule public TemporaryFolder tmp = Scratch.folder();

  protected SimFixture sim;

  @Before
  public void openSession() throws Exception {
    sim = new SimFixture(tmp.newFolder("store").toPath());
  }

  @After
  public void closeSession() {
    sim.close();
  }
}
