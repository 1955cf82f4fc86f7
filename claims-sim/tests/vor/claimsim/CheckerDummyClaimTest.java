package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.Arrays;
import java.util.Collection;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;
import org.junit.runners.Parameterized.Parameters;

/**
 * The call sequences of the diagnostic checker's two claim buttons, with version 1 and version 2
 * calls, once with its test-data fields filled and once with them empty (the checker passes
 * whatever the fields hold). Every call must answer 0, as the checker stops at the first other.
 */
@RunWith(Parameterized.class)
public class CheckerDummyClaimTest extends SessionTestBase {
  @Parameters(name = "version {0}, fields filled: {1}")
  public static Collection<Object[]> cases() {
    return Arrays.asList(new Object[][] {{1, true}, {1, false}, {2, true}, {2, false}});
  }

  private final int version;
  private final String locationId;
  private final String providerNum;
  private final String cardNum;
  private final String referenceNum;
  private final String firstName;
  private final String familyName;
  private final String dateOfBirth;
  private final String date;
  private final String time;

  public CheckerDummyClaimTest(int version, boolean filled) {
    this.version = version;
    this.locationId = filled ? "RTF17385" : "";
    this.providerNum = filled ? "2447781L" : "";
    this.cardNum = filled ? "2950123451" : "";
    this.referenceNum = filled ? "1" : "";
    this.firstName = filled ? "Ann" : "";
    this.familyName = filled ? "Citizen" : "";
    this.dateOfBirth = filled ? "01021980" : "";
    LocalDateTime now = LocalDateTime.now();
    this.date = now.format(DateTimeFormatter.ofPattern("ddMMyyyy"));
    this.time = now.format(DateTimeFormatter.ofPattern("HHmmss"));
  }

  /** What the checker does right after a session is created. */
  private void sessionCreated() {
    sim.ok("setSessionElement", "TransmissionType", "T");
  }

  private void buildClaim(String claimType) {
    if (version == 1) {
      sim.ok("setPathName", "LocationId", locationId);
      sim.ok("createPCClaim", claimType);
      sim.ok("setPCClaimCondition", "ClaimSubmissionAuthorised");
      sim.ok("setPCClaimCondition", "AccountPaid");
      sim.ok("setPCClaimElement", "DateOfLodgement", date);
      sim.ok("setPCClaimElement", "TimeOfLodgement", time);
      sim.ok("setPCClaimElement", "ServicingProviderNum", providerNum);
      sim.ok("setPCClaimElement", "PatientSanvarCardNum", cardNum);
      sim.ok("setPCClaimElement", "PatientReferenceNum", referenceNum);
      sim.ok("setPCClaimElement", "PatientFirstName", firstName);
      sim.ok("setPCClaimElement", "PatientFamilyName", familyName);
      sim.ok("createPCVoucher", "01");
      sim.ok("setVoucherElement", "01", "DateOfService", date);
      sim.ok("setVoucherElement", "01", "TimeOfService", time.substring(0, 4));
      sim.ok("createService", "01", "A001");
      sim.ok("setServiceElement", "A001", "ItemNum", "23");
      sim.ok("setServiceElement", "A001", "ChargeAmount", "2900");
      return;
    }
    String claim = sim.get("createBusinessObject", "InteractivePatientClaim", "", "");
    String pmsVersion = locationId.isEmpty() ? "2.1.3.0" : "2.1.3.0, " + locationId;
    sim.ok("setSessionElement", "LocationId", locationId);
    sim.ok("setSessionElement", "PmsProduct", "adaptcheck");
    sim.ok("setSessionElement", "PmsVersion", pmsVersion);
    sim.ok("setBusinessObjectElement", claim, "AccountPaidInd", "Y");
    sim.ok("setBusinessObjectElement", claim, "ClaimSubmissionAuthorised", "Y");
    sim.ok("setBusinessObjectElement", claim, "DateOfLodgement", date);
    sim.ok("setBusinessObjectElement", claim, "TimeOfLodgement", time);
    sim.ok("setBusinessObjectElement", claim, "PatientFamilyName", familyName);
    sim.ok("setBusinessObjectElement", claim, "PatientFirstName", firstName);
    sim.ok("setBusinessObjectElement", claim, "PatientDateOfBirth", dateOfBirth);
    sim.ok("setBusinessObjectElement", claim, "PatientSanvarCardNum", cardNum);
    sim.ok("setBusinessObjectElement", claim, "PatientReferenceNum", referenceNum);
    sim.ok("setBusinessObjectElement", claim, "ServicingProviderNum", providerNum);
    String voucher = sim.get("createBusinessObject", "Voucher", claim, "01");
    sim.ok("setBusinessObjectElement", voucher, "DateOfService", date);
    sim.ok("setBusinessObjectElement", voucher, "TimeOfService", "1200");
    String service = sim.get("createBusinessObject", "Service", voucher, "C001");
    sim.ok("setBusinessObjectElement", service, "ItemNum", "23");
    sim.ok("setBusinessObjectElement", service, "ChargeAmount", "9999");
    sim.ok("setBusinessObjectElement", service, "TimeDuration", "30");
  }

  @Test
  public void authoriseStoredClaimButton() {
    sessionCreated();
    buildClaim("PCStoredClaim");
    String size = version == 1 ? sim.get("authorisePCClaim", SimFixture.PASS)
                               : sim.get("authoriseContent", SimFixture.PASS);
    assertTrue(Integer.parseInt(size) > 0);
    sim.ok("resetSession");
    // The button can be pressed again in the same session.
    buildClaim("PCStoredClaim");
    sim.ok("resetSession");
  }

  @Test
  public void sendInteractiveTestClaimButton() throws Exception {
    sessionCreated();
    if (version == 1) {
      sim.ok("setPathName", "RECIPIENT", "claims-test");
      sim.ok("setPathName", "SERVER", "test.claims.example");
      buildClaim("PCInteractiveTestClaim");
      sim.ok("submitPCClaim", SimFixture.PASS);
    } else {
      sim.ok("setSessionElement", "RECIPIENT", "claims-test");
      sim.ok("setSessionElement", "SERVER", "test.claims.example");
      sim.ok("setSessionElement", "PmsProduct", "Lodgeline API setup checker");
      sim.ok("setSessionElement", "PmsVersion", "2.1.3.0");
      buildClaim("");
      sim.ok("sendContent", "PCI", SimFixture.PASS);
    }
    sim.ok("resetSession");
    assertEquals(1, sim.outboxFiles().size());
    String sent = Files.readString(sim.outboxFiles().get(0), StandardCharsets.UTF_8);
    assertTrue(sent.contains("\nMode=T\n"));
    assertTrue(sent.contains("\nStatus=SENT\n"));
  }
}
