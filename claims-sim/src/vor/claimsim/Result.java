package vor.claimsim;

import java.util.Collections;
import java.util.EnumMap;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The one table of result codes and their texts.
 *
 * <p>Every code the simulated client answers is listed here, and getErrorText serves its text
 * from this table. The codes made by the claims C interface itself (and never answered by this
 * client) are listed too, so that getErrorText and the error-code list file can explain them.
 * Client codes never collide with the interface's codes nor with 9999, which the script engine
 * keeps for failures it finds itself. Failures of sendContent have codes of their own below
 * 4000 (see sendContentAnswer).
 */
public enum Result {
  OK(0, "Success"),

  // Codes of the claims C interface. The client never answers them; they are here for their texts.
  INTERFACE_ATTACH_FAILED(1001,
      "The thread could not be attached to the Java runtime, or the runtime could not be created",
      true),
  INTERFACE_NOT_LOADED(1003,
      "The claims interface has not been loaded (loadLodgeline has not been called or failed)",
      true),
  INTERFACE_SESSION_EXCEPTION(
      1004, "The claims client raised an exception while creating the session", true),
  INTERFACE_ALREADY_LOADED(1008, "The claims interface is already loaded", true),
  INTERFACE_NO_RUNTIME(1011, "The Java runtime library could not be found or loaded", true),
  INTERFACE_CORE_LINK_FAILED(1013, "A core Java class or member could not be linked", true),
  INTERFACE_API_LINK_FAILED(1014,
      "The claims client class, one of its methods or its instance could not be obtained", true),
  INTERFACE_INTERNAL(
      1998, "Internal failure of the claims interface, or a Java exception during the call", true),
  INTERFACE_BUFFER_TOO_SMALL(2034, "The buffer passed is too small for the answer", true),

  // Answers of sendContent that still mean the content left the practice (or will).
  CONTENT_QUEUED(2004,
      "Content stored in the outbox as queued: the session is offline and it will be sent later"),
  CONTENT_SENT_REFERRED(4001,
      "Content sent: the claim was referred for manual assessment (a charge is above the automatic limit)"),
  CONTENT_SENT_DUPLICATE(
      4002, "Content sent again: it duplicates content already sent in this session"),

  // Sessions and calls.
  SESSION_UNKNOWN(9001, "The session id is not known or the session has been destroyed"),
  STORE_FOLDER_MISSING(9002, "The store folder does not exist or is not a folder"),
  PASSPHRASE_REQUIRED(9003, "A pass phrase is required"),
  PASSPHRASE_UNREADABLE(9004, "The pass phrase could not be decrypted by the calling program"),
  OPERATION_UNKNOWN(9005, "The operation is not known to the claims client"),
  WRONG_INPUT_COUNT(9006, "The operation was called with the wrong number of inputs"),
  UNSENT_WORK(9007,
      "The session holds authorised work that has not been sent; destroy it with force to discard it"),
  NO_OUTPUT_VECTOR(9008, "The operation answers a value but no output vector was passed"),
  INPUT_MISSING(9009, "An input of the operation is missing (null)"),
  CRYPTO_STORE_UNAVAILABLE(9010,
      "The crypto store needs the Java interface of the PKI library (vor-manager.jar and libVorJNI.so), which could not be loaded"),
  INTERNAL_FAILURE(9011, "Internal failure of the claims client"),
  ERROR_CODE_UNKNOWN(9012, "No text is known for this result code"),
  ERROR_CODE_NOT_NUMBER(9013, "The result code is not a number"),
  PASSPHRASE_WRONG(9014,
      "The pass phrase does not open the practice's store: it is not the one the session was created with"),

  // Folders and files.
  PATH_TYPE_INVALID(
      9020, "The path type must be a name of letters, digits or underscores (1 to 32 characters)"),
  PATH_NOT_SET(9021, "No path has been set for this path type"),
  FOLDER_NOT_WRITABLE(9022, "The folder could not be created or written"),
  FILE_NOT_READABLE(9023, "The file could not be read"),
  FILE_NAME_INVALID(9024, "The file name must be a plain name without folders"),
  LOAD_MODE_INVALID(9025, "The load mode must be REPLACE or APPEND"),
  ID_COUNTER_DAMAGED(9026,
      "The id counter of the store folder (lodgeline-sim.seq) is damaged or was reset: an id would be used twice"),

