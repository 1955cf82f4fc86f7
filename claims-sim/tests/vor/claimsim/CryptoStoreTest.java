package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import kvx.kavonline.client.api.LodgelineAPI;
import org.junit.After;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The client with a real crypto store (through the PKI library's natives): creation from the
 * eight inputs, sessions that open it, transmissions sealed for the agency and accepted by the
 * agency's side and by `openssl smime`. Needs the test PKI (system properties vor.test.pki and
 * vor.test.pki.pass) and the natives (vor.jni.library).
 */
public class CryptoStoreTest {
  @Rule public TemporaryFolder tmp = Scratch.folder();

  private static final LodgelineAPI API = LodgelineAPI.getInstance();
  private static final String STORE_PASS = SimFixture.PASS;

  private static Path pki(String name) {
    return Path.of(System.getProperty("vor.test.pki")).resolve(name);
  }

  private static String[] inputs(String facSign, String p12Pass, Path destination, String newPass) {
    return new String[] {pki(facSign).toString(), pki("facility-crypt.p12").toString(),
        pki("root.pem").toString(), pki("agency-sign.pem").toString(),
        pki("agency-crypt.pem").toString(), p12Pass, destination.toString(), newPass};
  }

  private static int create(String[] in) {
    return API.invokeMethod(0, "createCryptoStore", in, null);
  }

  private Path storeFolder() throws IOException {
    Path folder = tmp.newFolder().toPath();
    assertEquals(0, create(inputs("facility-sign.p12", System.getProperty("vor.test.pki.pass"), folder, STORE_PASS)));
    assertTrue(Files.isRegularFile(folder.resolve(CryptoStore.FILE_NAME)));
    return folder;
  }

  @Test
  public void creationFailuresAnswerTheirCodesAndLeaveNoStore() throws IOException {
    String pass = System.getProperty("vor.test.pki.pass");
    Path folder = tmp.newFolder().toPath();
    record Case(String[] in, Result expected) {}
    List<Case> cases = List.of(
        new Case(inputs("facility-sign.p12", "wrong pass", folder, "new-pass"), Result.CRYPTO_P12_REFUSED),
        new Case(inputs("root.pem", pass, folder, "new-pass"), Result.CRYPTO_P12_REFUSED),
        new Case(inputs("missing.p12", pass, folder, "new-pass"), Result.FILE_NOT_READABLE),
        new Case(inputs("facility-sign.p12", pass, folder.resolve("no/such/file.vst"), "new-pass"),
            Result.FOLDER_NOT_WRITABLE),
        new Case(inputs("facility-sign.p12", pass, folder, ""), Result.PASSPHRASE_REQUIRED),
        new Case(inputs("facility-sign.p12", pass, folder, "four"), Result.CRYPTO_PASSPHRASE_LENGTH),
        new Case(inputs("facility-sign.p12", "-ERR 5", folder, "new-pass"), Result.PASSPHRASE_UNREADABLE));
    for (Case c : cases) {
      assertEquals(List.of(c.in()).toString(), c.expected().code(), create(c.in()));
      assertFalse(Files.exists(folder.resolve(CryptoStore.FILE_NAME)));
    }
    // A certificate file that is not a certificate.
    String[] in = inputs("facility-sign.p12", pass, folder, "new-pass");
    in[3] = pki("facility-crypt.p12").toString();
    assertEquals(Result.CRYPTO_CERTIFICATE_REFUSED.code(), create(in));
    assertFalse(Files.exists(folder.resolve(CryptoStore.FILE_NAME)));
    // A store that exists is never replaced.
    Path made = storeFolder();
    byte[] before = Files.readAllBytes(made.resolve(CryptoStore.FILE_NAME));
    assertEquals(Result.CRYPTO_STORE_EXISTS.code(), create(inputs("facility-sign.p12", pass, made, "new-pass-2")));
    assertTrue(java.util.Arrays.equals(before, Files.readAllBytes(made.resolve(CryptoStore.FILE_NAME))));
  }

  @Test
  public void aWrongPassPhraseDoesNotOpenTheStore() throws IOException {
    Path folder = storeFolder();
    assertEquals(Result.PASSPHRASE_WRONG.code(), API.createSessionLodgeline(folder.toString(), "not it"));
    int session = API.createSessionLodgeline(folder.toString(), STORE_PASS);
    assertTrue(session > 9999);
    assertEquals(0, API.destroySessionLodgeline(session, 1));
  }

