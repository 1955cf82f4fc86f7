package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.Test;

/** Version 2 calls: business objects, content, authorising and sending it. */
public class ContentFlowTest extends SessionTestBase {
  @Test
  public void businessObjectsFormPaths() {
    String claim = sim.buildContentClaim("Smith", "9999");
    assertEquals("InteractivePatientClaim:1", claim);
    assertEquals(List.of(claim), sim.outputs("listBusinessObject", "", ""));
    assertEquals(
        List.of(claim + "/Voucher:01"), sim.outputs("listBusinessObject", claim, "Voucher"));
    assertEquals(List.of(), sim.outputs("listBusinessObject", claim, "Service"));
    assertEquals(claim + "/Voucher:02", sim.get("createBusinessObject", "voucher", claim, ""));
    assertEquals(claim + "/Voucher:02/Service:S001",
        sim.get("createBusinessObject", "Service", claim + "/Voucher:02", ""));
    assertEquals("InteractivePatientClaim:2",
        sim.get("createBusinessObject", "InteractivePatientClaim", "", ""));
    assertEquals("BulkBillClaim:X7", sim.get("createBusinessObject", "BulkBillClaim", "", "X7"));
    assertEquals(3, sim.outputs("listBusinessObject", "", "").size());
    assertEquals("9999",
        sim.get("getBusinessObjectElement", claim + "/Voucher:01/Service:C001", "ChargeAmount"));
    assertEquals("N", sim.get("getBusinessObjectCondition", claim, "PatientConsent"));
    sim.ok("setBusinessObjectCondition", claim, "PatientConsent");
    assertEquals("Y", sim.get("getBusinessObjectCondition", claim, "patientconsent"));
    sim.ok("resetBusinessObjectElement", claim, "PatientFirstName");
    assertEquals("", sim.get("getBusinessObjectElement", claim, "PatientFirstName"));
    sim.ok("cancelBusinessObject", claim + "/Voucher:02");
    sim.expect(Result.OBJECT_PATH_UNKNOWN, "getBusinessObjectElement",
        claim + "/Voucher:02/Service:S001", "ItemNum");
  }

  @Test
  public void businessObjectErrors() {
    String claim = sim.buildContentClaim("Smith", "9999");
    String voucher = claim + "/Voucher:01";
    String[][] cases = {
        {"Patient", "", "", "" + Result.OBJECT_TYPE_UNKNOWN.code()},
        {"PCClaim", "", "", "" + Result.OBJECT_TYPE_UNKNOWN.code()},
        {"Voucher", "", "01", "" + Result.OBJECT_PARENT_INVALID.code()},
        {"Service", claim, "X1", "" + Result.OBJECT_PARENT_INVALID.code()},
        {"Voucher", claim + "/Voucher:09", "01", "" + Result.OBJECT_PATH_UNKNOWN.code()},
        {"Voucher", "Nothing:1", "01", "" + Result.OBJECT_PATH_UNKNOWN.code()},
        {"Voucher", claim, "01", "" + Result.VOUCHER_EXISTS.code()},
        {"InteractivePatientClaim", "", "1", "" + Result.OBJECT_EXISTS.code()},
        {"InteractivePatientClaim", "", "a/b", "" + Result.OBJECT_ID_INVALID.code()},
        {"Voucher", claim, "100", "" + Result.VOUCHER_NUMBER_INVALID.code()},
        {"Service", voucher, "C001", "" + Result.SERVICE_EXISTS.code()},
        {"Service", voucher, "C:01", "" + Result.SERVICE_ID_INVALID.code()},
    };
    for (String[] c : cases) {
      assertEquals(List.of(c).toString(), Integer.parseInt(c[3]),
          sim.call("createBusinessObject", c[0], c[1], c[2]));
    }
    sim.expect(Result.ELEMENT_UNKNOWN, "setBusinessObjectElement", voucher, "ItemNum", "23");
    sim.expect(Result.DATE_INVALID, "setBusinessObjectElement", voucher, "DateOfService", "1");
    sim.expect(Result.OBJECT_TYPE_UNKNOWN, "listBusinessObject", "", "Nothing");
    sim.expect(Result.OBJECT_PATH_UNKNOWN, "cancelBusinessObject", "");
  }

