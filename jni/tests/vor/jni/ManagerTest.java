package vor.jni;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;
import static vor.jni.Native.Owned;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import kvx.vor.manager.Manager;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The native methods against the real library: stores, certificates, signing, envelopes, MIME. */
public class ManagerTest {
  private static final String STORE_PASS = "store pass phrase";
  private static final String CONTENT = "Claim LS0000000001 for practice 42\r\nItemNum=23\r\n";

  private Path dir;
  private Owned session;
  private Owned store;

  @Before
  public void setUp() throws Exception {
    dir = Native.scratch();
    session = Native.session();
    store = Native.createStore(session.handle, dir.resolve("practice.vst"), STORE_PASS);
  }

  @After
  public void tearDown() {
    store.close();
    session.close();
  }

  @Test
  public void sessionsAndFailedResultsCarryCodesAndTexts() {
    try (Owned result = new Owned(Manager.openStore(session.handle, dir.resolve("none").toString()))) {
      assertNotEquals(0, result.handle);
      assertEquals(0, Manager.isCallSuccessful(result.handle));
      assertTrue(Manager.getMessageCode(result.handle) > 0);
      assertNotNull(Manager.getMessageText(result.handle));
      assertEquals(0, Manager.getStore(result.handle));  // an empty slot answers null
      try (Owned attributes = new Owned(Manager.getAttributes(result.handle))) {
        assertNotEquals(0, attributes.handle);
        boolean found = false;
        for (Owned attribute : Native.elements(attributes.handle)) {
          try (attribute) {
            found |= "Message Code".equals(Manager.getName(attribute.handle));
          }
        }
        assertTrue(found);
      }
    }
    // The store reopens from its file with its pass phrase, and refuses another one.
    try (Owned result = new Owned(Manager.openStore(session.handle, dir.resolve("practice.vst").toString()));
        Owned reopened = new Owned(Manager.getStore(result.handle))) {
      Native.assertOk(result.handle);
      try (Owned wrong = new Owned(Manager.connect(reopened.handle, "not it"))) {
        assertEquals(0, Manager.isCallSuccessful(wrong.handle));
        assertTrue(Manager.getMessageCode(wrong.handle) > 0);
      }
      assertEquals(0, Manager.isConnected(reopened.handle));
      Native.okAndRelease(Manager.connect(reopened.handle, STORE_PASS));
      assertEquals(1, Manager.isConnected(reopened.handle));
      try (Owned changed = new Owned(Manager.changePassword(reopened.handle, STORE_PASS, "new one"))) {
        Native.assertOk(changed.handle);
      }
      try (Owned off = new Owned(Manager.disconnect(reopened.handle))) {
        Native.assertOk(off.handle);
      }
      assertEquals(0, Manager.isConnected(reopened.handle));
    }
  }

  @Test
  public void certificatesImportListAndDescribe() throws Exception {
    try (Owned signer = Native.importP12(store.handle, "facility-sign.p12")) {
      assertArrayEquals(Native.der(Native.pki().resolve("facility-sign.pem")), Manager.getValue(signer.handle));
      assertEquals(1, Manager.isPrivateKeyAvailable(store.handle, signer.handle));
      assertNotNull(Manager.getName(signer.handle));
    }
    byte[] agency = Native.der(Native.pki().resolve("agency-crypt.pem"));
    Native.okAndRelease(Manager.importCertificate(store.handle, agency, agency.length));
    try (Owned listed = new Owned(Manager.listCertificates(store.handle));
        Owned list = new Owned(Manager.getCertificates(listed.handle))) {
      Native.assertOk(listed.handle);
      List<Owned> certificates = Native.elements(list.handle);
      // the two user certificates, the root from the PKCS#12 file and the agency's certificate
      assertEquals(3, certificates.size());
      for (Owned certificate : certificates) certificate.close();
    }
    try (Owned criteria = new Owned(Manager.newList());
        Owned name = new Owned(Manager.newAttribute("Subject", "nothing of the kind"))) {
      assertEquals(1, Manager.add(criteria.handle, name.handle));
      try (Owned found = new Owned(Manager.findCertificates(store.handle, criteria.handle))) {
        assertEquals(1, Manager.isCallSuccessful(found.handle));
        try (Owned list = new Owned(Manager.getCertificates(found.handle))) {
          assertEquals(0, Native.elements(list.handle).size());
        }
      }
    }
  }

