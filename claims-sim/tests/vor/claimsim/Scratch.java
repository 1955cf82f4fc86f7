package vor.claimsim;

import java.io.File;
import org.junit.rules.TemporaryFolder;

/** Temporary folders for tests, under the test program's scratch folder (VOR_TEST_TMP). */
final class Scratch {
  private Scratch() {}

  /** A temporary-folder rule rooted in VOR_TEST_TMP when it is set, else in the system's. */
  static TemporaryFolder folder() {
    String root = System.getenv("VOR_TEST_TMP");
    if (root == null || root.isEmpty()) {
      return new TemporaryFolder();
    }
    File folder = new File(root);
    folder.mkdirs();
    return new TemporaryFolder(folder);
  }
}
