package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** Many threads on separate sessions and on one shared session. */
public class ConcurrencyTest {
  @Rule public TemporaryFolder tmp = Scratch.folder();

  private static final int THREADS = 8;

  private static List<String> runAll(List<Callable<List<String>>> tasks) throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(tasks.size());
    try {
      List<String> all = new ArrayList<>();
      for (Future<List<String>> f : pool.invokeAll(tasks)) {
        all.addAll(f.get());
      }
      return all;
    } finally {
      pool.shutdown();
      assertTrue(pool.awaitTermination(30, TimeUnit.SECONDS));
    }
  }

  @Test
  public void sessionsOnSeparateThreadsStayIsolated() throws Exception {
    SimFixture shared = new SimFixture(tmp.newFolder("store").toPath());
    List<Callable<List<String>>> tasks = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      String family = "Family" + (char) ('A' + t);
      tasks.add(() -> {
        SimFixture own = new SimFixture(shared.store);
        List<String> sentIds = new ArrayList<>();
        try {
          for (int round = 0; round < 10; round++) {
            own.buildContentClaim(family, "2900");
            own.ok("sendContent", "PCI", SimFixture.PASS);
            assertEquals(family,
                own.get(
                    "getBusinessObjectElement", "InteractivePatientClaim:1", "PatientFamilyName"));
            sentIds.add(
                own.get("getBusinessObjectElement", "InteractivePatientClaim:1", "ClaimId"));
            own.ok("resetSession");
          }
        } finally {
          own.close();
        }
        return sentIds;
      });
    }
    List<String> ids = runAll(tasks);
    assertEquals(THREADS * 10, new HashSet<>(ids).size());
    assertEquals(THREADS * 10, shared.outboxFiles().size());
    shared.ok("createReport", "ProcessingReport", "");
    int rows = 0;
    while (shared.call("getNextReportRow") == 0) {
      rows++;
    }
    assertEquals(THREADS * 10, rows);
    shared.close();
  }

  @Test
  public void callsOnOneSessionFromManyThreadsAreSerialised() throws Exception {
    SimFixture sim = new SimFixture(tmp.newFolder("one").toPath());
    List<Callable<List<String>>> tasks = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      tasks.add(() -> {
        List<String> made = new ArrayList<>();
        for (int i = 0; i < 50; i++) {
          made.add(sim.get("createBusinessObject", "StoredPatientClaim", "", ""));
          made.add(sim.get("getNextUniqueId"));
        }
        return made;
      });
    }
    List<String> made = runAll(tasks);
    Set<String> distinct = new HashSet<>(made);
    assertEquals(made.size(), distinct.size());
    assertEquals(THREADS * 50, sim.outputs("listBusinessObject", "", "").size());
    sim.close();
  }
}