  @Test
  public void contentIsAuthorisedSentAndAccepted() throws Exception {
    sim.ok("setSessionElement", "TransmissionType", "T");
    String claim = sim.buildContentClaim("Smith", "9999");
    sim.ok("isSignatureRequired");
    sim.expect(Result.CONTENT_NOT_AUTHORISED, "unloadContent");
    int size = Integer.parseInt(sim.get("authoriseContent", SimFixture.PASS));
    String signed = sim.get("unloadContent");
    assertEquals(signed.getBytes(StandardCharsets.UTF_8).length, size);
    assertTrue(signed.contains("\nSignature="));
    sim.expect(Result.NO_SIGNATURE_REQUIRED, "isSignatureRequired");
    sim.expect(Result.CONTENT_NOT_SENT, "acceptContent", SimFixture.PASS);

    sim.ok("sendContent", "PCI", SimFixture.PASS);
    List<Path> files = sim.outboxFiles();
    assertEquals(1, files.size());
    String sent = Files.readString(files.get(0), StandardCharsets.UTF_8);
    assertTrue(sent.contains("\nPmsProduct=adaptcheck\n"));
    assertTrue(sent.contains("\nLocationId=LOC123\n"));
    assertTrue(sent.contains(claim + "/Voucher:01/Service:C001#TimeDuration=30\n"));
    assertFalse(sent.contains("token-pass"));
    assertEquals("ASSESSED", sim.get("getBusinessObjectElement", claim, "Status"));
    assertEquals("8499", sim.get("getBusinessObjectElement", claim, "BenefitAmount"));

    sim.ok("acceptContent", SimFixture.PASS);
    assertEquals("ACCEPTED", sim.get("getBusinessObjectElement", claim, "Status"));
    assertEquals(2, sim.outboxFiles().size());
  }

  @Test
  public void sendContentAnswersItsSpecialCodes() throws Exception {
    sim.buildContentClaim("Smith", "2900");
    sim.ok("sendContent", "PCI", SimFixture.PASS);
    sim.expect(Result.CONTENT_SENT_DUPLICATE, "sendContent", "PCI", SimFixture.PASS);
    assertEquals(2, sim.outboxFiles().size());

    sim.ok("resetSession");
    String claim = sim.buildContentClaim("Jones", "100001");
    sim.expect(Result.CONTENT_SENT_REFERRED, "sendContent", "pci", SimFixture.PASS);
    assertEquals("REFERRED", sim.get("getBusinessObjectElement", claim, "Status"));
    assertEquals("0", sim.get("getBusinessObjectElement", claim, "BenefitAmount"));

    sim.ok("resetSession");
    sim.ok("setSessionElement", "Offline", "y");
    claim = sim.buildContentClaim("Brown", "2900");
    sim.expect(Result.CONTENT_QUEUED, "sendContent", "PCI", SimFixture.PASS);
    assertEquals("QUEUED", sim.get("getBusinessObjectElement", claim, "Status"));
    String queued = Files.readString(sim.outboxFiles().get(3), StandardCharsets.UTF_8);
    assertTrue(queued.contains("\nStatus=QUEUED\n"));
  }

  @Test
  public void sendContentFailuresHaveCodesOfTheirOwnBelow4000() throws Exception {
    // Every code of 4000 and above (and 2004) tells a practice that the content left: a send
    // that failed answers a content-not-sent code instead, while other calls keep theirs.
    sim.expect(Result.CONTENT_NOT_SENT_NO_CONTENT, "sendContent", "PCI", SimFixture.PASS);
    sim.expect(Result.NO_CONTENT, "authoriseContent", SimFixture.PASS);
    sim.expect(Result.NO_CONTENT, "getContent");
    sim.buildContentClaim("Smith", "2900");
    sim.expect(Result.CONTENT_NOT_SENT_TRANSMISSION_TYPE_UNKNOWN, "sendContent", "XYZ",
        SimFixture.PASS);
    sim.expect(Result.CONTENT_NOT_SENT_PASSPHRASE_REQUIRED, "sendContent", "PCI", "");
    sim.expect(Result.CONTENT_NOT_SENT_PASSPHRASE_UNREADABLE, "sendContent", "PCI", "-ERR 7");
    sim.expect(Result.CONTENT_NOT_SENT_PASSPHRASE_WRONG, "sendContent", "PCI", "other-pass");
    sim.expect(Result.CONTENT_NOT_SENT_WRONG_INPUT_COUNT, "sendContent", "PCI");
    assertEquals(Result.CONTENT_NOT_SENT_SESSION_UNKNOWN.code(),
        SimFixture.API.invokeMethod(99, "sendContent", new String[] {"PCI", "p"}, null));
    assertEquals(Result.CONTENT_NOT_SENT_INPUT_MISSING.code(),
        SimFixture.API.invokeMethod(sim.session, "sendContent", new String[] {"PCI", null}, null));
    Path blocked = tmp.newFile("blocked").toPath();
    sim.ok("setPathName", "Outbox", blocked.toString());
    sim.expect(Result.CONTENT_NOT_SENT_FOLDER_NOT_WRITABLE, "sendContent", "PCI", SimFixture.PASS);
    sim.ok("setPathName", "Outbox", "");
    sim.get("createBusinessObject", "StoredPatientClaim", "", "");
    sim.expect(Result.CONTENT_NOT_SENT_REQUIRED_ELEMENT_MISSING, "sendContent", "PCI",
        SimFixture.PASS);
    assertTrue(sim.outboxFiles().isEmpty());
  }

