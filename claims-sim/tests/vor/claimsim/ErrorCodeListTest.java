package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Set;
import org.junit.Test;

/** The result-code table and the error-code list file shipped with the programs. */
public class ErrorCodeListTest {
  private static final Set<Integer> INTERFACE_CODES =
      Set.of(1001, 1003, 1004, 1008, 1011, 1013, 1014, 1998, 2034);

  @Test
  public void shippedListEqualsTheTable() throws Exception {
    String file = System.getProperty("ecodes.file");
    assertNotNull("run with -Decodes.file=<examples/ecodes.txt>", file);
    assertEquals("regenerate with: java -cp lodgeline-sim.jar vor.claimsim.Result",
        Result.renderCodeList(), Files.readString(Path.of(file), StandardCharsets.UTF_8));
  }

  @Test
  public void clientCodesStayClearOfTheInterfaceAndTheEngine() {
    for (Result r : Result.values()) {
      assertEquals(r.name(), INTERFACE_CODES.contains(r.code()), r.isInterfaceCode());
      assertTrue(r.name(), r.code() >= 0 && r.code() < 9999);
      assertFalse(r.name(), r.text().isEmpty() || r.text().contains("\n"));
      assertEquals(r, Result.forCode(r.code()));
    }
    for (int code : INTERFACE_CODES) {
      assertNotNull("text for interface code " + code, Result.forCode(code));
    }
    for (int special : new int[] {2004, 4001, 9205}) {
      assertNotNull(Result.forCode(special));
    }
  }

  @Test
  public void listLinesAreCodeEqualsText() {
    for (String line : Result.renderCodeList().split("\n")) {
      assertTrue(line, line.matches("(0|[1-9][0-9]*)=[^=].*"));
    }
  }
}
