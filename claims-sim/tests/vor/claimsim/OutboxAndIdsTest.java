package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.Test;

/** Where transmissions go, how they are written, and unique ids. */
public class OutboxAndIdsTest extends SessionTestBase {
  @Test
  public void pathNamesAreSetReadAndChecked() throws Exception {
    assertEquals(
        sim.store.toRealPath().resolve("outbox").toString(), sim.get("getPathName", "Outbox"));
    sim.ok("setPathName", "Outbox", "sent");
    assertEquals(
        sim.store.toRealPath().resolve("sent").toString(), sim.get("getPathName", "OUTBOX"));
    sim.ok("setPathName", "Outbox", "");
    assertEquals(
        sim.store.toRealPath().resolve("outbox").toString(), sim.get("getPathName", "outbox"));
    sim.ok("setPathName", "SERVER", "claims.example.test");
    assertEquals("claims.example.test", sim.get("getPathName", "server"));
    sim.expect(Result.PATH_NOT_SET, "getPathName", "RECIPIENT");
    sim.expect(Result.PATH_TYPE_INVALID, "setPathName", "", "x");
    sim.expect(Result.PATH_TYPE_INVALID, "getPathName", "a/b");
  }

  @Test
  public void transmissionsGoToTheChosenOutboxReadableByTheOwnerOnly() throws Exception {
    Path chosen = tmp.getRoot().toPath().resolve("elsewhere/out");
    sim.ok("setPathName", "Outbox", chosen.toString());
    sim.buildPcClaim("PCInteractiveClaim", "2900");
    sim.ok("submitPCClaim", SimFixture.PASS);
    List<Path> files = SimFixture.outboxFiles(chosen);
    assertEquals(1, files.size());
    assertEquals(
        "rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(files.get(0))));
    assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(chosen)));
    assertTrue(SimFixture.outboxFiles(sim.outbox()).isEmpty());
    try (var listing = Files.list(chosen)) {
      assertEquals("no temporary files are left", 1, listing.count());
    }
  }

  @Test
  public void anUnwritableOutboxLosesNothing() throws Exception {
    Path blocked = tmp.newFile("blocked").toPath();
    sim.ok("setPathName", "Outbox", blocked.toString());
    sim.buildPcClaim("PCInteractiveClaim", "2900");
    sim.expect(Result.FOLDER_NOT_WRITABLE, "submitPCClaim", SimFixture.PASS);
    assertEquals("", sim.get("getPCClaimElement", "Status"));
    sim.ok("isSignatureRequired");
    sim.ok("setPathName", "Outbox", "");
    sim.ok("submitPCClaim", SimFixture.PASS);
    assertEquals(1, sim.outboxFiles().size());
  }

  @Test
  public void aResetCounterNeverOverwritesAnEarlierTransmission() throws Exception {
    Files.writeString(sim.store.resolve(IdSequence.FILE_NAME), "41\n");
    Files.createDirectories(sim.outbox());
    Path earlier = sim.outbox().resolve("LS0000000042.txn");
    Files.writeString(earlier, "earlier transmission");
    sim.buildPcClaim("PCInteractiveClaim", "2900");
    sim.expect(Result.ID_COUNTER_DAMAGED, "submitPCClaim", SimFixture.PASS);
    assertEquals("earlier transmission", Files.readString(earlier));
    assertEquals("", sim.get("getPCClaimElement", "Status"));
    try (var listing = Files.list(sim.outbox())) {
      assertEquals("no temporary files are left", 1, listing.count());
    }
    // The next attempt draws new ids and goes through.
    sim.ok("submitPCClaim", SimFixture.PASS);
    assertEquals(2, sim.outboxFiles().size());
  }

  @Test
  public void aDamagedCounterIsReportedAndLeftAlone() throws Exception {
    Path counter = sim.store.resolve(IdSequence.FILE_NAME);
    for (String damaged : new String[] {"garbage\n", "-5\n", "99999999999\n"}) {
      Files.writeString(counter, damaged);
      sim.expect(Result.ID_COUNTER_DAMAGED, "getNextUniqueId");
      assertEquals(damaged, Files.readString(counter));
    }
  }

  @Test
  public void uniqueIdsPersistAcrossSessionsAndNeverRepeat() throws Exception {
    String first = sim.get("getUniqueId");
    assertEquals(first, sim.get("getUniqueId"));
    String second = sim.get("getNextUniqueId");
    assertNotEquals(first, second);
    assertEquals(second, sim.get("getUniqueId"));
    sim.close();
    SimFixture again = new SimFixture(sim.store);
    try {
      String third = again.get("getUniqueId");
      assertTrue(third.compareTo(second) > 0);
      assertTrue(third.matches("LS[0-9]{10}"));
    } finally {
      again.close();
    }
  }

  @Test
  public void anUnwritableStoreAnswersForIds() throws Exception {
    File store = sim.store.toFile();
    assertTrue(store.setWritable(false));
    try {
      if (Files.isWritable(sim.store)) {
        return; // running as a user that ignores modes: nothing to observe
      }
      sim.expect(Result.FOLDER_NOT_WRITABLE, "getNextUniqueId");
    } finally {
      assertTrue(store.setWritable(true));
    }
  }

  /** Entry point of the second process in idsAreUniqueAcrossProcesses. */
  public static void main(String[] args) throws Exception {
    IdSequence ids = new IdSequence(Path.of(args[0]));
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < Integer.parseInt(args[1]); i++) {
      out.append(ids.next()).append('\n');
    }
    System.out.print(out);
  }

  @Test
  public void idsAreUniqueAcrossProcesses() throws Exception {
    int perProcess = 200;
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    List<Process> processes = new ArrayList<>();
    for (int p = 0; p < 2; p++) {
      processes.add(new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
          OutboxAndIdsTest.class.getName(), sim.store.toString(), "" + perProcess)
                        .redirectErrorStream(true)
                        .start());
    }
    IdSequence ids = new IdSequence(sim.store);
    Set<String> seen = new HashSet<>();
    for (int i = 0; i < perProcess; i++) {
      assertTrue(seen.add(ids.next()));
    }
    for (Process process : processes) {
      String output = new String(process.getInputStream().readAllBytes());
      assertEquals(output, 0, process.waitFor());
      for (String id : output.split("\n")) {
        assertTrue("repeated id " + id, seen.add(id));
      }
    }
    assertEquals(3 * perProcess, seen.size());
  }
}
