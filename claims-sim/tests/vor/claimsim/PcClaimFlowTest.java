package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.Test;

/** Version 1 PC claims: building, completeness, authorising, submitting and accepting. */
public class PcClaimFlowTest extends SessionTestBase {
  @Test
  public void storedClaimIsAuthorisedWithTheSizeOfItsSignedForm() throws Exception {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.ok("isSignatureRequired");
    int size = Integer.parseInt(sim.get("authorisePCClaim", SimFixture.PASS));
    String text = sim.get("getPCClaim");
    assertTrue(size > text.length());
    sim.expect(Result.NO_SIGNATURE_REQUIRED, "isSignatureRequired");
    assertTrue(sim.outboxFiles().isEmpty());
  }

  @Test
  public void authorisationIsWithdrawnByAChange() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.get("authorisePCClaim", SimFixture.PASS);
    sim.ok("setPCClaimElement", "PatientFirstName", "Anna");
    sim.ok("isSignatureRequired");
    assertEquals(0, SimFixture.API.destroySessionLodgeline(sim.session, 0));
  }

  @Test
  public void interactiveClaimIsSubmittedAssessedAndAccepted() throws Exception {
    sim.ok("setSessionElement", "TransmissionType", "T");
    sim.buildPcClaim("PCInteractiveTestClaim", "2900");
    sim.ok("submitPCClaim", SimFixture.PASS);

    List<Path> files = sim.outboxFiles();
    assertEquals(1, files.size());
    String sent = Files.readString(files.get(0), StandardCharsets.UTF_8);
    assertTrue(sent.startsWith("LODGELINE-SIM MESSAGE 1\n"));
    assertTrue(sent.contains("\nTransmissionType=PCI\n"));
    assertTrue(sent.contains("\nMode=T\n"));
    assertTrue(sent.contains("\nLocationId=LOC123\n"));
    assertTrue(sent.contains("PCClaim:1#PatientFamilyName=O'Neil-Smith\n"));
    assertTrue(sent.contains("PCClaim:1?AccountPaid\n"));
    assertFalse("no pass phrase in the outbox", sent.contains("token-pass"));
    assertFalse("no pass phrase in the outbox", sent.contains(SimFixture.PASS));

    assertEquals("ASSESSED", sim.get("getPCClaimElement", "Status"));
    assertEquals("2465", sim.get("getPCClaimElement", "BenefitAmount"));
    assertEquals("2465", sim.get("getServiceElement", "A001", "BenefitAmount"));
    assertTrue(sim.get("getPCClaimElement", "ClaimId").matches("LS[0-9]{10}"));
    sim.expect(Result.CLAIM_ALREADY_SUBMITTED, "setPCClaimElement", "PatientFirstName", "X");
    sim.expect(Result.CLAIM_ALREADY_SUBMITTED, "submitPCClaim", SimFixture.PASS);

    sim.ok("acceptPCClaim", SimFixture.PASS);
    assertEquals("ACCEPTED", sim.get("getPCClaimElement", "Status"));
    assertEquals(2, sim.outboxFiles().size());
    sim.expect(Result.CLAIM_NOT_SUBMITTED, "acceptPCClaim", SimFixture.PASS);

    // A sent claim does not block the next one.
    sim.ok("createPCClaim", "PCInteractiveClaim");
  }

  @Test
  public void storedClaimsAreSentAsStoredTransmissions() throws Exception {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.ok("submitPCClaim", SimFixture.PASS);
    String sent = Files.readString(sim.outboxFiles().get(0), StandardCharsets.UTF_8);
    assertTrue(sent.contains("\nTransmissionType=PCS\n"));
    assertTrue(sent.contains("\nMode=P\n"));
  }

  @Test
  public void acceptBeforeSubmitIsRefused() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.expect(Result.CLAIM_NOT_SUBMITTED, "acceptPCClaim", SimFixture.PASS);
  }

  @Test
  public void passPhrasesAreRequired() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.expect(Result.PASSPHRASE_REQUIRED, "authorisePCClaim", "");
    sim.expect(Result.PASSPHRASE_UNREADABLE, "submitPCClaim", "-ERR 12");
    sim.ok("isSignatureRequired");
  }

  @Test
  public void incompleteClaimsAreNotAuthorised() {
    sim.ok("createPCClaim", "PCStoredClaim");
    sim.expect(Result.REQUIRED_ELEMENT_MISSING, "authorisePCClaim", SimFixture.PASS);
    sim.ok("setPCClaimElement", "DateOfLodgement", "12122026");
    sim.expect(Result.CLAIM_WITHOUT_VOUCHER, "authorisePCClaim", SimFixture.PASS);
    sim.ok("createPCVoucher", "01");
    sim.expect(Result.VOUCHER_WITHOUT_SERVICE, "authorisePCClaim", SimFixture.PASS);
    sim.ok("createService", "01", "A001");
    sim.expect(Result.REQUIRED_ELEMENT_MISSING, "authorisePCClaim", SimFixture.PASS);
    sim.ok("setVoucherElement", "01", "DateOfService", "12122026");
    sim.ok("setServiceElement", "A001", "ItemNum", "23");
    sim.expect(Result.REQUIRED_ELEMENT_MISSING, "submitPCClaim", SimFixture.PASS);
    sim.ok("setServiceElement", "A001", "ChargeAmount", "100");
    sim.get("authorisePCClaim", SimFixture.PASS);
  }

  @Test
  public void onlyOneClaimIsWorkedOnAtATime() {
    sim.ok("createPCClaim", "PCStoredClaim");
    sim.expect(Result.CLAIM_IN_PROGRESS, "createPCClaim", "PCStoredClaim");
    sim.expect(Result.CLAIM_IN_PROGRESS, "createDBClaim");
    sim.expect(Result.NO_DB_CLAIM, "setDBClaimElement", "DateOfLodgement", "12122026");
    sim.expect(Result.NO_DB_CLAIM, "createDBVoucher", "01");
    sim.ok("cancelPCClaim");
    sim.expect(Result.NO_PC_CLAIM, "cancelPCClaim");
    sim.expect(Result.CLAIM_TYPE_UNKNOWN, "createPCClaim", "PCWhatever");
    sim.ok("createPCClaim", "pcinteractiveclaim");
    assertEquals("PCInteractiveClaim", sim.get("getPCClaimElement", "ClaimType"));
    sim.ok("clearClaim");
    sim.ok("clearClaim");
    sim.expect(Result.NO_CLAIM, "createService", "01", "A001");
  }

  @Test
  public void vouchersAndServicesAreAddressedByNumberAndId() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.expect(Result.VOUCHER_EXISTS, "createPCVoucher", "01");
    sim.expect(Result.VOUCHER_NUMBER_INVALID, "createPCVoucher", "1");
    sim.expect(Result.VOUCHER_NUMBER_INVALID, "createPCVoucher", "00");
    sim.expect(Result.VOUCHER_UNKNOWN, "setVoucherElement", "02", "DateOfService", "12122026");
    sim.ok("createPCVoucher", "02");
    sim.expect(Result.SERVICE_EXISTS, "createService", "02", "A001");
    sim.expect(Result.SERVICE_ID_INVALID, "createService", "02", "A0012");
    sim.expect(Result.SERVICE_ID_INVALID, "createService", "02", "");
    sim.ok("createService", "02", "B001");
    sim.expect(Result.SERVICE_UNKNOWN, "getServiceElement", "Z001", "ItemNum");
    sim.ok("setServiceCondition", "B001", "AfterCare");
    sim.expect(Result.CONDITION_UNKNOWN, "setServiceCondition", "B001", "NoSuchCondition");
    sim.ok("setVoucherCondition", "02", "InHospital");
    sim.ok("clearVoucherElement", "01", "TimeOfService");
    assertEquals("", sim.get("getVoucherElement", "01", "TimeOfService"));
    sim.ok("clearServiceElement", "A001", "ChargeAmount");
    assertEquals("", sim.get("getServiceElement", "A001", "ChargeAmount"));
    sim.ok("clearPCClaimElement", "PatientFirstName");
    assertEquals("", sim.get("getPCClaimElement", "PatientFirstName"));
    sim.ok("cancelService", "B001");
    sim.expect(Result.SERVICE_UNKNOWN, "cancelService", "B001");
    sim.ok("cancelVoucher", "02");
    sim.expect(Result.VOUCHER_UNKNOWN, "cancelVoucher", "02");
    String text = sim.get("getPCClaim");
    assertFalse(text.contains("Voucher:02"));
    assertFalse(text.contains("ChargeAmount"));
  }

  @Test
  public void claimTextRoundTripsThroughAddPCClaim() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.ok("setPCClaimElement", "AccountReferenceId", "back\\slash");
    String text = sim.get("getPCClaim");
    sim.ok("cancelPCClaim");
    sim.ok("addPCClaim", text);
    assertEquals(text, sim.get("getPCClaim"));
    assertEquals("back\\slash", sim.get("getPCClaimElement", "AccountReferenceId"));
    sim.expect(Result.CLAIM_IN_PROGRESS, "addPCClaim", text);
  }

  @Test
  public void addPCClaimRefusesBadTexts() {
    String[][] cases = {
        {"not a claim", "" + Result.CLAIM_TEXT_INVALID.code()},
        {"PCClaim:1/Voucher:01", "" + Result.CLAIM_TEXT_INVALID.code()},
        {"DBClaim:1", "" + Result.CLAIM_TEXT_INVALID.code()},
        {"PCClaim:1\nPCClaim:1#ClaimType=PCStoredClaim\nPCClaim:1#DateOfLodgement=99999999",
            "" + Result.DATE_INVALID.code()},
        {"PCClaim:1\nPCClaim:1#ClaimType=Other", "" + Result.CLAIM_TYPE_UNKNOWN.code()},
        {"PCClaim:1\nPCClaim:1#ClaimType=PCStoredClaim\nPCClaim:1#Bad=\\x",
            "" + Result.CLAIM_TEXT_INVALID.code()},
    };
    for (String[] c : cases) {
      assertEquals(c[0], Integer.parseInt(c[1]), sim.call("addPCClaim", c[0]));
      sim.expect(Result.NO_PC_CLAIM, "getPCClaim");
    }
  }

  @Test
  public void addedClaimsDropClientSetElements() {
    sim.ok("addPCClaim",
        "PCClaim:1\nPCClaim:1#ClaimType=PCStoredClaim\n"
            + "PCClaim:1#Status=ACCEPTED\nPCClaim:1#ClaimId=LS0000000099\n");
    assertEquals("", sim.get("getPCClaimElement", "Status"));
    assertEquals("", sim.get("getPCClaimElement", "ClaimId"));
  }
}
