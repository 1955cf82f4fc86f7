package vor.jni;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import kvx.vor.manager.Manager;

/** Helpers of the native-method tests: owned handles, the test PKI, the openssl tool. */
final class Native {
  private Native() {}

  /** A handle released when the block ends. */
  static final class Owned implements AutoCloseable {
    final long handle;

    Owned(long handle) {
      this.handle = handle;
    }

    @Override
    public void close() {
      if (handle != 0) Manager.release(handle);
    }
  }

  /** The PKI folder made by jni/tools/make-pki for this test run. */
  static Path pki() {
    return Paths.get(System.getProperty("vor.test.pki"));
  }

  static String pkiPass() {
    return System.getProperty("vor.test.pki.pass");
  }

  static Path scratch() throws IOException {
    Path root = Paths.get(System.getenv("VOR_TEST_TMP"));
    Files.createDirectories(root);
    return Files.createTempDirectory(root, "jni");
  }

  static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  /** DER of the first certificate of a PEM file. */
  static byte[] der(Path pem) throws IOException {
    String text = Files.readString(pem, StandardCharsets.US_ASCII);
    int start = text.indexOf("-----BEGIN CERTIFICATE-----");
    int end = text.indexOf("-----END CERTIFICATE-----");
    String body = text.substring(start + "-----BEGIN CERTIFICATE-----".length(), end);
    return Base64.getMimeDecoder().decode(body);
  }

  /** Fails with the result's code and text unless it succeeded. */
  static void assertOk(long result) {
    assertNotEquals(0, result);
    assertEquals(
        "code " + Manager.getMessageCode(result) + ": " + Manager.getMessageText(result),
        1,
        Manager.isCallSuccessful(result));
  }

  /** Fails unless the result succeeded; releases it. */
  static void okAndRelease(long result) {
    try {
      assertOk(result);
    } finally {
      Manager.release(result);
    }
  }

  /** A new session (its creation result is released). */
  static Owned session() {
    try (Owned result = new Owned(Manager.createSession())) {
      assertOk(result.handle);
      return new Owned(Manager.getSession(result.handle));
    }
  }

  /** A new connected store file at `path`. */
  static Owned createStore(long session, Path path, String password) {
    try (Owned result = new Owned(Manager.createStore(session, path.toString(), password))) {
      assertOk(result.handle);
      return new Owned(Manager.getStore(result.handle));
    }
  }

  /** Imports a PKCS#12 file of the test PKI and answers its user certificate. */
  static Owned importP12(long store, String name) throws IOException {
    byte[] file = Files.readAllBytes(pki().resolve(name));
    try (Owned result = new Owned(Manager.importP12(store, file, file.length, pkiPass()))) {
      assertOk(result.handle);
      try (Owned list = new Owned(Manager.getCertificates(result.handle))) {
        return first(list.handle);
      }
    }
  }

  /** A certificate object (outside any store) of a PEM file of the test PKI. */
  static Owned prepared(long session, String pem) throws IOException {
    byte[] der = der(pki().resolve(pem));
    try (Owned result = new Owned(Manager.prepareCertificate(session, der, der.length))) {
      assertOk(result.handle);
      try (Owned list = new Owned(Manager.getCertificates(result.handle))) {
        return first(list.handle);
      }
    }
  }

  static Owned first(long list) {
    try (Owned iterator = new Owned(Manager.getIterator(list))) {
      assertEquals(1, Manager.hasNext(iterator.handle));
      return new Owned(Manager.next(iterator.handle));
    }
  }

  /** The elements of a list, each owned by the caller. */
  static List<Owned> elements(long list) {
    List<Owned> out = new ArrayList<>();
    try (Owned iterator = new Owned(Manager.getIterator(list))) {
      while (Manager.hasNext(iterator.handle) == 1) out.add(new Owned(Manager.next(iterator.handle)));
    }
    return out;
  }

  /** The data of a successful result, the result released. */
  static byte[] take(long result) {
    try {
      assertOk(result);
      return Manager.getValue(result);
    } finally {
      Manager.release(result);
    }
  }

  /** Runs the openssl tool in `dir`; answers its exit status (output in dir/openssl.log). */
  static int openssl(Path dir, String... arguments) throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add("openssl");
    command.addAll(List.of(arguments));
    Process process =
        new ProcessBuilder(command)
            .directory(dir.toFile())
            .redirectErrorStream(true)
            .redirectOutput(dir.resolve("openssl.log").toFile())
            .start();
    return process.waitFor();
  }

  /** Runs the openssl tool in `dir` and fails with its output unless it succeeds. */
  static void assertOpenssl(Path dir, String... arguments) throws IOException, InterruptedException {
    int status = openssl(dir, arguments);
    assertEquals(Files.readString(dir.resolve("openssl.log")), 0, status);
  }
}
