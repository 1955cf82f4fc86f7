package vor.claimsim;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Vector;
import kvx.kavonline.client.api.LodgelineAPI;
import org.junit.Test;

/** Sessions, the call contract of invokeMethod, and the error texts. */
public class SessionContractTest extends SessionTestBase {
  private final LodgelineAPI api = SimFixture.API;
  @Test
  public void instanceAndVersionAreStable() {
    assertSame(LodgelineAPI.getInstance(), LodgelineAPI.getInstance());
    assertNotNull(LodgelineAPI.getVersionId());
    assertFalse(LodgelineAPI.getVersionId().isEmpty());
  }

  @Test
  public void sessionIdsAreAboveResultCodesAndDistinct() throws Exception {
    SimFixture other = new SimFixture(sim.store);
    try {
      assertTrue(sim.session > 9999);
      assertNotEquals(sim.session, other.session);
    } finally {
      other.close();
    }
  }

  @Test
  public void onlyThePassPhraseOfTheSessionSigns() throws Exception {
    // Each operation that signs or sends, with a phrase the session was not created with:
    // refused with a code of its own, and nothing is signed, sent or written.
    String[][] calls = {
        {"authorisePCClaim"}, {"submitPCClaim"}, {"acceptPCClaim"}, {"authoriseDBClaim"},
        {"authoriseContent"}, {"acceptContent"}};
    String[] wrong = {"other-pass", "SITE-PASS", SimFixture.PASS + " ", " " + SimFixture.PASS,
        SimFixture.PASS.substring(1)};
    sim.buildPcClaim("PCInteractiveClaim", "2900");
    for (String phrase : wrong) {
      for (String[] call : calls) {
        sim.expect(Result.PASSPHRASE_WRONG, call[0], phrase);
      }
      sim.expect(Result.CONTENT_NOT_SENT_PASSPHRASE_WRONG, "sendContent", "PCI", phrase);
    }
    assertTrue(sim.outboxFiles().isEmpty());
    sim.ok("isSignatureRequired");  // the claim is still waiting to be authorised
    assertEquals(Result.PASSPHRASE_WRONG.text(), sim.get("getErrorText", "9014"));
    assertTrue(sim.get("getErrorText", "3014").startsWith("Content not sent: "));
    // The session's own phrase works; another session keeps its own.
    sim.get("authorisePCClaim", SimFixture.PASS);
    sim.ok("submitPCClaim", SimFixture.PASS);
    assertEquals(1, sim.outboxFiles().size());
    int second = api.createSessionLodgeline(sim.store.toString(), "second-pass");
    try {
      assertEquals(Result.PASSPHRASE_WRONG.code(),
          api.invokeMethod(second, "authoriseContent", new String[] {SimFixture.PASS},
              new Vector<>()));
      assertEquals(Result.NO_CONTENT.code(),
          api.invokeMethod(second, "authoriseContent", new String[] {"second-pass"},
              new Vector<>()));
    } finally {
      api.destroySessionLodgeline(second, 1);
    }
  }

  @Test
  public void sessionIdsWrapAroundAboveTheResultCodes() {
    ClaimsClient client = new ClaimsClient(Integer.MAX_VALUE);
    String store = sim.store.toString();
    assertEquals(Integer.MAX_VALUE, client.createSession(store, "p"));
    assertEquals(ClaimsClient.FIRST_SESSION_ID, client.createSession(store, "p"));
    assertEquals(ClaimsClient.FIRST_SESSION_ID + 1, client.createSession(store, "p"));
    assertEquals(3, client.sessionCount());
  }

  @Test
  public void sessionCreationRefusesBadStoresAndPassPhrases() throws Exception {
    Path file = tmp.newFile("plain-file").toPath();
    String store = sim.store.toString();
    Object[][] cases = {
        {tmp.getRoot() + "/missing", SimFixture.PASS, Result.STORE_FOLDER_MISSING},
        {file.toString(), SimFixture.PASS, Result.STORE_FOLDER_MISSING},
        {"", SimFixture.PASS, Result.STORE_FOLDER_MISSING},
        {null, SimFixture.PASS, Result.STORE_FOLDER_MISSING},
        {store, "", Result.PASSPHRASE_REQUIRED},
        {store, null, Result.PASSPHRASE_REQUIRED},
        {store, "-ERR key not set", Result.PASSPHRASE_UNREADABLE},
    };
    for (Object[] c : cases) {
      assertEquals(java.util.Arrays.toString(c), ((Result) c[2]).code(),
          api.createSessionLodgeline((String) c[0], (String) c[1]));
    }
  }

