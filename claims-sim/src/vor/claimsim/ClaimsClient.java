package vor.claimsim;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.Vector;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The simulated claims client behind the API class: its sessions and the table of operations
 * that invokeMethod dispatches by name.
 *
 * <p>Threads: any thread may call any method. Sessions live in a concurrent map; every call on a
 * session holds that session's monitor, so calls on one session run one after the other and
 * calls on different sessions run side by side. No exception leaves these methods: every failure
 * is answered as a result code.
 */
public final class ClaimsClient {
  /** The version text answered by getVersionId. */
  public static final String VERSION_ID = "Lodgeline simulated claims client 1.0.0";
  /** Session ids start here, above every result code. */
  public static final int FIRST_SESSION_ID = 10000;

  /**
   * One operation: input count, whether it answers outputs, whether it needs a session, and
   * which input is a pass phrase that must open the practice's store (-1: none). What it does is
   * in {@link #run}: a plain switch rather than a table of lambdas, so that loading the client
   * (which every host process does at start) spins up no lambda classes.
   */
  private record Operation(int inputs, boolean output, boolean needsSession, int passphraseInput) {}

  private static final Map<String, Operation> OPERATIONS = new LinkedHashMap<>();

  private static void op(String name, int inputs, boolean output) {
    OPERATIONS.put(name, new Operation(inputs, output, true, -1));
  }

  /** An operation whose input {@code passphraseInput} is the store's pass phrase. */
  private static void signingOp(String name, int inputs, boolean output, int passphraseInput) {
    OPERATIONS.put(name, new Operation(inputs, output, true, passphraseInput));
  }

  /** An operation that answers without a session. */
  private static void sessionlessOp(String name, int inputs, boolean output) {
    OPERATIONS.put(name, new Operation(inputs, output, false, -1));
  }

  static {
    op("createTransmission", 1, false);
    op("cancelTransmission", 0, false);
    op("sendTransmission", 0, false);
    op("setTransmissionElement", 2, false);
    op("getTransmissionElement", 1, true);
    op("addDBClaim", 1, false);
    op("includeDBClaim", 0, false);
    op("createDBClaim", 0, false);
    op("cancelDBClaim", 0, false);
    op("setDBClaimElement", 2, false);
    op("getDBClaimElement", 1, true);
    op("getDBClaim", 0, true);
    signingOp("authoriseDBClaim", 1, true, 0);
    op("addPCClaim", 1, false);
    op("createPCClaim", 1, false);
    op("cancelPCClaim", 0, false);
    signingOp("submitPCClaim", 1, false, 0);
    signingOp("acceptPCClaim", 1, false, 0);
    signingOp("authorisePCClaim", 1, true, 0);
    op("getPCClaim", 0, true);
    op("clearClaim", 0, false);
    op("setPCClaimCondition", 1, false);
    op("setPCClaimElement", 2, false);
    op("clearPCClaimElement", 1, false);
    op("getPCClaimElement", 1, true);
    op("createPCVoucher", 1, false);
    op("createDBVoucher", 1, false);
    op("cancelVoucher", 1, false);
    op("setVoucherCondition", 2, false);
    op("setVoucherElement", 3, false);
    op("clearVoucherElement", 2, false);
    op("getVoucherElement", 2, true);
    op("createService", 2, false);
    op("cancelService", 1, false);
    op("setServiceCondition", 2, false);
    op("setServiceElement", 3, false);
    op("clearServiceElement", 2, false);
    op("getServiceElement", 2, true);
    op("createReport", 2, false);
    op("getReportElement", 1, true);
    op("getNextReportClaim", 0, false);
    op("getNextReportService", 0, false);
    op("getNextReportRow", 0, false);
    op("getNextReport", 0, false);
    op("clearReport", 0, false);
    op("resetReport", 0, false);
    op("isReportAvailable", 0, false);
    op("unloadReport", 0, true);
    op("resetSession", 0, false);
    op("setSessionElement", 2, false);
    op("getSessionElement", 1, true);
    op("setPathName", 2, false);
    op("getPathName", 1, true);
    op("createBusinessObject", 3, true);
    op("cancelBusinessObject", 1, false);
    op("setBusinessObjectElement", 3, false);
    op("getBusinessObjectElement", 2, true);
    op("resetBusinessObjectElement", 2, false);
    op("setBusinessObjectCondition", 2, false);
    op("getBusinessObjectCondition", 2, true);
    op("listBusinessObject", 2, true);
    signingOp("authoriseContent", 1, true, 0);
    op("includeContent", 0, false);
    op("addContent", 1, false);
    op("getContent", 0, true);
    signingOp("sendContent", 2, false, 1);
    signingOp("acceptContent", 1, false, 0);
    op("unloadContent", 0, true);
    op("loadContent", 3, false);
    op("getUniqueId", 0, true);
    op("getNextUniqueId", 0, true);
    op("isSignatureRequired", 0, false);
    sessionlessOp("getErrorText", 1, true);
    sessionlessOp("createCryptoStore", 8, false);
  }

