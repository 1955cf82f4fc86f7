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

  @FunctionalInterface
  private interface Handler {
    Object run(Session session, String[] in);
  }

  /**
   * One operation: input count, whether it answers outputs, whether it needs a session, and
   * which input is a pass phrase that must open the practice's store (-1: none).
   */
  private record Operation(
      int inputs, boolean output, boolean needsSession, int passphraseInput, Handler handler) {}

  private static final Map<String, Operation> OPERATIONS = new LinkedHashMap<>();

  private static void op(String name, int inputs, boolean output, Handler handler) {
    OPERATIONS.put(name, new Operation(inputs, output, true, -1, handler));
  }

  /** An operation whose input {@code passphraseInput} is the store's pass phrase. */
  private static void signingOp(
      String name, int inputs, boolean output, int passphraseInput, Handler handler) {
    OPERATIONS.put(name, new Operation(inputs, output, true, passphraseInput, handler));
  }

  static {
    op("createTransmission", 1, false, (s, in) -> s.transmission().create(in[0]));
    op("cancelTransmission", 0, false, (s, in) -> s.transmission().cancel());
    op("sendTransmission", 0, false, (s, in) -> s.transmission().send());
    op("setTransmissionElement", 2, false, (s, in) -> s.transmission().setElement(in[0], in[1]));
    op("getTransmissionElement", 1, true, (s, in) -> s.transmission().element(in[0]));
    op("addDBClaim", 1, false, (s, in) -> s.claims().add(ObjectType.DB_CLAIM, in[0]));
    op("includeDBClaim", 0, false, (s, in) -> s.includeDBClaim());
    op("createDBClaim", 0, false, (s, in) -> s.claims().createDB());
    op("cancelDBClaim", 0, false, (s, in) -> s.claims().cancel(ObjectType.DB_CLAIM));
    op("setDBClaimElement", 2, false,
        (s, in) -> s.claims().edit(ObjectType.DB_CLAIM, c -> c.setElement(in[0], in[1])));
    op("getDBClaimElement", 1, true, (s, in) -> s.claims().element(ObjectType.DB_CLAIM, in[0]));
    op("getDBClaim", 0, true, (s, in) -> s.claims().text(ObjectType.DB_CLAIM));
    signingOp("authoriseDBClaim", 1, true, 0, (s, in) -> s.claims().authorise(ObjectType.DB_CLAIM, in[0]));
    op("addPCClaim", 1, false, (s, in) -> s.claims().add(ObjectType.PC_CLAIM, in[0]));
    op("createPCClaim", 1, false, (s, in) -> s.claims().createPC(in[0]));
    op("cancelPCClaim", 0, false, (s, in) -> s.claims().cancel(ObjectType.PC_CLAIM));
    signingOp("submitPCClaim", 1, false, 0, (s, in) -> s.claims().submitPC(in[0]));
    signingOp("acceptPCClaim", 1, false, 0, (s, in) -> s.claims().acceptPC(in[0]));
    signingOp("authorisePCClaim", 1, true, 0, (s, in) -> s.claims().authorise(ObjectType.PC_CLAIM, in[0]));
    op("getPCClaim", 0, true, (s, in) -> s.claims().text(ObjectType.PC_CLAIM));
    op("clearClaim", 0, false, (s, in) -> s.claims().clearAll());
    op("setPCClaimCondition", 1, false,
        (s, in) -> s.claims().edit(ObjectType.PC_CLAIM, c -> c.setCondition(in[0])));
    op("setPCClaimElement", 2, false,
        (s, in) -> s.claims().edit(ObjectType.PC_CLAIM, c -> c.setElement(in[0], in[1])));
    op("clearPCClaimElement", 1, false,
        (s, in) -> s.claims().edit(ObjectType.PC_CLAIM, c -> c.clearElement(in[0])));
    op("getPCClaimElement", 1, true, (s, in) -> s.claims().element(ObjectType.PC_CLAIM, in[0]));
    op("createPCVoucher", 1, false,
        (s, in) -> s.claims().createVoucher(ObjectType.PC_CLAIM, in[0]));
    op("createDBVoucher", 1, false,
        (s, in) -> s.claims().createVoucher(ObjectType.DB_CLAIM, in[0]));
    op("cancelVoucher", 1, false, (s, in) -> s.claims().cancelVoucher(in[0]));
    op("setVoucherCondition", 2, false,
        (s, in) -> s.claims().editVoucher(in[0], v -> v.setCondition(in[1])));
    op("setVoucherElement", 3, false,
        (s, in) -> s.claims().editVoucher(in[0], v -> v.setElement(in[1], in[2])));
    op("clearVoucherElement", 2, false,
        (s, in) -> s.claims().editVoucher(in[0], v -> v.clearElement(in[1])));
    op("getVoucherElement", 2, true, (s, in) -> s.claims().voucherElement(in[0], in[1]));
    op("createService", 2, false, (s, in) -> s.claims().createService(in[0], in[1]));
    op("cancelService", 1, false, (s, in) -> s.claims().cancelService(in[0]));
    op("setServiceCondition", 2, false,
        (s, in) -> s.claims().editService(in[0], v -> v.setCondition(in[1])));
    op("setServiceElement", 3, false,
        (s, in) -> s.claims().editService(in[0], v -> v.setElement(in[1], in[2])));
    op("clearServiceElement", 2, false,
        (s, in) -> s.claims().editService(in[0], v -> v.clearElement(in[1])));
    op("getServiceElement", 2, true, (s, in) -> s.claims().serviceElement(in[0], in[1]));
    op("createReport", 2, false, (s, in) -> s.createReport(in[0], in[1]));
    op("getReportElement", 1, true, (s, in) -> s.getReportElement(in[0]));
    op("getNextReportClaim", 0, false, (s, in) -> s.getNextReportClaim());
    op("getNextReportService", 0, false, (s, in) -> s.getNextReportService());
    op("getNextReportRow", 0, false, (s, in) -> s.getNextReportRow());
    op("getNextReport", 0, false, (s, in) -> s.getNextReport());
    op("clearReport", 0, false, (s, in) -> s.clearReport());
    op("resetReport", 0, false, (s, in) -> s.resetReport());
    op("isReportAvailable", 0, false, (s, in) -> s.isReportAvailable());
    op("unloadReport", 0, true, (s, in) -> s.unloadReport());
    op("resetSession", 0, false, (s, in) -> s.resetSession());
    op("setSessionElement", 2, false, (s, in) -> s.setSessionElement(in[0], in[1]));
    op("getSessionElement", 1, true, (s, in) -> s.getSessionElement(in[0]));
    op("setPathName", 2, false, (s, in) -> s.setPathName(in[0], in[1]));
    op("getPathName", 1, true, (s, in) -> s.getPathName(in[0]));
    op("createBusinessObject", 3, true, (s, in) -> s.content().create(in[0], in[1], in[2]));
    op("cancelBusinessObject", 1, false, (s, in) -> s.content().cancel(in[0]));
    op("setBusinessObjectElement", 3, false,
        (s, in) -> s.content().edit(in[0], o -> o.setElement(in[1], in[2])));
    op("getBusinessObjectElement", 2, true, (s, in) -> s.content().element(in[0], in[1]));
    op("resetBusinessObjectElement", 2, false,
        (s, in) -> s.content().edit(in[0], o -> o.clearElement(in[1])));
    op("setBusinessObjectCondition", 2, false,
        (s, in) -> s.content().edit(in[0], o -> o.setCondition(in[1])));
    op("getBusinessObjectCondition", 2, true, (s, in) -> s.content().condition(in[0], in[1]));
    op("listBusinessObject", 2, true, (s, in) -> s.content().list(in[0], in[1]));
    signingOp("authoriseContent", 1, true, 0, (s, in) -> s.content().authorise(in[0]));
    op("includeContent", 0, false, (s, in) -> s.includeContent());
    op("addContent", 1, false, (s, in) -> s.content().add(in[0]));
    op("getContent", 0, true, (s, in) -> s.content().text());
    signingOp("sendContent", 2, false, 1, (s, in) -> s.content().send(in[0], in[1]));
    signingOp("acceptContent", 1, false, 0, (s, in) -> s.content().accept(in[0]));
    op("unloadContent", 0, true, (s, in) -> s.content().unload());
    op("loadContent", 3, false, (s, in) -> s.loadContent(in[0], in[1], in[2]));
    op("getUniqueId", 0, true, (s, in) -> s.getUniqueId());
    op("getNextUniqueId", 0, true, (s, in) -> s.getNextUniqueId());
    op("isSignatureRequired", 0, false, (s, in) -> s.isSignatureRequired());
    // Operations that answer without a session.
    OPERATIONS.put("getErrorText", new Operation(1, true, false, -1, (s, in) -> errorText(in[0])));
    OPERATIONS.put("createCryptoStore",
        new Operation(8, false, false, -1, (s, in) -> CryptoStore.create(in)));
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
        int id = nextSessionId.getAndUpdate(n -> n == Integer.MAX_VALUE ? FIRST_SESSION_ID : n + 1);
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
        answer = operation.handler().run(null, in);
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
          answer = operation.handler().run(session, in);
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