  // The practice's crypto store (lodgeline.vst in the store folder).
  CRYPTO_STORE_EXISTS(9030, "The crypto store file already exists; it is not replaced"),
  CRYPTO_STORE_FAILED(9031, "The crypto store could not be created or written by the PKI library"),
  CRYPTO_P12_REFUSED(9032,
      "A PKCS#12 file of the practice could not be imported: wrong pass phrase, or not a PKCS#12 file with a key"),
  CRYPTO_CERTIFICATE_REFUSED(9033,
      "A certificate file could not be imported: not an X.509 certificate in PEM or DER form"),
  CRYPTO_STORE_UNUSABLE(9034,
      "The practice's crypto store cannot be used: it is damaged, or lacks the practice's signing key or the agency's encryption certificate"),
  TRANSMISSION_NOT_SEALED(9035,
      "The transmission could not be signed and encrypted with the practice's crypto store"),
  CRYPTO_PASSPHRASE_LENGTH(9036,
      "The new pass phrase of the crypto store must be 5 to 255 bytes long"),
  AGENCY_REFUSED(9037,
      "The agency could not decrypt the transmission or verify its signature, or it did not hold the work sent"),
  AGENCY_KEY_UNUSABLE(9038,
      "The simulator's agency side could not load the agency's key or trusted roots (vor.claimsim.agency.* or VOR_AGENCY_*)"),

  // Validation of element values.
  ELEMENT_UNKNOWN(9101, "The element name is not known for this object"),
  VALUE_TOO_LONG(9102, "The value is too long for this element"),
  DATE_INVALID(9103, "The date is not valid (expected ddmmyyyy)"),
  TIME_INVALID(9104, "The time is not valid (expected hhmm or hhmmss)"),
  AMOUNT_INVALID(9105, "The amount is not valid (expected whole cents, 1 to 8 digits)"),
  PROVIDER_NUMBER_INVALID(
      9106, "The provider number is not valid (expected 6 digits, then 1 or 2 letters or digits)"),
  CARD_NUMBER_INVALID(9107, "The card number is not valid (expected 10 or 11 digits)"),
  ITEM_NUMBER_INVALID(9108, "The item number is not valid (expected 1 to 5 digits)"),
  NAME_INVALID(
      9109, "The name holds characters other than letters, blanks, hyphens and apostrophes"),
  INDICATOR_INVALID(9110, "The indicator is not valid (expected Y or N)"),
  REFERENCE_NUMBER_INVALID(9111, "The reference number is not valid (expected 1 to 9)"),
  CONDITION_UNKNOWN(9112, "The condition name is not known for this object"),
  NUMBER_INVALID(9113, "The value is not a whole number in the allowed range"),
  CODE_INVALID(9114, "The value is not one of the allowed codes for this element"),
  TEXT_INVALID(9115, "The text holds control characters"),
  ELEMENT_WRITE_ONLY(9116, "The value of this element cannot be read back"),
  ELEMENT_READ_ONLY(9117, "This element is set by the claims client and cannot be changed"),

