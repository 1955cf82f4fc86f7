package vor.jni.bench;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import kvx.vor.manager.Manager;

/**
 * The Java side of jni_bench: signOpaque of 4 KB through the natives, in thread CPU time, with
 * the same store contents as the C side. Prints "jni_us_per_sign <value>".
 * Arguments: facility-sign.p12, pass phrase, store file, iterations.
 */
public final class SignBench {
  private SignBench() {}

  public static void main(String[] args) throws Exception {
    byte[] p12 = Files.readAllBytes(Path.of(args[0]));
    int iterations = Integer.parseInt(args[3]);
    long created = Manager.createSession();
    long session = Manager.getSession(created);
    Manager.release(created);
    long made = Manager.createStore(session, args[2], "bench-store-pass");
    long store = Manager.getStore(made);
    Manager.release(made);
    long imported = Manager.importP12(store, p12, p12.length, args[1]);
    long certificates = Manager.getCertificates(imported);
    Manager.release(imported);
    long iterator = Manager.getIterator(certificates);
    long signer = Manager.next(iterator);
    Manager.release(iterator);
    Manager.release(certificates);
    if (signer == 0) throw new IllegalStateException("no signer imported");

    byte[] content = new byte[4096];
    Arrays.fill(content, (byte) 'c');
    ThreadMXBean threads = ManagementFactory.getThreadMXBean();
    long total = 0;
    for (int i = -20; i < iterations; ++i) {  // 20 rounds of warm-up (JIT, caches)
      long start = threads.getCurrentThreadCpuTime();
      long result = Manager.signOpaque(store, signer, content, content.length);
      byte[] signed = Manager.getValue(result);
      long spent = threads.getCurrentThreadCpuTime() - start;
      if (Manager.isCallSuccessful(result) != 1 || signed == null) {
        throw new IllegalStateException("signOpaque failed: " + Manager.getMessageText(result));
      }
      Manager.release(result);
      if (i >= 0) total += spent;
    }
    System.out.printf("jni_us_per_sign %.1f%n", total / 1e3 / iterations);
    Manager.release(signer);
    Manager.release(store);
    Manager.release(session);
  }
}