  @Test
  public void contentNotSentCodesCollideWithNothingThatMeansSent() {
    int[] interfaceCodes = {1001, 1003, 1004, 1008, 1011, 1013, 1014, 1998, 2034};
    int seen = 0;
    for (Result r : Result.values()) {
      if (!r.name().startsWith("CONTENT_NOT_SENT_")) {
        continue;
      }
      ++seen;
      assertTrue(r + " below 4000", r.code() < 4000);
      assertTrue(r + " not 0 or 2004", r.code() != 0 && r.code() != 2004);
      for (int code : interfaceCodes) {
        assertTrue(r + " not an interface code", r.code() != code);
      }
      assertTrue(r.text(), r.text().startsWith("Content not sent: "));
      assertEquals(r.code(), Result.sendContentAnswer(r.code()));
    }
    assertEquals(18, seen);
    // The answers that mean the content left pass unchanged; any unlisted failure is 3000.
    for (Result sent : new Result[] {Result.OK, Result.CONTENT_QUEUED,
             Result.CONTENT_SENT_REFERRED, Result.CONTENT_SENT_DUPLICATE}) {
      assertEquals(sent.code(), Result.sendContentAnswer(sent.code()));
    }
    assertEquals(3250, Result.sendContentAnswer(Result.NO_CONTENT.code()));
    assertEquals(3000, Result.sendContentAnswer(Result.OBJECT_PATH_UNKNOWN.code()));
    assertEquals(3000, Result.sendContentAnswer(123456));
  }

  @Test
  public void contentTextRoundTripsThroughAddContent() {
    String claim = sim.buildContentClaim("Smith", "2900");
    sim.ok("setBusinessObjectCondition", claim, "AccountPaid");
    String text = sim.get("getContent");
    sim.ok("resetSession");
    sim.ok("addContent", text);
    assertEquals(text, sim.get("getContent"));
    sim.expect(Result.OBJECT_EXISTS, "addContent", text);
    sim.expect(Result.CONTENT_TEXT_INVALID, "addContent", "PCClaim:1");
    sim.expect(Result.CONTENT_TEXT_INVALID, "addContent", "Service:1");
    assertEquals(text, sim.get("getContent"));
  }

  @Test
  public void signedContentLoadsFromAFile() throws Exception {
    sim.buildContentClaim("Smith", "2900");
    String text = sim.get("getContent");
    sim.get("authoriseContent", SimFixture.PASS);
    Path inbox = tmp.newFolder("inbox").toPath();
    Files.writeString(inbox.resolve("claim.txt"), sim.get("unloadContent"));
    sim.ok("resetSession");
    sim.ok("setPathName", "Inbox", inbox.toString());
    sim.ok("loadContent", "Inbox", "claim.txt", "APPEND");
    assertEquals(text, sim.get("getContent"));
    sim.ok("isSignatureRequired");
    sim.ok("loadContent", inbox.toString(), "claim.txt", "replace");
    assertEquals(text, sim.get("getContent"));
    sim.expect(Result.OBJECT_EXISTS, "loadContent", "Inbox", "claim.txt", "append");
  }

  @Test
  public void loadContentRefusesBadNamesModesAndFiles() throws Exception {
    Path inbox = tmp.newFolder("inbox2").toPath();
    Files.writeString(inbox.resolve("bad.txt"), "nonsense line");
    Files.writeString(tmp.getRoot().toPath().resolve("outside.txt"), "InteractivePatientClaim:1\n");
    String folder = inbox.toString();
    String[][] cases = {
        {folder, "../outside.txt", "REPLACE", "" + Result.FILE_NAME_INVALID.code()},
        {folder, "sub/x.txt", "REPLACE", "" + Result.FILE_NAME_INVALID.code()},
        {folder, "..", "REPLACE", "" + Result.FILE_NAME_INVALID.code()},
        {folder, "", "REPLACE", "" + Result.FILE_NAME_INVALID.code()},
        {folder, "missing.txt", "REPLACE", "" + Result.FILE_NOT_READABLE.code()},
        {folder, "bad.txt", "REPLACE", "" + Result.CONTENT_TEXT_INVALID.code()},
        {folder, "bad.txt", "MERGE", "" + Result.LOAD_MODE_INVALID.code()},
    };
    for (String[] c : cases) {
      assertEquals(
          List.of(c).toString(), Integer.parseInt(c[3]), sim.call("loadContent", c[0], c[1], c[2]));
    }
    sim.expect(Result.NO_CONTENT, "getContent");
  }
}
