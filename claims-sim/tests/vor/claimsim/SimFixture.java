package vor.claimsim;

import static org.junit.Assert.assertEquals;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Vector;
import java.util.stream.Stream;
import kvx.kavonline.client.api.LodgelineAPI;

/**
 * Drives the client through the same entry points the C interface calls, on a session opened
 * on a fresh store folder under the test program's scratch folder (VOR_TEST_TMP).
 */
final class SimFixture {
  static final String PASS = "site-pass";
  static final LodgelineAPI API = LodgelineAPI.getInstance();

  final Path store;
  final int session;

  SimFixture(Path store) {
    this.store = store;
    this.session = API.createSessionLodgeline(store.toString(), PASS);
    if (session <= 9999) {
      throw new IllegalStateException("session not created: " + session);
    }
  }

  /** Calls an operation on this fixture's session; answers the result code. */
  int call(String name, String... inputs) {
    return API.invokeMethod(session, name, inputs, new Vector<>());
  }

  /** Calls an operation and answers its outputs; fails the test on a non-zero code. */
  List<String> outputs(String name, String... inputs) {
    Vector<Object> out = new Vector<>();
    int rc = API.invokeMethod(session, name, inputs, out);
    assertEquals(name + " " + List.of(inputs), 0, rc);
    List<String> texts = new ArrayList<>();
    for (Object o : out) {
      texts.add((String) o);
    }
    return texts;
  }

  /** Calls an operation that answers one value; fails the test on a non-zero code. */
  String get(String name, String... inputs) {
    List<String> out = outputs(name, inputs);
    assertEquals(name + " answers one value", 1, out.size());
    return out.get(0);
  }

  /** Calls an operation and checks its code. */
  void expect(Result expected, String name, String... inputs) {
    assertEquals(name + " " + List.of(inputs), expected.code(), call(name, inputs));
  }

  void ok(String name, String... inputs) {
    expect(Result.OK, name, inputs);
  }

  /** A complete version 1 PC claim of the given type: one voucher "01", one service "A001". */
  void buildPcClaim(String claimType, String charge) {
    ok("setPathName", "LocationId", "LOC123");
    ok("createPCClaim", claimType);
    ok("setPCClaimCondition", "ClaimSubmissionAuthorised");
    ok("setPCClaimCondition", "AccountPaid");
    ok("setPCClaimElement", "DateOfLodgement", "12122026");
    ok("setPCClaimElement", "TimeOfLodgement", "101500");
    ok("setPCClaimElement", "ServicingProviderNum", "2447781L");
    ok("setPCClaimElement", "PatientSanvarCardNum", "2950123451");
    ok("setPCClaimElement", "PatientReferenceNum", "1");
    ok("setPCClaimElement", "PatientFirstName", "Ann");
    ok("setPCClaimElement", "PatientFamilyName", "O'Neil-Smith");
    ok("createPCVoucher", "01");
    ok("setVoucherElement", "01", "DateOfService", "12122026");
    ok("setVoucherElement", "01", "TimeOfService", "1015");
    ok("createService", "01", "A001");
    ok("setServiceElement", "A001", "ItemNum", "23");
    ok("setServiceElement", "A001", "ChargeAmount", charge);
  }

  /** A complete version 2 claim as business objects; answers the claim's path. */
  String buildContentClaim(String familyName, String charge) {
    String claim = get("createBusinessObject", "InteractivePatientClaim", "", "");
    ok("setSessionElement", "LocationId", "LOC123");
    ok("setSessionElement", "PmsProduct", "adaptcheck");
    ok("setSessionElement", "PmsVersion", "2.1.3.0, LOC123");
    ok("setBusinessObjectElement", claim, "AccountPaidInd", "Y");
    ok("setBusinessObjectElement", claim, "ClaimSubmissionAuthorised", "Y");
    ok("setBusinessObjectElement", claim, "DateOfLodgement", "12122026");
    ok("setBusinessObjectElement", claim, "TimeOfLodgement", "101500");
    ok("setBusinessObjectElement", claim, "PatientFamilyName", familyName);
    ok("setBusinessObjectElement", claim, "PatientFirstName", "Ann");
    ok("setBusinessObjectElement", claim, "PatientDateOfBirth", "01021980");
    ok("setBusinessObjectElement", claim, "PatientSanvarCardNum", "2950123451");
    ok("setBusinessObjectElement", claim, "PatientReferenceNum", "1");
    ok("setBusinessObjectElement", claim, "ServicingProviderNum", "2447781L");
    String voucher = get("createBusinessObject", "Voucher", claim, "01");
    ok("setBusinessObjectElement", voucher, "DateOfService", "12122026");
    ok("setBusinessObjectElement", voucher, "TimeOfService", "1200");
    String service = get("createBusinessObject", "Service", voucher, "C001");
    ok("setBusinessObjectElement", service, "ItemNum", "23");
    ok("setBusinessObjectElement", service, "ChargeAmount", charge);
    ok("setBusinessObjectElement", service, "TimeDuration", "30");
    return claim;
  }

  Path outbox() {
    return store.resolve("outbox");
  }

  /** The transmission files in the outbox, sorted. */
  List<Path> outboxFiles() throws IOException {
    return outboxFiles(outbox());
  }

  static List<Path> outboxFiles(Path folder) throws IOException {
    if (!Files.isDirectory(folder)) {
      return List.of();
    }
    try (Stream<Path> files = Files.list(folder)) {
      return files.filter(p -> p.getFileName().toString().endsWith(".txn")).sorted().toList();
    }
  }

  void close() {
    API.destroySessionLodgeline(session, 1);
  }
}