  @Test
  public void signaturesVerifyWithOpenssl() throws Exception {
    Files.write(dir.resolve("content.txt"), Native.bytes(CONTENT));
    try (Owned signer = Native.importP12(store.handle, "facility-sign.p12")) {
      byte[] data = Native.bytes(CONTENT);
      Files.write(dir.resolve("opaque.p7m"), Native.take(Manager.signOpaque(store.handle, signer.handle, data, data.length)));
      Files.write(dir.resolve("clear.p7s"), Native.take(Manager.signClear(store.handle, signer.handle, data, data.length)));
    }
    String root = Native.pki().resolve("root.pem").toString();
    Native.assertOpenssl(dir, "smime", "-verify", "-binary", "-inform", "DER",
        "-in", "opaque.p7m", "-CAfile", root, "-purpose", "any", "-out", "opaque.out");
    assertEquals(CONTENT, Files.readString(dir.resolve("opaque.out")));
    Native.assertOpenssl(dir, "smime", "-verify", "-binary", "-inform", "DER",
        "-in", "clear.p7s", "-content", "content.txt", "-CAfile", root, "-purpose", "any", "-out", "clear.out");
    // Our own decoding agrees, and a changed content fails the detached signature.
    byte[] opaque = Files.readAllBytes(dir.resolve("opaque.p7m"));
    assertArrayEquals(Native.bytes(CONTENT), Native.take(Manager.decodeOpaque(store.handle, opaque, opaque.length)));
    byte[] clear = Files.readAllBytes(dir.resolve("clear.p7s"));
    byte[] other = Native.bytes(CONTENT + "x");
    try (Owned result = new Owned(Manager.decodeClear(store.handle, clear, clear.length, other, other.length))) {
      assertEquals(0, Manager.isCallSuccessful(result.handle));
    }
  }

  @Test
  public void envelopesOpenWithTheRecipientsKey() throws Exception {
    byte[] data = Native.bytes(CONTENT);
    try (Owned agency = Native.prepared(session.handle, "agency-crypt.pem")) {
      Files.write(dir.resolve("env.p7m"), Native.take(Manager.envelope(session.handle, agency.handle, data, data.length)));
    }
    Native.assertOpenssl(dir, "smime", "-decrypt", "-binary", "-inform", "DER",
        "-in", "env.p7m", "-recip", Native.pki().resolve("agency-crypt.pem").toString(),
        "-inkey", Native.pki().resolve("agency-crypt.key").toString(), "-out", "env.out");
    assertEquals(CONTENT, Files.readString(dir.resolve("env.out")));
    // An envelope for the facility's own key opens in its store.
    try (Owned own = Native.importP12(store.handle, "facility-crypt.p12")) {
      byte[] sealed = Native.take(Manager.envelope(store.handle, own.handle, data, data.length));
      assertArrayEquals(data, Native.take(Manager.decodeOpaque(store.handle, sealed, sealed.length)));
    }
  }

  @Test
  public void mimeMessagesSignedAndEnvelopedDecodeHereAndWithOpenssl() throws Exception {
    String text;
    try (Owned signer = Native.importP12(store.handle, "facility-sign.p12");
        Owned own = Native.importP12(store.handle, "facility-crypt.p12");
        Owned agency = Native.prepared(session.handle, "agency-crypt.pem")) {
      text = finish(signer.handle, agency.handle);
      // Enveloped for the facility itself, the message decodes in the store.
      String mine = finish(signer.handle, own.handle);
      byte[] bytes = Native.bytes(mine);
      try (Owned result = new Owned(Manager.mimeDecode(store.handle, bytes, bytes.length));
          Owned message = new Owned(Manager.getMimeMessage(result.handle))) {
        Native.assertOk(result.handle);
        try (Owned listed = new Owned(Manager.listParts(message.handle));
            Owned parts = new Owned(Manager.getParts(listed.handle))) {
          List<Owned> all = Native.elements(parts.handle);
          assertEquals(1, all.size());
          assertArrayEquals(Native.bytes(CONTENT), Manager.getValue(all.get(0).handle));
          all.get(0).close();
        }
        try (Owned listed = new Owned(Manager.listSignatures(message.handle));
            Owned signatures = new Owned(Manager.getSignatures(listed.handle))) {
          List<Owned> all = Native.elements(signatures.handle);
          assertEquals(1, all.size());
          all.get(0).close();
        }
      }
    }
    Files.writeString(dir.resolve("message.eml"), text);
    Native.assertOpenssl(dir, "smime", "-decrypt", "-in", "message.eml",
        "-recip", Native.pki().resolve("agency-crypt.pem").toString(),
        "-inkey", Native.pki().resolve("agency-crypt.key").toString(), "-out", "signed.eml");
    Native.assertOpenssl(dir, "smime", "-verify", "-in", "signed.eml",
        "-CAfile", Native.pki().resolve("root.pem").toString(), "-purpose", "any", "-out", "content.eml");
    assertTrue(Files.readString(dir.resolve("content.eml")).contains("ItemNum=23"));
  }