  @Test
  public void submittedClaimsAreSealedForTheAgency() throws Exception {
    Path folder = storeFolder();
    SimFixture sim = new SimFixture(folder);
    try {
      sim.buildPcClaim("PCStoredClaim", "2900");
      sim.ok("submitPCClaim", STORE_PASS);
      sim.ok("acceptPCClaim", STORE_PASS);
    } finally {
      sim.close();
    }
    List<Path> messages = new ArrayList<>();
    try (Stream<Path> files = Files.list(folder.resolve("outbox"))) {
      files.filter(p -> p.toString().endsWith(Outbox.MESSAGE_SUFFIX)).sorted().forEach(messages::add);
    }
    assertEquals(2, messages.size());  // the claim and its acceptance
    try (AgencyDesk desk = new AgencyDesk(pki("agency-crypt.p12"),
        System.getProperty("vor.test.pki.pass"), pki("root.pem"))) {
      AgencyDesk.Received claim = desk.receive(Files.readAllBytes(messages.get(0)));
      assertTrue(claim.text(), claim.text().startsWith("LODGELINE-SIM MESSAGE 1"));
      assertTrue(claim.text().contains("PatientFamilyName=O'Neil-Smith"));
      assertTrue(claim.signer(), claim.signer().contains("Demo Practice Signing"));
      // The practice's own record is the same transmission.
      String id = messages.get(0).getFileName().toString().replace(Outbox.MESSAGE_SUFFIX, "");
      // (the message carries its text part in the canonical CRLF form)
      assertEquals(Files.readString(folder.resolve("outbox").resolve(id + Outbox.SUFFIX)),
          claim.text().replace("\r\n", "\n"));
      assertTrue(desk.receive(Files.readAllBytes(messages.get(1))).text().contains("ACCEPTANCE"));
      // A changed message is refused.
      byte[] damaged = Files.readAllBytes(messages.get(0));
      damaged[damaged.length / 2] ^= 0x01;
      try {
        desk.receive(damaged);
        fail("damaged message accepted");
      } catch (AgencyDesk.Refused expected) {
      }
    }
    // The outside tool agrees: decrypt with the agency's key, verify against the root.
    Path out = tmp.newFolder().toPath();
    assertEquals(0, openssl(out, "smime", "-decrypt", "-in", messages.get(0).toString(),
        "-recip", pki("agency-crypt.pem").toString(), "-inkey", pki("agency-crypt.key").toString(),
        "-out", "signed.eml"));
    assertEquals(0, openssl(out, "smime", "-verify", "-in", "signed.eml", "-CAfile",
        pki("root.pem").toString(), "-purpose", "any", "-out", "content.txt"));
    assertTrue(Files.readString(out.resolve("content.txt")).contains("LODGELINE-SIM MESSAGE 1"));
  }

  private static final String[] AGENCY_SETTINGS = {
      "vor.claimsim.agency.p12", "vor.claimsim.agency.pass", "vor.claimsim.agency.trust"};

  /** Configures the simulator's agency check (the agency's key for the simulator only). */
  private static void agency(Path p12, String pass, Path trust) {
    String[] values = {p12.toString(), pass, trust.toString()};
    for (int i = 0; i < AGENCY_SETTINGS.length; ++i) System.setProperty(AGENCY_SETTINGS[i], values[i]);
  }

  @After
  public void noAgencyCheck() {
    for (String setting : AGENCY_SETTINGS) System.clearProperty(setting);
    AgencyCheck.view = java.util.function.UnaryOperator.identity();
  }

  /** The agency's view of a message: its decoded text with a change, sealed again by the practice. */
  private static byte[] resealed(Path storeFolder, byte[] message, String from, String to) {
    String pass = System.getProperty("vor.test.pki.pass");
    try (AgencyDesk desk = new AgencyDesk(pki("agency-crypt.p12"), pass, pki("root.pem"));
        CryptoStore store = CryptoStore.openIn(storeFolder, STORE_PASS)) {
      String text = desk.receive(message).text().replace("\r\n", "\n");
      assertTrue(text, text.contains(from));
      return store.seal("Lodgeline transmission", text.replace(from, to));
    } catch (Exception e) {
      throw new AssertionError(e);
    }
  }

