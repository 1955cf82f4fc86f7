package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import org.junit.Test;

/** DB claims and content put together into a transmission and sent. */
public class TransmissionTest extends SessionTestBase {
  private void buildDbClaim(String patient) {
    sim.ok("createDBClaim");
    sim.ok("setDBClaimElement", "DateOfLodgement", "12122026");
    sim.ok("setDBClaimElement", "ServicingProviderNum", "2447781L");
    sim.ok("createDBVoucher", "01");
    sim.ok("setVoucherElement", "01", "DateOfService", "11122026");
    sim.ok("setVoucherElement", "01", "PatientFamilyName", patient);
    sim.ok("setVoucherElement", "01", "PatientSanvarCardNum", "2950123451");
    sim.ok("createService", "01", "S1");
    sim.ok("setServiceElement", "S1", "ItemNum", "36");
    sim.ok("setServiceElement", "S1", "ChargeAmount", "7000");
  }

  @Test
  public void dbClaimsAndContentTravelInOneTransmission() throws Exception {
    sim.expect(Result.NO_TRANSMISSION, "includeDBClaim");
    sim.ok("createTransmission", "dbc");
    sim.expect(Result.TRANSMISSION_IN_PROGRESS, "createTransmission", "DBC");
    String id = sim.get("getTransmissionElement", "TransmissionId");
    assertEquals("DBC", sim.get("getTransmissionElement", "TransmissionType"));
    sim.ok("setTransmissionElement", "Comment", "December batch");
    sim.expect(Result.ELEMENT_READ_ONLY, "setTransmissionElement", "Status", "SENT");
    sim.expect(Result.TRANSMISSION_EMPTY, "sendTransmission");

    buildDbClaim("Smith");
    sim.expect(Result.CLAIM_NOT_AUTHORISED, "includeDBClaim");
    sim.get("authoriseDBClaim", SimFixture.PASS);
    sim.ok("includeDBClaim");
    sim.expect(Result.NO_DB_CLAIM, "getDBClaim");
    buildDbClaim("Jones");
    sim.get("authoriseDBClaim", SimFixture.PASS);
    sim.ok("includeDBClaim");

    sim.buildContentClaim("Brown", "2900");
    sim.expect(Result.CONTENT_NOT_AUTHORISED, "includeContent");
    sim.get("authoriseContent", SimFixture.PASS);
    sim.ok("includeContent");
    sim.expect(Result.NO_CONTENT, "getContent");
    assertEquals("3", sim.get("getTransmissionElement", "ClaimCount"));
    assertEquals("OPEN", sim.get("getTransmissionElement", "Status"));

    assertEquals(Result.UNSENT_WORK.code(), SimFixture.API.destroySessionLodgeline(sim.session, 0));
    sim.ok("sendTransmission");
    sim.expect(Result.NO_TRANSMISSION, "sendTransmission");
    String sent = Files.readString(sim.outbox().resolve(id + ".txn"), StandardCharsets.UTF_8);
    assertTrue(sent.contains("\nComment=December batch\n"));
    assertTrue(sent.contains("DBClaim:1/Voucher:01#PatientFamilyName=Smith\n"));
    // The second DB claim is renumbered so that ids stay distinct in one transmission.
    assertTrue(sent.contains("DBClaim:2/Voucher:01#PatientFamilyName=Jones\n"));
    assertTrue(sent.contains("InteractivePatientClaim:1#PatientFamilyName=Brown\n"));
  }

  @Test
  public void dbClaimTextRoundTrips() {
    buildDbClaim("Smith");
    String text = sim.get("getDBClaim");
    sim.ok("cancelDBClaim");
    sim.expect(Result.NO_DB_CLAIM, "cancelDBClaim");
    sim.ok("addDBClaim", text);
    assertEquals(text, sim.get("getDBClaim"));
    assertEquals("Smith", sim.get("getVoucherElement", "01", "PatientFamilyName"));
    assertEquals("12122026", sim.get("getDBClaimElement", "DateOfLodgement"));
  }

  @Test
  public void transmissionsCanBeCancelledAndTypesAreChecked() {
    sim.expect(Result.TRANSMISSION_TYPE_UNKNOWN, "createTransmission", "XX");
    sim.expect(Result.NO_TRANSMISSION, "cancelTransmission");
    sim.expect(Result.NO_TRANSMISSION, "getTransmissionElement", "Status");
    sim.ok("createTransmission", "GEN");
    sim.expect(Result.ELEMENT_UNKNOWN, "getTransmissionElement", "Nothing");
    sim.ok("cancelTransmission");
    sim.ok("createTransmission", "PCI");
  }
}
