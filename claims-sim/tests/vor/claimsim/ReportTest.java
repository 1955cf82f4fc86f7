package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * Reports over the outbox. The fixture sends, from one session: a PC claim with two services
 * (assessed, then accepted), a referred content claim, and a DB transmission with two claims;
 * reports are read from a second session on the same store.
 */
public class ReportTest {
  @Rule public TemporaryFolder tmp = Scratch.folder();

  private SimFixture sender;
  private SimFixture sim;

  @Before
  public void sendClaims() throws Exception {
    sender = new SimFixture(tmp.newFolder("store").toPath());
    sender.buildPcClaim("PCInteractiveClaim", "2900");
    sender.ok("createService", "01", "A002");
    sender.ok("setServiceElement", "A002", "ItemNum", "10990");
    sender.ok("setServiceElement", "A002", "ChargeAmount", "1000");
    sender.ok("submitPCClaim", SimFixture.PASS);
    sender.ok("acceptPCClaim", SimFixture.PASS);

    sender.buildContentClaim("Jones", "200000");
    sender.expect(Result.CONTENT_SENT_REFERRED, "sendContent", "PCI", SimFixture.PASS);

    sender.ok("createTransmission", "DBC");
    for (String patient : List.of("Brown", "Green")) {
      sender.ok("createDBClaim");
      sender.ok("setDBClaimElement", "DateOfLodgement", "12122026");
      sender.ok("createDBVoucher", "01");
      sender.ok("setVoucherElement", "01", "DateOfService", "11122026");
      sender.ok("setVoucherElement", "01", "PatientFamilyName", patient);
      sender.ok("createService", "01", "S1");
      sender.ok("setServiceElement", "S1", "ItemNum", "36");
      sender.ok("setServiceElement", "S1", "ChargeAmount", "7000");
      sender.get("authoriseDBClaim", SimFixture.PASS);
      sender.ok("includeDBClaim");
    }
    sender.ok("sendTransmission");
    sim = new SimFixture(sender.store);
  }

  @After
  public void close() {
    sender.close();
    sim.close();
  }

  /** Walks the report with the given step until it answers "no more"; collects an element. */
  private List<String> walk(String step, Result end, String element) {
    List<String> seen = new ArrayList<>();
    int rc;
    while ((rc = sim.call(step)) == 0) {
      seen.add(sim.get("getReportElement", element));
    }
    assertEquals(end.code(), rc);
    return seen;
  }

  @Test
  public void rowsWalkEveryServiceInSendingOrder() {
    sim.expect(Result.REPORT_NOT_AVAILABLE, "isReportAvailable");
    sim.ok("createReport", "ProcessingReport", "");
    sim.ok("isReportAvailable");
    sim.expect(Result.NO_REPORT_ROW, "getReportElement", "ItemNum");
    assertEquals(List.of("23", "10990", "23", "36", "36"),
        walk("getNextReportRow", Result.NO_MORE_ROWS, "ItemNum"));
    // The cursor stays on the last row after the end.
    assertEquals("Green", sim.get("getReportElement", "PatientFamilyName"));
    sim.ok("resetReport");
    assertEquals(List.of("O'Neil-Smith", "Jones", "Brown", "Green"),
        walk("getNextReportClaim", Result.NO_MORE_CLAIMS, "PatientFamilyName"));
    sim.ok("resetReport");
    assertEquals(List.of("PCI", "PCI", "DBC"),
        walk("getNextReport", Result.NO_MORE_REPORTS, "TransmissionType"));
  }

  @Test
  public void servicesWalkWithinTheirClaim() {
    sim.ok("createReport", "ProcessingReport", "");
    sim.expect(Result.NO_REPORT_ROW, "getNextReportService");
    sim.ok("getNextReportClaim");
    assertEquals("A001", sim.get("getReportElement", "ServiceId"));
    sim.ok("getNextReportService");
    assertEquals("A002", sim.get("getReportElement", "ServiceId"));
    sim.expect(Result.NO_MORE_SERVICES, "getNextReportService");
    assertEquals("A002", sim.get("getReportElement", "ServiceId"));
    sim.ok("getNextReportClaim");
    assertEquals("Jones", sim.get("getReportElement", "PatientFamilyName"));
  }