  // Claims, reports, transmissions, content and business objects.
  NO_PC_CLAIM(9201, "There is no current PC claim: create or add one first"),
  NO_SIGNATURE_REQUIRED(
      9202, "No signature is required: nothing in the session is waiting to be authorised"),
  NO_DB_CLAIM(9203, "There is no current DB claim: create or add one first"),
  NO_REPORT(9204, "There is no current report: create one first"),
  REPORT_ELEMENT_EMPTY(9205, "The report element is empty"),
  NO_MORE_ROWS(9206, "There are no more rows in the report"),
  NO_MORE_CLAIMS(9207, "There are no more claims in the report"),
  NO_MORE_SERVICES(9208, "There are no more services for the current claim of the report"),
  NO_MORE_REPORTS(9209, "There are no more transmissions in the report"),
  NO_REPORT_ROW(9210, "No report row is selected: move to a row first"),
  REPORT_NAME_UNKNOWN(9211, "The report name is not known (ProcessingReport or PaymentReport)"),
  SELECTION_INVALID(
      9212, "The selection criteria are not valid (expected Element=Value pairs separated by ;)"),
  REPORT_NOT_AVAILABLE(
      9213, "No report is available: no report has been created or it holds no rows"),
  CLAIM_IN_PROGRESS(9220, "A claim is already in progress: cancel or clear it first"),
  CLAIM_TYPE_UNKNOWN(9221, "The claim type is not known"),
  VOUCHER_UNKNOWN(9222, "The voucher does not exist in the current claim"),
  VOUCHER_EXISTS(9223, "The voucher already exists in the current claim"),
  VOUCHER_NUMBER_INVALID(9224, "The voucher sequence number is not valid (01 to 99)"),
  SERVICE_UNKNOWN(9225, "The service does not exist in the current claim"),
  SERVICE_EXISTS(9226, "The service id is already used in the current claim"),
  SERVICE_ID_INVALID(9227, "The service id is not valid (1 to 4 letters or digits)"),
  CLAIM_WITHOUT_VOUCHER(9228, "The claim is incomplete: it has no voucher"),
  VOUCHER_WITHOUT_SERVICE(9229, "The claim is incomplete: a voucher has no service"),
  REQUIRED_ELEMENT_MISSING(9230,
      "The claim is incomplete: a required element is missing (DateOfLodgement, DateOfService, ItemNum or ChargeAmount)"),
  CLAIM_NOT_AUTHORISED(9231, "The claim must be authorised first"),
  CLAIM_NOT_SUBMITTED(9232, "The claim has not been submitted: there is no assessment to accept"),
  CLAIM_TEXT_INVALID(9233, "The claim text could not be read"),
  CLAIM_ALREADY_SUBMITTED(9234, "The claim has already been submitted and cannot be changed"),
  NO_CLAIM(9235, "There is no current claim (PC or DB): create or add one first"),
  NO_TRANSMISSION(9240, "There is no current transmission: create one first"),
  TRANSMISSION_IN_PROGRESS(9241, "A transmission is already in progress: send or cancel it first"),
  TRANSMISSION_EMPTY(
      9242, "The transmission holds nothing to send: include a claim or content first"),
  TRANSMISSION_TYPE_UNKNOWN(9243, "The transmission type is not known"),
  NO_CONTENT(9250, "There is no content: create business objects or add content first"),
  CONTENT_NOT_AUTHORISED(9251, "The content must be authorised first"),
  CONTENT_NOT_SENT(9252, "The content has not been sent: there is nothing to accept"),
  CONTENT_TEXT_INVALID(9253, "The content text could not be read"),
  OBJECT_TYPE_UNKNOWN(9260, "The business object type is not known"),
  OBJECT_PATH_UNKNOWN(9261, "No business object has this path"),
  OBJECT_PARENT_INVALID(9262, "A business object of this type cannot be created under that parent"),
  OBJECT_EXISTS(9263, "A business object with this id already exists under that parent"),
  OBJECT_ID_INVALID(9264, "The business object id is not valid for its type"),