  @Test
  public void destroyedSessionAnswersUnknown() {
    assertEquals(0, api.destroySessionLodgeline(sim.session, 0));
    sim.expect(Result.SESSION_UNKNOWN, "resetSession");
    assertEquals(Result.SESSION_UNKNOWN.code(), api.destroySessionLodgeline(sim.session, 1));
    assertEquals(Result.SESSION_UNKNOWN.code(),
        api.invokeMethod(12345678, "resetSession", new Object[0], null));
  }

  @Test
  public void destroyWithoutForceKeepsAuthorisedUnsentWork() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.get("authorisePCClaim", SimFixture.PASS);
    assertEquals(Result.UNSENT_WORK.code(), api.destroySessionLodgeline(sim.session, 0));
    sim.ok("getPCClaimElement", "PatientFirstName");
    assertEquals(0, api.destroySessionLodgeline(sim.session, 1));
    sim.expect(Result.SESSION_UNKNOWN, "getPCClaim");
  }

  @Test
  public void destroyWithoutForceClosesASessionWithNothingAuthorised() {
    sim.buildPcClaim("PCStoredClaim", "2900");
    assertEquals(0, api.destroySessionLodgeline(sim.session, 0));
  }

  @Test
  public void unloadClosesEverySession() throws Exception {
    SimFixture other = new SimFixture(sim.store);
    assertEquals(0, api.unloadLodgeline());
    sim.expect(Result.SESSION_UNKNOWN, "resetSession");
    other.expect(Result.SESSION_UNKNOWN, "resetSession");
  }

  @Test
  public void malformedCallsAnswerTheirCodes() {
    assertEquals(Result.OPERATION_UNKNOWN.code(),
        api.invokeMethod(sim.session, "noSuchOperation", new Object[0], new Vector<>()));
    assertEquals(Result.OPERATION_UNKNOWN.code(),
        api.invokeMethod(sim.session, null, new Object[0], new Vector<>()));
    assertEquals(Result.OPERATION_UNKNOWN.code(),
        api.invokeMethod(sim.session, "getpcclaim", new Object[0], new Vector<>()));
    assertEquals(Result.WRONG_INPUT_COUNT.code(),
        api.invokeMethod(sim.session, "setPCClaimElement", new Object[] {"a"}, null));
    assertEquals(0, api.invokeMethod(sim.session, "resetSession", null, null));
    assertEquals(Result.WRONG_INPUT_COUNT.code(),
        api.invokeMethod(sim.session, "createPCClaim", null, null));
    assertEquals(Result.INPUT_MISSING.code(),
        api.invokeMethod(sim.session, "createPCClaim", new Object[] {null}, null));
    assertEquals(Result.NO_OUTPUT_VECTOR.code(),
        api.invokeMethod(sim.session, "getUniqueId", new Object[0], null));
  }

  @Test
  public void failedCallsLeaveTheVectorAlone() {
    Vector<Object> out = new Vector<>();
    out.add("previous");
    assertEquals(Result.NO_PC_CLAIM.code(),
        api.invokeMethod(sim.session, "getPCClaimElement", new Object[] {"PatientFirstName"}, out));
    assertEquals(List.of("previous"), out);
  }

  @Test
  public void everyCodeHasItsTextWithoutASession() {
    for (Result r : Result.values()) {
      Vector<Object> out = new Vector<>();
      assertEquals(0, api.invokeMethod(-1, "getErrorText", new Object[] {"" + r.code()}, out));
      assertEquals(List.of(r.text()), out);
    }
    assertEquals(Result.REPORT_ELEMENT_EMPTY.text(), sim.get("getErrorText", " 9205 "));
    sim.expect(Result.ERROR_CODE_UNKNOWN, "getErrorText", "9998");
    sim.expect(Result.ERROR_CODE_NOT_NUMBER, "getErrorText", "abc");
    sim.expect(Result.ERROR_CODE_NOT_NUMBER, "getErrorText", "");
  }

  @Test
  public void cryptoStoreCreationWithMissingFilesCreatesNothing() {
    Object[] inputs = {"fac_sign.p12", "fac_encrypt.p12", "trust.p12", "Kav_sign.crt",
        "Kav_encrypt.crt", "old", sim.store.toString(), "new"};
    // Input files that do not exist: nothing is created.
    assertEquals(Result.FILE_NOT_READABLE.code(),
        api.invokeMethod(0, "createCryptoStore", inputs, null));
    assertTrue(sim.get("getErrorText", "9010").contains("PKI library"));
    assertFalse(Files.exists(sim.store.resolve("CryptoStore")));
    assertFalse(Files.exists(sim.store.resolve("lodgeline.vst")));
  }

  @Test
  public void everyForwardedOperationIsKnown() {
    List<String> forwarded = List.of("createTransmission", "cancelTransmission", "sendTransmission",
        "setTransmissionElement", "getTransmissionElement", "addDBClaim", "includeDBClaim",
        "createDBClaim", "cancelDBClaim", "setDBClaimElement", "getDBClaimElement", "getDBClaim",
        "addPCClaim", "createPCClaim", "cancelPCClaim", "submitPCClaim", "acceptPCClaim",
        "getPCClaim", "clearClaim", "setPCClaimCondition", "setPCClaimElement",
        "clearPCClaimElement", "getPCClaimElement", "createPCVoucher", "createDBVoucher",
        "cancelVoucher", "setVoucherCondition", "setVoucherElement", "clearVoucherElement",
        "getVoucherElement", "createService", "cancelService", "setServiceCondition",
        "setServiceElement", "clearServiceElement", "getServiceElement", "createReport",
        "getReportElement", "getNextReportClaim", "getNextReportService", "clearReport",
        "resetReport", "isReportAvailable", "getNextReportRow", "getNextReport", "unloadReport",
        "resetSession", "setSessionElement", "getSessionElement", "setPathName", "getPathName",
        "cancelBusinessObject", "setBusinessObjectElement", "getBusinessObjectElement",
        "resetBusinessObjectElement", "setBusinessObjectCondition", "getBusinessObjectCondition",
        "includeContent", "addContent", "getContent", "sendContent", "acceptContent",
        "unloadContent", "loadContent", "getUniqueId", "getNextUniqueId", "getErrorText",
        "isSignatureRequired", "createBusinessObject", "authoriseDBClaim", "authorisePCClaim",
        "authoriseContent", "listBusinessObject", "createCryptoStore");
    assertEquals(forwarded.size(), ClaimsClient.operationNames().size());
    assertTrue(ClaimsClient.operationNames().containsAll(forwarded));
  }

  /**
   * Every name in the table reaches its implementation: called with its own number of inputs
   * (found by counting up until the count is accepted), no operation answers an internal
   * failure, which is what a name without an implementation would answer.
   */
  @Test
  public void everyOperationNameDispatchesToAnImplementation() {
    for (String name : ClaimsClient.operationNames()) {
      int answer = Result.WRONG_INPUT_COUNT.code();
      int inputs = 0;
      for (; inputs <= 8 && answer == Result.WRONG_INPUT_COUNT.code(); inputs++) {
        String[] values = new String[inputs];
        java.util.Arrays.fill(values, "1");
        answer = sim.call(name, values);
      }
      assertTrue(name + " takes at most 8 inputs", answer != Result.WRONG_INPUT_COUNT.code());
      assertTrue(name + " answered " + answer, answer != Result.INTERNAL_FAILURE.code()
          && answer != Result.CONTENT_NOT_SENT_INTERNAL_FAILURE.code());
    }
  }

  @Test
  public void resetSessionKeepsElementsAndDropsWork() {
    sim.ok("setSessionElement", "TransmissionType", "T");
    sim.buildPcClaim("PCStoredClaim", "2900");
    sim.buildContentClaim("Smith", "2900");
    sim.ok("resetSession");
    sim.expect(Result.NO_PC_CLAIM, "getPCClaim");
    sim.expect(Result.NO_CONTENT, "getContent");
    assertEquals("T", sim.get("getSessionElement", "transmissiontype"));
    assertEquals("LOC123", sim.get("getPathName", "LocationId"));
  }

  @Test
  public void proxyPasswordIsWriteOnly() {
    sim.ok("setSessionElement", "AuthProxyUserId", "proxyuser");
    sim.ok("setSessionElement", "AuthProxyPasswd", "secret");
    assertEquals("proxyuser", sim.get("getSessionElement", "AuthProxyUserId"));
    sim.expect(Result.ELEMENT_WRITE_ONLY, "getSessionElement", "AuthProxyPasswd");
    sim.expect(Result.ELEMENT_UNKNOWN, "setSessionElement", "NoSuchElement", "x");
  }
}