  @Test
  public void elementsCarryStatusBenefitsAndEmptyMarks() {
    sim.ok("createReport", "ProcessingReport", "");
    sim.ok("getNextReportRow");
    assertEquals("ACCEPTED", sim.get("getReportElement", "ClaimStatus"));
    assertEquals("2465", sim.get("getReportElement", "BenefitAmount"));
    assertEquals("3315", sim.get("getReportElement", "ClaimBenefit"));
    assertEquals("PCInteractiveClaim", sim.get("getReportElement", "claimtype"));
    assertEquals("LOC123", sim.get("getReportElement", "LocationId"));
    assertTrue(sim.get("getReportElement", "ClaimId").matches("LS[0-9]{10}"));
    sim.expect(Result.ELEMENT_UNKNOWN, "getReportElement", "Nothing");
    sim.ok("getNextReportClaim");
    assertEquals("REFERRED", sim.get("getReportElement", "ClaimStatus"));
    sim.ok("getNextReportClaim");
    assertEquals("Brown", sim.get("getReportElement", "PatientFamilyName"));
    sim.expect(Result.REPORT_ELEMENT_EMPTY, "getReportElement", "PatientFirstName");
    sim.expect(Result.REPORT_ELEMENT_EMPTY, "getReportElement", "ServicingProviderNum");
  }

  @Test
  public void selectionAndPaymentReportFilterRows() {
    sim.ok("createReport", "ProcessingReport", "PatientFamilyName=Brown; ItemNum=36");
    assertEquals(
        List.of("Brown"), walk("getNextReportRow", Result.NO_MORE_ROWS, "PatientFamilyName"));
    sim.ok("createReport", "paymentreport", "");
    assertEquals(List.of("ACCEPTED", "ACCEPTED", "ASSESSED", "ASSESSED"),
        walk("getNextReportRow", Result.NO_MORE_ROWS, "ClaimStatus"));
    sim.ok("createReport", "ProcessingReport", "PatientFamilyName=Nobody");
    sim.expect(Result.REPORT_NOT_AVAILABLE, "isReportAvailable");
    sim.expect(Result.NO_MORE_ROWS, "getNextReportRow");
    sim.expect(Result.SELECTION_INVALID, "createReport", "ProcessingReport", "Nothing=1");
    sim.expect(Result.SELECTION_INVALID, "createReport", "ProcessingReport", "ItemNum");
    sim.expect(Result.REPORT_NAME_UNKNOWN, "createReport", "SalesReport", "");
  }

  @Test
  public void unloadGivesTheWholeReportAndClearDropsIt() {
    sim.expect(Result.NO_REPORT, "unloadReport");
    sim.ok("createReport", "ProcessingReport", "TransmissionType=DBC");
    String[] lines = sim.get("unloadReport").split("\n");
    assertEquals(3, lines.length);
    assertEquals(String.join(",", Report.ELEMENTS), lines[0]);
    assertTrue(lines[1].contains(",Brown,"));
    assertTrue(lines[2].contains(",Green,"));
    sim.ok("getNextReportRow");
    sim.ok("clearReport");
    sim.expect(Result.NO_REPORT, "getNextReportRow");
    sim.expect(Result.NO_REPORT, "resetReport");
    sim.expect(Result.REPORT_NOT_AVAILABLE, "isReportAvailable");
  }

  @Test
  public void reportOfAnEmptyOutboxHasNoRows() throws Exception {
    SimFixture fresh = new SimFixture(tmp.newFolder("empty").toPath());
    try {
      fresh.ok("createReport", "ProcessingReport", "");
      fresh.expect(Result.NO_MORE_ROWS, "getNextReportRow");
      fresh.expect(Result.NO_MORE_CLAIMS, "getNextReportClaim");
      assertEquals(String.join(",", Report.ELEMENTS) + "\n", fresh.get("unloadReport"));
    } finally {
      fresh.close();
    }
  }
}