  // Failures of sendContent: nothing was sent. Callers count 2004 and every code of 4000 and
  // above as content that left, so these lie below 4000 (and clear of the interface's codes):
  // each is 6000 below the failure it reports, and 3000 stands for any other.
  CONTENT_NOT_SENT_FAILURE(3000, "Content not sent: the claims client failed"),
  CONTENT_NOT_SENT_SESSION_UNKNOWN(3001, SESSION_UNKNOWN),
  CONTENT_NOT_SENT_PASSPHRASE_REQUIRED(3003, PASSPHRASE_REQUIRED),
  CONTENT_NOT_SENT_PASSPHRASE_UNREADABLE(3004, PASSPHRASE_UNREADABLE),
  CONTENT_NOT_SENT_WRONG_INPUT_COUNT(3006, WRONG_INPUT_COUNT),
  CONTENT_NOT_SENT_INPUT_MISSING(3009, INPUT_MISSING),
  CONTENT_NOT_SENT_INTERNAL_FAILURE(3011, INTERNAL_FAILURE),
  CONTENT_NOT_SENT_PASSPHRASE_WRONG(3014, PASSPHRASE_WRONG),
  CONTENT_NOT_SENT_FOLDER_NOT_WRITABLE(3022, FOLDER_NOT_WRITABLE),
  CONTENT_NOT_SENT_ID_COUNTER_DAMAGED(3026, ID_COUNTER_DAMAGED),
  CONTENT_NOT_SENT_NOT_SEALED(3035, TRANSMISSION_NOT_SEALED),
  CONTENT_NOT_SENT_AGENCY_REFUSED(3037, AGENCY_REFUSED),
  CONTENT_NOT_SENT_AGENCY_KEY_UNUSABLE(3038, AGENCY_KEY_UNUSABLE),
  CONTENT_NOT_SENT_CLAIM_WITHOUT_VOUCHER(3228, CLAIM_WITHOUT_VOUCHER),
  CONTENT_NOT_SENT_VOUCHER_WITHOUT_SERVICE(3229, VOUCHER_WITHOUT_SERVICE),
  CONTENT_NOT_SENT_REQUIRED_ELEMENT_MISSING(3230, REQUIRED_ELEMENT_MISSING),
  CONTENT_NOT_SENT_TRANSMISSION_TYPE_UNKNOWN(3243, TRANSMISSION_TYPE_UNKNOWN),
  CONTENT_NOT_SENT_NO_CONTENT(3250, NO_CONTENT);

  private final int code;
  private final String text;
  private final boolean interfaceCode;
  /** For a failure of sendContent: the failure it reports; else null. */
  private final Result sendFailureOf;

  Result(int code, String text) {
    this(code, text, false);
  }

  Result(int code, String text, boolean interfaceCode) {
    this.code = code;
    this.text = text;
    this.interfaceCode = interfaceCode;
    this.sendFailureOf = null;
  }

  Result(int code, Result sendFailureOf) {
    this.code = code;
    this.text = "Content not sent: " + sendFailureOf.text;
    this.interfaceCode = false;
    this.sendFailureOf = sendFailureOf;
  }

  public int code() {
    return code;
  }

  public String text() {
    return text;
  }

  /** True for the codes that the claims C interface makes; the client never answers them. */
  public boolean isInterfaceCode() {
    return interfaceCode;
  }

  private static final Map<Integer, Result> BY_CODE;
  private static final Map<Result, Result> SEND_FAILURES;

  static {
    Map<Integer, Result> map = new LinkedHashMap<>();
    Map<Result, Result> sendFailures = new EnumMap<>(Result.class);
    for (Result r : values()) {
      if (map.put(r.code, r) != null) {
        throw new ExceptionInInitializerError("duplicate result code " + r.code);
      }
      if (r.sendFailureOf != null) {
        sendFailures.put(r.sendFailureOf, r);
      }
    }
    BY_CODE = Collections.unmodifiableMap(map);
    SEND_FAILURES = Collections.unmodifiableMap(sendFailures);
  }

  /** The entry for a code, or null when the table has none. */
  public static Result forCode(int code) {
    return BY_CODE.get(code);
  }

  /**
   * What sendContent answers for a call that ended with {@code code}: the code itself when the
   * content left (0, 2004, 4001, 4002), else its content-not-sent code (below 4000).
   */
  public static int sendContentAnswer(int code) {
    Result result = forCode(code);
    if (result == OK || result == CONTENT_QUEUED || result == CONTENT_SENT_REFERRED
        || result == CONTENT_SENT_DUPLICATE || result == CONTENT_NOT_SENT_FAILURE
        || (result != null && result.sendFailureOf != null)) {
      return code;
    }
    return SEND_FAILURES.getOrDefault(result, CONTENT_NOT_SENT_FAILURE).code;
  }

  /**
   * The table in the error-code list file format: one "code=text" line per code, in ascending
   * order of code, each ended by a line feed.
   */
  public static String renderCodeList() {
    StringBuilder out = new StringBuilder();
    BY_CODE.keySet().stream().sorted().forEach(
        code -> out.append(code).append('=').append(BY_CODE.get(code).text).append('\n'));
    return out.toString();
  }

  /** Prints the error-code list file to standard output (used to regenerate ecodes.txt). */
  public static void main(String[] args) {
    System.out.print(renderCodeList());
  }
}