  /**
   * Runs the operation of that name (one of OPERATIONS) on the session (null for the sessionless
   * ones) with its checked inputs; answers a Result, an output value, a list of them, or null.
   */
  private static Object run(String name, Session s, String[] in) {
    return switch (name) {
      case "createTransmission" -> s.transmission().create(in[0]);
      case "cancelTransmission" -> s.transmission().cancel();
      case "sendTransmission" -> s.transmission().send();
      case "setTransmissionElement" -> s.transmission().setElement(in[0], in[1]);
      case "getTransmissionElement" -> s.transmission().element(in[0]);
      case "addDBClaim" -> s.claims().add(ObjectType.DB_CLAIM, in[0]);
      case "includeDBClaim" -> s.includeDBClaim();
      case "createDBClaim" -> s.claims().createDB();
      case "cancelDBClaim" -> s.claims().cancel(ObjectType.DB_CLAIM);
      case "setDBClaimElement" ->
          s.claims().edit(ObjectType.DB_CLAIM, Change.SET_ELEMENT, in[0], in[1]);
      case "getDBClaimElement" -> s.claims().element(ObjectType.DB_CLAIM, in[0]);
      case "getDBClaim" -> s.claims().text(ObjectType.DB_CLAIM);
      case "authoriseDBClaim" -> s.claims().authorise(ObjectType.DB_CLAIM, in[0]);
      case "addPCClaim" -> s.claims().add(ObjectType.PC_CLAIM, in[0]);
      case "createPCClaim" -> s.claims().createPC(in[0]);
      case "cancelPCClaim" -> s.claims().cancel(ObjectType.PC_CLAIM);
      case "submitPCClaim" -> s.claims().submitPC(in[0]);
      case "acceptPCClaim" -> s.claims().acceptPC(in[0]);
      case "authorisePCClaim" -> s.claims().authorise(ObjectType.PC_CLAIM, in[0]);
      case "getPCClaim" -> s.claims().text(ObjectType.PC_CLAIM);
      case "clearClaim" -> s.claims().clearAll();
      case "setPCClaimCondition" ->
          s.claims().edit(ObjectType.PC_CLAIM, Change.SET_CONDITION, in[0], null);
      case "setPCClaimElement" ->
          s.claims().edit(ObjectType.PC_CLAIM, Change.SET_ELEMENT, in[0], in[1]);
      case "clearPCClaimElement" ->
          s.claims().edit(ObjectType.PC_CLAIM, Change.CLEAR_ELEMENT, in[0], null);
      case "getPCClaimElement" -> s.claims().element(ObjectType.PC_CLAIM, in[0]);
      case "createPCVoucher" -> s.claims().createVoucher(ObjectType.PC_CLAIM, in[0]);
      case "createDBVoucher" -> s.claims().createVoucher(ObjectType.DB_CLAIM, in[0]);
      case "cancelVoucher" -> s.claims().cancelVoucher(in[0]);
      case "setVoucherCondition" ->
          s.claims().editVoucher(in[0], Change.SET_CONDITION, in[1], null);
      case "setVoucherElement" -> s.claims().editVoucher(in[0], Change.SET_ELEMENT, in[1], in[2]);
      case "clearVoucherElement" ->
          s.claims().editVoucher(in[0], Change.CLEAR_ELEMENT, in[1], null);
      case "getVoucherElement" -> s.claims().voucherElement(in[0], in[1]);
      case "createService" -> s.claims().createService(in[0], in[1]);
      case "cancelService" -> s.claims().cancelService(in[0]);
      case "setServiceCondition" ->
          s.claims().editService(in[0], Change.SET_CONDITION, in[1], null);
      case "setServiceElement" -> s.claims().editService(in[0], Change.SET_ELEMENT, in[1], in[2]);
      case "clearServiceElement" ->
          s.claims().editService(in[0], Change.CLEAR_ELEMENT, in[1], null);
      case "getServiceElement" -> s.claims().serviceElement(in[0], in[1]);
      case "createReport" -> s.createReport(in[0], in[1]);
      case "getReportElement" -> s.getReportElement(in[0]);
      case "getNextReportClaim" -> s.getNextReportClaim();
      case "getNextReportService" -> s.getNextReportService();
      case "getNextReportRow" -> s.getNextReportRow();
      case "getNextReport" -> s.getNextReport();
      case "clearReport" -> s.clearReport();
      case "resetReport" -> s.resetReport();
      case "isReportAvailable" -> s.isReportAvailable();
      case "unloadReport" -> s.unloadReport();
      case "resetSession" -> s.resetSession();
      case "setSessionElement" -> s.setSessionElement(in[0], in[1]);
      case "getSessionElement" -> s.getSessionElement(in[0]);
      case "setPathName" -> s.setPathName(in[0], in[1]);
      case "getPathName" -> s.getPathName(in[0]);
      case "createBusinessObject" -> s.content().create(in[0], in[1], in[2]);
      case "cancelBusinessObject" -> s.content().cancel(in[0]);
      case "setBusinessObjectElement" -> s.content().edit(in[0], Change.SET_ELEMENT, in[1], in[2]);
      case "getBusinessObjectElement" -> s.content().element(in[0], in[1]);
      case "resetBusinessObjectElement" ->
          s.content().edit(in[0], Change.CLEAR_ELEMENT, in[1], null);
      case "setBusinessObjectCondition" ->
          s.content().edit(in[0], Change.SET_CONDITION, in[1], null);
      case "getBusinessObjectCondition" -> s.content().condition(in[0], in[1]);
      case "listBusinessObject" -> s.content().list(in[0], in[1]);
      case "authoriseContent" -> s.content().authorise(in[0]);
      case "includeContent" -> s.includeContent();
      case "addContent" -> s.content().add(in[0]);
      case "getContent" -> s.content().text();
      case "sendContent" -> s.content().send(in[0], in[1]);
      case "acceptContent" -> s.content().accept(in[0]);
      case "unloadContent" -> s.content().unload();
      case "loadContent" -> s.loadContent(in[0], in[1], in[2]);
      case "getUniqueId" -> s.getUniqueId();
      case "getNextUniqueId" -> s.getNextUniqueId();
      case "isSignatureRequired" -> s.isSignatureRequired();
      case "getErrorText" -> errorText(in[0]);
      case "createCryptoStore" -> CryptoStore.create(in);
      default -> throw new IllegalStateException("no implementation for " + name);
    };
  }

