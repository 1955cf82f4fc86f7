package vor.jni;

import static org.junit.Assert.assertEquals;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.TreeSet;
import kvx.vor.manager.Manager;
import org.junit.Test;

/** The library's dynamic symbols are exactly the native methods the Java class declares. */
public class NativeNamesTest {
  @Test
  public void exportedNamesMatchTheDeclaredNatives() throws Exception {
    TreeSet<String> declared = new TreeSet<>();
    for (Method method : Manager.class.getDeclaredMethods()) {
      if (Modifier.isNative(method.getModifiers())) {
        declared.add("Java_kvx_vor_manager_Manager_" + method.getName());
      }
    }
    assertEquals(74, declared.size());

    Process nm =
        new ProcessBuilder("nm", "-D", "--defined-only", System.getProperty(Manager.LIBRARY_PROPERTY))
            .redirectErrorStream(true)
            .start();
    TreeSet<String> exported = new TreeSet<>();
    try (BufferedReader reader =
        new BufferedReader(new InputStreamReader(nm.getInputStream(), StandardCharsets.UTF_8))) {
      for (String line; (line = reader.readLine()) != null; ) {
        String[] fields = line.trim().split("\\s+");
        exported.add(fields[fields.length - 1]);
      }
    }
    assertEquals(0, nm.waitFor());
    assertEquals(declared, exported);
  }
}
