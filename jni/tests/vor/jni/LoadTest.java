package vor.jni;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static vor.jni.Native.Owned;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import kvx.vor.manager.Manager;
import org.junit.Test;

/** Many calls keep memory flat; several Java threads use the library at once. */
public class LoadTest {
  private static long residentKiB() throws Exception {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IllegalStateException("no VmRSS");
  }

  /** One round of calls that allocate on both sides: texts, bytes, results, failures. */
  private static void round(long store, int i) {
    try (Owned attribute = new Owned(Manager.newAttribute("Name " + i, "value " + i))) {
      assertEquals("Name " + i, Manager.getName(attribute.handle));
      assertEquals(("value " + i).length(), Manager.getValue(attribute.handle).length);
    }
    byte[] junk = {1, 2, 3, 4};
    try (Owned result = new Owned(Manager.importCertificate(store, junk, junk.length))) {
      assertEquals(0, Manager.isCallSuccessful(result.handle));
      Manager.getMessageText(result.handle);
    }
  }

  @Test
  public void hundredThousandCallsKeepMemoryFlat() throws Exception {
    Path dir = Native.scratch();
    try (Owned session = Native.session();
        Owned store = Native.createStore(session.handle, dir.resolve("load.vst"), "pass")) {
      for (int i = 0; i < 10_000; ++i) round(store.handle, i);  // warm up (JIT, caches)
      System.gc();
      long before = residentKiB();
      // 100,000 rounds of 9 native calls each
      for (int i = 0; i < 100_000; ++i) round(store.handle, i);
      System.gc();
      long after = residentKiB();
      System.out.println("100,000 rounds: resident " + before + " KiB before, " + after + " KiB after");
      assertTrue("resident memory grew from " + before + " KiB to " + after + " KiB",
          after - before < 16 * 1024);
    }
  }

  @Test
  public void eightThreadsSignAtOnce() throws Exception {
    Path dir = Native.scratch();
    ExecutorService pool = Executors.newFixedThreadPool(8);
    Owned first = Native.session();  // the library is set up before the threads start
    try {
      List<Future<Integer>> done = new ArrayList<>();
      for (int t = 0; t < 8; ++t) {
        final int thread = t;
        done.add(pool.submit(() -> {
          // each thread its own session and store (one object is used by one thread at a time)
          try (Owned own = Native.session();
              Owned store = Native.createStore(own.handle, dir.resolve("t" + thread + ".vst"), "pass");
              Owned signer = Native.importP12(store.handle, "facility-sign.p12")) {
            int signed = 0;
            for (int i = 0; i < 20; ++i) {
              byte[] data = Native.bytes("thread " + thread + " claim " + i);
              byte[] message = Native.take(Manager.signOpaque(store.handle, signer.handle, data, data.length));
              assertArrayEquals(data, Native.take(Manager.decodeOpaque(store.handle, message, message.length)));
              round(store.handle, i);
              ++signed;
            }
            return signed;
          }
        }));
      }
      for (Future<Integer> future : done) assertEquals(Integer.valueOf(20), future.get());
    } finally {
      // Not waited for: the pool's threads may still be exiting when the JVM exits, as in a host.
      pool.shutdown();
      first.close();
    }
  }
}