  private final Map<Integer, Session> sessions = new ConcurrentHashMap<>();
  private final AtomicInteger nextSessionId;

  public ClaimsClient() {
    this(FIRST_SESSION_ID);
  }

  /** A client whose first session id is the given one (above 9999). */
  ClaimsClient(int firstSessionId) {
    nextSessionId = new AtomicInteger(firstSessionId);
  }

  /** The next session id; after the largest int the ids start again at FIRST_SESSION_ID. */
  private int nextSessionId() {
    while (true) {
      int id = nextSessionId.get();
      int next = id == Integer.MAX_VALUE ? FIRST_SESSION_ID : id + 1;
      if (nextSessionId.compareAndSet(id, next)) return id;
    }
  }

  /** The names invokeMethod knows, in table order. */
  public static Set<String> operationNames() {
    return Collections.unmodifiableSet(OPERATIONS.keySet());
  }

  /**
   * Opens a session on an existing store folder with a non-empty pass phrase. Answers the new
   * session id (above 9999) or a result code (9002, 9003, 9004). The pass phrase itself is not
   * kept, only a salted digest: the operations that sign must be given the same one (9014).
   */
  public int createSession(String storeFolder, String passphrase) {
    try {
      if (storeFolder == null || storeFolder.isEmpty()) {
        return Result.STORE_FOLDER_MISSING.code();
      }
      Path folder;
      try {
        folder = Paths.get(storeFolder);
        if (!Files.isDirectory(folder)) {
          return Result.STORE_FOLDER_MISSING.code();
        }
        folder = folder.toRealPath();
      } catch (InvalidPathException | IOException e) {
        return Result.STORE_FOLDER_MISSING.code();
      }
      Signer.checkPassphrase(passphrase);
      // The folder's crypto store, when it has one, must open with the session's pass phrase.
      CryptoStore crypto = CryptoStore.openIn(folder, passphrase);
      // Ids wrap around after the largest int; an id still in use is skipped, never reused.
      while (true) {
        int id = nextSessionId();
        Session created = new Session(id, folder, passphrase);
        created.attachCryptoStore(crypto);
        if (sessions.putIfAbsent(id, created) == null) {
          return id;
        }
      }
    } catch (ClientException e) {
      return e.result().code();
    } catch (RuntimeException e) {
      return Result.INTERNAL_FAILURE.code();
    }
  }