  @Test
  public void theAnswerToASubmittedClaimComesFromTheAgencysCheck() throws IOException {
    String pass = System.getProperty("vor.test.pki.pass");
    agency(pki("agency-crypt.p12"), pass, pki("root.pem"));
    Path folder = storeFolder();
    SimFixture sim = new SimFixture(folder);
    try {
      // The agency decoded what was sent: assessed at 85 % of 2900 cents.
      sim.buildPcClaim("PCStoredClaim", "2900");
      sim.ok("submitPCClaim", STORE_PASS);
      assertEquals("ASSESSED", sim.get("getPCClaimElement", "Status"));
      assertEquals("2465", sim.get("getPCClaimElement", "BenefitAmount"));
      sim.ok("acceptPCClaim", STORE_PASS);
      assertEquals("ACCEPTED", sim.get("getPCClaimElement", "Status"));
      assertEquals(2, SimFixture.outboxFiles(sim.outbox()).size());  // the claim and its acceptance
      // The agency sees a charge above the referral limit: the answer follows the agency's view,
      // not the client's own claim, and so does the practice's record.
      AgencyCheck.view = message -> resealed(folder, message, "ChargeAmount=2900", "ChargeAmount=290000");
      sim.buildPcClaim("PCStoredClaim", "2900");
      sim.ok("submitPCClaim", STORE_PASS);
      assertEquals("REFERRED", sim.get("getPCClaimElement", "Status"));
      assertEquals("0", sim.get("getPCClaimElement", "BenefitAmount"));
      List<Path> records = SimFixture.outboxFiles(sim.outbox());
      assertTrue(Files.readString(records.get(records.size() - 1)).contains("#Status=REFERRED"));
    } finally {
      sim.close();
    }
  }

  @Test
  public void signedWorkTheAgencyRefusesIsNotSent() throws IOException {
    String pass = System.getProperty("vor.test.pki.pass");
    record Case(String what, Path p12, String pass, java.util.function.UnaryOperator<byte[]> view,
        Result expected) {}
    Path folder = storeFolder();
    List<Case> cases = List.of(
        new Case("a wrong agency key", pki("facility-crypt.p12"), pass, m -> m, Result.AGENCY_REFUSED),
        new Case("a changed message", pki("agency-crypt.p12"), pass, m -> {
          byte[] damaged = m.clone();
          damaged[damaged.length / 2] ^= 0x01;
          return damaged;
        }, Result.AGENCY_REFUSED),
        new Case("another claim's id", pki("agency-crypt.p12"), pass,
            m -> resealed(folder, m, "#ClaimId=LS", "#ClaimId=XS"), Result.AGENCY_REFUSED),
        new Case("a charge that is not a number", pki("agency-crypt.p12"), pass,
            m -> resealed(folder, m, "ChargeAmount=2900", "ChargeAmount=29x0"), Result.AGENCY_REFUSED),
        new Case("a missing agency key", pki("no-such.p12"), pass, m -> m, Result.AGENCY_KEY_UNUSABLE),
        new Case("a wrong agency pass phrase", pki("agency-crypt.p12"), "not it", m -> m,
            Result.AGENCY_KEY_UNUSABLE));
    SimFixture sim = new SimFixture(folder);
    try {
      for (Case c : cases) {
        agency(c.p12(), c.pass(), pki("root.pem"));
        AgencyCheck.view = c.view();
        sim.buildPcClaim("PCStoredClaim", "2900");
        assertEquals(c.what(), c.expected().code(), sim.call("submitPCClaim", STORE_PASS));
        assertEquals(c.what(), "", sim.get("getPCClaimElement", "Status"));
        assertEquals(c.what(), List.of(), SimFixture.outboxFiles(sim.outbox()));
        assertEquals(c.what(), 0, sealedMessages(sim.outbox()));
        sim.ok("cancelPCClaim");
        // Content gets the content-not-sent form of the code.
        String claim = sim.buildContentClaim("Brown", "2900");
        sim.ok("authoriseContent", STORE_PASS);
        assertEquals(c.what(), c.expected().code() - 6000,
            sim.call("sendContent", "PCI", STORE_PASS));
        assertEquals(c.what(), "", sim.get("getBusinessObjectElement", claim, "Status"));
        assertEquals(c.what(), List.of(), SimFixture.outboxFiles(sim.outbox()));
        assertEquals(c.what(), 0, sealedMessages(sim.outbox()));
        sim.ok("resetSession");
      }
    } finally {
      sim.close();
    }
  }

  private static long sealedMessages(Path outbox) throws IOException {
    if (!Files.isDirectory(outbox)) return 0;
    try (Stream<Path> files = Files.list(outbox)) {
      return files.filter(p -> p.toString().endsWith(Outbox.MESSAGE_SUFFIX)).count();
    }
  }

  private static int openssl(Path dir, String... arguments) throws Exception {
    List<String> command = new ArrayList<>(List.of("openssl"));
    command.addAll(List.of(arguments));
    Process process = new ProcessBuilder(command).directory(dir.toFile()).redirectErrorStream(true)
        .redirectOutput(dir.resolve("openssl.log").toFile()).start();
    int status = process.waitFor();
    if (status != 0) System.err.println(Files.readString(dir.resolve("openssl.log")));
    return status;
  }
}