  private String finish(long signer, long recipient) {
    try (Owned fields = new Owned(Manager.newList());
        Owned subject = new Owned(Manager.newAttribute("Subject", "claim"))) {
      Manager.add(fields.handle, subject.handle);
      try (Owned started = new Owned(Manager.mimeStart(store.handle, fields.handle));
          Owned message = new Owned(Manager.getMimeMessage(started.handle));
          Owned none = new Owned(Manager.newList())) {
        Native.assertOk(started.handle);
        byte[] data = Native.bytes(CONTENT);
        Native.okAndRelease(Manager.mimeAttach(message.handle, none.handle, data, data.length));
        Native.okAndRelease(Manager.mimeSignOpaque(message.handle, signer));
        Native.okAndRelease(Manager.mimeEnvelope(message.handle, recipient));
        return new String(Native.take(Manager.mimeFinish(store.handle, message.handle)), StandardCharsets.UTF_8);
      }
    }
  }

  @Test
  public void handlesAndValuesAtTheEdges() {
    // A garbage or released handle is a failed answer, never a crash.
    // code 1: null handle, 2: a value that is no live object
    long[][] cases = {{0L, 1}, {0xdeadbeef12345678L, 2}, {-8L, 2}, {1L, 2}};
    for (long[] badCase : cases) {
      long bad = badCase[0];
      assertEquals(0, Manager.isCallSuccessful(bad));
      assertEquals(-1, Manager.getMessageCode(bad));
      assertNull(Manager.getMessageText(bad));
      assertNull(Manager.getName(bad));
      assertNull(Manager.getValue(bad));
      assertEquals(0, Manager.getSession(bad));
      assertEquals(0, Manager.release(bad));
      try (Owned result = new Owned(Manager.listCertificates(bad))) {
        assertEquals(0, Manager.isCallSuccessful(result.handle));
        assertEquals(badCase[1], Manager.getMessageCode(result.handle));
      }
    }
    long stale = Manager.newAttribute("a", "b");
    assertEquals(0, Manager.release(stale));
    assertNull(Manager.getName(stale));
    // Empty name: null; a 3-byte value: 3 bytes.
    try (Owned attribute = new Owned(Manager.newAttribute("", "abc"))) {
      assertNull(Manager.getName(attribute.handle));
      assertArrayEquals(Native.bytes("abc"), Manager.getValue(attribute.handle));
    }
    // Texts travel as modified UTF-8.
    try (Owned attribute = new Owned(Manager.newAttribute("Name \u00e9\u4e2d", ""))) {
      assertEquals("Name \u00e9\u4e2d", Manager.getName(attribute.handle));
      assertNull(Manager.getValue(attribute.handle));
    }
  }

  @Test
  public void byteLengthsAreCheckedAgainstTheArray() {
    byte[] three = {1, 2, 3};
    // length 0: the operation gets an empty buffer and answers as for empty input
    try (Owned result = new Owned(Manager.importCertificate(store.handle, three, 0))) {
      assertEquals(0, Manager.isCallSuccessful(result.handle));
      assertTrue(Manager.getMessageCode(result.handle) > 0);
    }
    for (int length : new int[] {-1, 4, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
      try {
        Manager.importCertificate(store.handle, three, length);
        fail("length " + length + " accepted");
      } catch (IllegalArgumentException expected) {
        assertEquals("The length lies outside the byte array", expected.getMessage());
      }
    }
    try {
      Manager.decodeClear(store.handle, three, 3, three, 9);
      fail("second length accepted");
    } catch (IllegalArgumentException expected) {
      // the first buffer is freed, the library is not called
    }
    try {
      Manager.importP12(store.handle, null, 0, "x");
      fail("null array accepted");
    } catch (IllegalArgumentException expected) {
    }
    try {
      Manager.importP12(store.handle, three, 3, null);
      fail("null text accepted");
    } catch (IllegalArgumentException expected) {
    }
  }
}