  /**
   * Closes a session. Without force (0) a session holding authorised work that was not sent is
   * kept and 9007 is answered; with any other force value the work is discarded.
   */
  public int destroySession(int sessionId, int force) {
    Session session = sessions.get(sessionId);
    if (session == null) {
      return Result.SESSION_UNKNOWN.code();
    }
    synchronized (session) {
      if (session.isClosed()) {
        return Result.SESSION_UNKNOWN.code();
      }
      if (force == 0 && session.hasUnsentWork()) {
        return Result.UNSENT_WORK.code();
      }
      session.close();
      sessions.remove(sessionId);
    }
    return Result.OK.code();
  }

  /** Closes every session (the interface is being unloaded). */
  public int unload() {
    for (Session session : sessions.values()) {
      synchronized (session) {
        session.close();
      }
    }
    sessions.clear();
    return Result.OK.code();
  }

  /** Number of open sessions. */
  public int sessionCount() {
    return sessions.size();
  }

  /**
   * Runs one operation by name. Inputs must be Strings, as many as the operation takes; on
   * success, an operation with an answer appends it to outputs (listBusinessObject appends one
   * element per object). Answers 0 or a result code; outputs are untouched on failure.
   */
  public int invoke(int sessionId, String name, Object[] inputs, Vector<Object> outputs) {
    int code = dispatch(sessionId, name, inputs, outputs);
    // A content send that did not leave must never look like one that did.
    return "sendContent".equals(name) ? Result.sendContentAnswer(code) : code;
  }

  private int dispatch(int sessionId, String name, Object[] inputs, Vector<Object> outputs) {
    try {
      Operation operation = name == null ? null : OPERATIONS.get(name);
      if (operation == null) {
        return Result.OPERATION_UNKNOWN.code();
      }
      int count = inputs == null ? 0 : inputs.length;
      if (count != operation.inputs()) {
        return Result.WRONG_INPUT_COUNT.code();
      }
      String[] in = new String[count];
      for (int i = 0; i < count; i++) {
        if (inputs[i] == null) {
          return Result.INPUT_MISSING.code();
        }
        in[i] = inputs[i].toString();
      }
      if (operation.output() && outputs == null) {
        return Result.NO_OUTPUT_VECTOR.code();
      }
      Object answer;
      if (!operation.needsSession()) {
        answer = run(name, null, in);
      } else {
        Session session = sessions.get(sessionId);
        if (session == null) {
          return Result.SESSION_UNKNOWN.code();
        }
        synchronized (session) {
          if (session.isClosed()) {
            return Result.SESSION_UNKNOWN.code();
          }
          if (operation.passphraseInput() >= 0) {
            session.checkPassphrase(in[operation.passphraseInput()]);
          }
          answer = run(name, session, in);
        }
      }
      if (answer instanceof Result result) {
        return result.code();
      }
      if (operation.output()) {
        if (answer instanceof List<?> list) {
          outputs.addAll(list);
        } else {
          outputs.add(answer);
        }
      }
      return Result.OK.code();
    } catch (ClientException e) {
      return e.result().code();
    } catch (RuntimeException e) {
      return Result.INTERNAL_FAILURE.code();
    }
  }

  private static Object errorText(String codeText) {
    int code;
    try {
      code = Integer.parseInt(codeText.trim());
    } catch (NumberFormatException e) {
      return Result.ERROR_CODE_NOT_NUMBER;
    }
    Result result = Result.forCode(code);
    return result == null ? Result.ERROR_CODE_UNKNOWN : result.text();
  }
}
