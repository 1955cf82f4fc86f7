package vor.claimsim;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * One claims session: its store folder, session elements and named paths, and its work areas:
 * the current claim (a PC or a DB claim, with vouchers and services), the content (business
 * objects), the current transmission and the current report.
 *
 * <p>Each public method is one operation of the client; it answers the operation's output (a
 * String, a List of Strings for listBusinessObject, or null), or a Result for a code that still
 * means the work was done (sendContent), and throws ClientException to fail. Nothing here is
 * locked: the dispatcher calls one session from one thread at a time.
 */
final class Session {
  static final String ACCEPTANCE_TYPE = "ACCEPTANCE";
  static final String OUTBOX = "Outbox";
  static final String DEFAULT_OUTBOX_FOLDER = "outbox";
  /** Charges above this many cents send a claim to manual assessment. */
  static final long REFERRAL_LIMIT_CENTS = 100000;
  /** Share of the charge paid as benefit, in percent. */
  static final long BENEFIT_PERCENT = 85;

  private static final Set<String> TRANSMISSION_TYPES = Set.of("PCI", "PCS", "DBC", "GEN");
  private static final Map<String, String> PC_CLAIM_TYPES = new LinkedHashMap<>();
  private static final Pattern PATH_TYPE = Pattern.compile("[A-Za-z0-9_]{1,32}");
  private static final DateTimeFormatter DATE = DateTimeFormatter.ofPattern("ddMMyyyy");
  private static final DateTimeFormatter TIME = DateTimeFormatter.ofPattern("HHmmss");

  static {
    for (String type : List.of("PCStoredClaim", "PCInteractiveClaim", "PCInteractiveTestClaim")) {
      PC_CLAIM_TYPES.put(type.toLowerCase(Locale.ROOT), type);
    }
  }

  /** How far a claim or the content has come. */
  private enum Stage { EDITING, AUTHORISED, SENT, ACCEPTED }

  /** The transmission being put together from authorised DB claims and content. */
  private static final class Transmission {
    final String id;
    final String type;
    final BusinessObject elements = new BusinessObject(ObjectType.TRANSMISSION, "");
    final List<BusinessObject> claims = new ArrayList<>();
    final List<String> signatures = new ArrayList<>();

    Transmission(String id, String type) {
      this.id = id;
      this.type = type;
    }
  }

  private final int id;
  private final Path storeFolder;
  private final IdSequence ids;
  private final BusinessObject elements = new BusinessObject(ObjectType.SESSION, "");
  private final Map<String, String[]> paths = new LinkedHashMap<>();

  private BusinessObject claim;
  private Stage claimStage;
  private String claimSignature;
  private String claimTransmissionId;

  private final List<BusinessObject> content = new ArrayList<>();
  private Stage contentStage;
  private String contentSignature;
  private String contentTransmissionId;
  private final Set<String> sentContentDigests = new HashSet<>();

  private Transmission transmission;
  private Report report;
  private String uniqueId;
  private boolean closed;

  Session(int id, Path storeFolder) {
    this.id = id;
    this.storeFolder = storeFolder;
    this.ids = new IdSequence(storeFolder);
  }

  int id() {
    return id;
  }

  boolean isClosed() {
    return closed;
  }

  void close() {
    closed = true;
  }

  /** Whether authorised claims or content, or a filled transmission, would be lost. */
  boolean hasUnsentWork() {
    return (claim != null && claimStage == Stage.AUTHORISED)
        || (!content.isEmpty() && contentStage == Stage.AUTHORISED)
        || (transmission != null && !transmission.claims.isEmpty());
  }

  // ---- Session, paths and ids ----

  Object resetSession() {
    claim = null;
    claimStage = null;
    claimTransmissionId = null;
    clearContent();
    sentContentDigests.clear();
    transmission = null;
    report = null;
    return null;
  }

  Object setSessionElement(String name, String value) {
    elements.setElement(name, value);
    return null;
  }

  Object getSessionElement(String name) {
    return elements.readElement(name);
  }

  Object setPathName(String pathType, String path) {
    String key = checkPathType(pathType);
    if (path.isEmpty()) {
      paths.remove(key);
    } else {
      paths.put(key, new String[] {pathType, path});
    }
    return null;
  }

  Object getPathName(String pathType) {
    String key = checkPathType(pathType);
    if (key.equals(OUTBOX.toLowerCase(Locale.ROOT))) {
      return outboxFolder().toString();
    }
    String[] entry = paths.get(key);
    if (entry == null) {
      throw new ClientException(Result.PATH_NOT_SET);
    }
    return entry[1];
  }

  private static String checkPathType(String pathType) {
    if (!PATH_TYPE.matcher(pathType).matches()) {
      throw new ClientException(Result.PATH_TYPE_INVALID);
    }
    return pathType.toLowerCase(Locale.ROOT);
  }

  /** A folder text resolved against the store folder when it is relative. */
  private Path folderOf(String text) {
    try {
      return storeFolder.resolve(text).normalize();
    } catch (InvalidPathException e) {
      throw new ClientException(Result.FOLDER_NOT_WRITABLE);
    }
  }

  Path outboxFolder() {
    String[] set = paths.get(OUTBOX.toLowerCase(Locale.ROOT));
    return set != null ? folderOf(set[1]) : storeFolder.resolve(DEFAULT_OUTBOX_FOLDER);
  }

  private Outbox outbox() {
    return new Outbox(outboxFolder());
  }

  Object getUniqueId() {
    if (uniqueId == null) {
      uniqueId = ids.next();
    }
    return uniqueId;
  }

  Object getNextUniqueId() {
    uniqueId = ids.next();
    return uniqueId;
  }

  Object isSignatureRequired() {
    boolean claimUnsigned = claim != null && claimStage == Stage.EDITING;
    boolean contentUnsigned = !content.isEmpty() && contentStage == Stage.EDITING;
    return claimUnsigned || contentUnsigned ? null : Result.NO_SIGNATURE_REQUIRED;
  }

  // ---- Claims ----

  private void requireClaimSlotFree() {
    if (claim != null && (claimStage == Stage.EDITING || claimStage == Stage.AUTHORISED)) {
      throw new ClientException(Result.CLAIM_IN_PROGRESS);
    }
  }

  private void startClaim(BusinessObject newClaim) {
    claim = newClaim;
    claimStage = Stage.EDITING;
    claimTransmissionId = null;
  }

  private BusinessObject anyClaim() {
    if (claim == null) {
      throw new ClientException(Result.NO_CLAIM);
    }
    return claim;
  }

  private BusinessObject claimOf(ObjectType type) {
    if (claim == null || claim.type() != type) {
      throw new ClientException(
          type == ObjectType.PC_CLAIM ? Result.NO_PC_CLAIM : Result.NO_DB_CLAIM);
    }
    return claim;
  }

  /** The claim, checked to be still changeable; the caller marks it edited once changed. */
  private BusinessObject editable(BusinessObject c) {
    if (claimStage == Stage.SENT || claimStage == Stage.ACCEPTED) {
      throw new ClientException(Result.CLAIM_ALREADY_SUBMITTED);
    }
    return c;
  }

  /** A change drops an earlier authorisation: the claim must be authorised again. */
  private Object claimEdited() {
    claimStage = Stage.EDITING;
    return null;
  }

  Object createPCClaim(String claimType) {
    requireClaimSlotFree();
    String canonical = PC_CLAIM_TYPES.get(claimType.toLowerCase(Locale.ROOT));
    if (canonical == null) {
      throw new ClientException(Result.CLAIM_TYPE_UNKNOWN);
    }
    BusinessObject c = new BusinessObject(ObjectType.PC_CLAIM, "1");
    c.setClientElement(ObjectType.CLAIM_TYPE, canonical);
    startClaim(c);
    return null;
  }

  Object createDBClaim() {
    requireClaimSlotFree();
    startClaim(new BusinessObject(ObjectType.DB_CLAIM, "1"));
    return null;
  }

  Object addPCClaim(String text) {
    return addClaim(text, ObjectType.PC_CLAIM);
  }

  Object addDBClaim(String text) {
    return addClaim(text, ObjectType.DB_CLAIM);
  }

  private Object addClaim(String text, ObjectType type) {
    requireClaimSlotFree();
    List<BusinessObject> roots = ContentText.parse(
        bodyOf(text, Result.CLAIM_TEXT_INVALID), false, Result.CLAIM_TEXT_INVALID);
    if (roots.size() != 1 || roots.get(0).type() != type) {
      throw new ClientException(Result.CLAIM_TEXT_INVALID);
    }
    BusinessObject c = roots.get(0);
    if (type == ObjectType.PC_CLAIM
        && !PC_CLAIM_TYPES.containsValue(c.element(ObjectType.CLAIM_TYPE))) {
      throw new ClientException(Result.CLAIM_TYPE_UNKNOWN);
    }
    requireUniqueServiceIds(c);
    startClaim(c);
    return null;
  }

  Object cancelPCClaim() {
    claimOf(ObjectType.PC_CLAIM);
    claim = null;
    return null;
  }

  Object cancelDBClaim() {
    claimOf(ObjectType.DB_CLAIM);
    claim = null;
    return null;
  }

  Object clearClaim() {
    claim = null;
    claimStage = null;
    return null;
  }

  Object getPCClaim() {
    return ContentText.render(List.of(claimOf(ObjectType.PC_CLAIM)));
  }

  Object getDBClaim() {
    return ContentText.render(List.of(claimOf(ObjectType.DB_CLAIM)));
  }

  Object setPCClaimElement(String name, String value) {
    editable(claimOf(ObjectType.PC_CLAIM)).setElement(name, value);
    return claimEdited();
  }

  Object setDBClaimElement(String name, String value) {
    editable(claimOf(ObjectType.DB_CLAIM)).setElement(name, value);
    return claimEdited();
  }

  Object clearPCClaimElement(String name) {
    editable(claimOf(ObjectType.PC_CLAIM)).clearElement(name);
    return claimEdited();
  }

  Object getPCClaimElement(String name) {
    return claimOf(ObjectType.PC_CLAIM).readElement(name);
  }

  Object getDBClaimElement(String name) {
    return claimOf(ObjectType.DB_CLAIM).readElement(name);
  }

  Object setPCClaimCondition(String condition) {
    editable(claimOf(ObjectType.PC_CLAIM)).setCondition(condition);
    return claimEdited();
  }

  Object authorisePCClaim(String passphrase) {
    return authoriseClaim(claimOf(ObjectType.PC_CLAIM), passphrase);
  }

  Object authoriseDBClaim(String passphrase) {
    return authoriseClaim(claimOf(ObjectType.DB_CLAIM), passphrase);
  }

  /** Checks and signs the claim; answers the size of the signed claim in bytes. */
  private Object authoriseClaim(BusinessObject c, String passphrase) {
    editable(c);
    String signature = signClaims(List.of(c), passphrase);
    claimStage = Stage.AUTHORISED;
    claimSignature = signature;
    return Integer.toString(
        new Envelope(ContentText.render(List.of(c))).header("Signature", signature).size());
  }

  /** Clears earlier results, checks completeness and signs; answers the signature. */
  private static String signClaims(List<BusinessObject> claims, String passphrase) {
    Signer.checkPassphrase(passphrase);
    for (BusinessObject c : claims) {
      c.clearClientElements();
      c.checkComplete();
    }
    return Signer.sign(ContentText.render(claims), passphrase);
  }

  Object submitPCClaim(String passphrase) {
    BusinessObject c = editable(claimOf(ObjectType.PC_CLAIM));
    String signature = signClaims(List.of(c), passphrase);
    String type = c.element(ObjectType.CLAIM_TYPE).equals("PCStoredClaim") ? "PCS" : "PCI";
    claimTransmissionId = ids.next();
    send(claimTransmissionId, type, List.of(c), List.of(signature), null);
    claimStage = Stage.SENT;
    return null;
  }

  Object acceptPCClaim(String passphrase) {
    BusinessObject c = claimOf(ObjectType.PC_CLAIM);
    Signer.checkPassphrase(passphrase);
    if (claimStage != Stage.SENT) {
      throw new ClientException(Result.CLAIM_NOT_SUBMITTED);
    }
    writeAcceptance(claimTransmissionId, List.of(c), passphrase);
    claimStage = Stage.ACCEPTED;
    return null;
  }

  Object includeDBClaim() {
    Transmission t = currentTransmission();
    BusinessObject c = claimOf(ObjectType.DB_CLAIM);
    if (claimStage != Stage.AUTHORISED) {
      throw new ClientException(Result.CLAIM_NOT_AUTHORISED);
    }
    addToTransmission(t, c);
    t.signatures.add(claimSignature);
    claim = null;
    claimStage = null;
    return null;
  }

  // ---- Vouchers and services of the current claim ----

  private BusinessObject voucher(String seq) {
    BusinessObject v = anyClaim().child(ObjectType.VOUCHER, seq);
    if (v == null) {
      throw new ClientException(Result.VOUCHER_UNKNOWN);
    }
    return v;
  }

  private BusinessObject service(String serviceId) {
    BusinessObject s = anyClaim().findService(serviceId);
    if (s == null) {
      throw new ClientException(Result.SERVICE_UNKNOWN);
    }
    return s;
  }

  Object createPCVoucher(String seq) {
    return createVoucher(editable(claimOf(ObjectType.PC_CLAIM)), seq);
  }

  Object createDBVoucher(String seq) {
    return createVoucher(editable(claimOf(ObjectType.DB_CLAIM)), seq);
  }

  private Object createVoucher(BusinessObject c, String seq) {
    ClientException.check(ObjectType.VOUCHER.checkId(seq));
    c.addChild(new BusinessObject(ObjectType.VOUCHER, seq));
    return claimEdited();
  }

  Object cancelVoucher(String seq) {
    BusinessObject v = voucher(seq);
    editable(claim).removeChild(v);
    return claimEdited();
  }

  Object setVoucherCondition(String seq, String condition) {
    BusinessObject v = voucher(seq);
    editable(claim);
    v.setCondition(condition);
    return claimEdited();
  }

  Object setVoucherElement(String seq, String name, String value) {
    BusinessObject v = voucher(seq);
    editable(claim);
    v.setElement(name, value);
    return claimEdited();
  }

  Object clearVoucherElement(String seq, String name) {
    BusinessObject v = voucher(seq);
    editable(claim);
    v.clearElement(name);
    return claimEdited();
  }

  Object getVoucherElement(String seq, String name) {
    return voucher(seq).readElement(name);
  }

  Object createService(String seq, String serviceId) {
    BusinessObject v = voucher(seq);
    editable(claim);
    ClientException.check(ObjectType.SERVICE.checkId(serviceId));
    if (claim.findService(serviceId) != null) {
      throw new ClientException(Result.SERVICE_EXISTS);
    }
    v.addChild(new BusinessObject(ObjectType.SERVICE, serviceId));
    return claimEdited();
  }

  Object cancelService(String serviceId) {
    BusinessObject s = service(serviceId);
    editable(claim);
    s.parent().removeChild(s);
    return claimEdited();
  }

  Object setServiceCondition(String serviceId, String condition) {
    BusinessObject s = service(serviceId);
    editable(claim);
    s.setCondition(condition);
    return claimEdited();
  }

  Object setServiceElement(String serviceId, String name, String value) {
    BusinessObject s = service(serviceId);
    editable(claim);
    s.setElement(name, value);
    return claimEdited();
  }

  Object clearServiceElement(String serviceId, String name) {
    BusinessObject s = service(serviceId);
    editable(claim);
    s.clearElement(name);
    return claimEdited();
  }

  Object getServiceElement(String serviceId, String name) {
    return service(serviceId).readElement(name);
  }

  private static void requireUniqueServiceIds(BusinessObject root) {
    Set<String> seen = new HashSet<>();
    for (BusinessObject s : root.services()) {
      if (!seen.add(s.id())) {
        throw new ClientException(Result.SERVICE_EXISTS);
      }
    }
  }

  // ---- Transmissions ----

  private Transmission currentTransmission() {
    if (transmission == null) {
      throw new ClientException(Result.NO_TRANSMISSION);
    }
    return transmission;
  }

  private static String transmissionType(String type) {
    String upper = type.toUpperCase(Locale.ROOT);
    if (!TRANSMISSION_TYPES.contains(upper)) {
      throw new ClientException(Result.TRANSMISSION_TYPE_UNKNOWN);
    }
    return upper;
  }

  Object createTransmission(String type) {
    if (transmission != null) {
      throw new ClientException(Result.TRANSMISSION_IN_PROGRESS);
    }
    String checkedType = transmissionType(type);
    transmission = new Transmission(ids.next(), checkedType);
    return null;
  }

  /** Adds a claim, renumbering it when a claim of its type and id is already included. */
  private static void addToTransmission(Transmission t, BusinessObject root) {
    int n = 1;
    while (taken(t.claims, root)) {
      root.renumber(Integer.toString(n++));
    }
    t.claims.add(root);
  }

  private static boolean taken(List<BusinessObject> roots, BusinessObject candidate) {
    for (BusinessObject r : roots) {
      if (r.type() == candidate.type() && r.id().equals(candidate.id())) {
        return true;
      }
    }
    return false;
  }

  Object cancelTransmission() {
    currentTransmission();
    transmission = null;
    return null;
  }

  Object setTransmissionElement(String name, String value) {
    currentTransmission().elements.setElement(name, value);
    return null;
  }

  Object getTransmissionElement(String name) {
    Transmission t = currentTransmission();
    String canonical = ObjectType.TRANSMISSION.canonicalElement(name);
    if (canonical == null) {
      throw new ClientException(Result.ELEMENT_UNKNOWN);
    }
    if (canonical.equals("TransmissionId")) {
      return t.id;
    }
    if (canonical.equals("TransmissionType")) {
      return t.type;
    }
    if (canonical.equals("Status")) {
      return "OPEN";
    }
    if (canonical.equals("ClaimCount")) {
      return Integer.toString(t.claims.size());
    }
    return t.elements.readElement(canonical);
  }

  Object sendTransmission() {
    Transmission t = currentTransmission();
    if (t.claims.isEmpty()) {
      throw new ClientException(Result.TRANSMISSION_EMPTY);
    }
    send(t.id, t.type, t.claims, t.signatures, t.elements);
    transmission = null;
    return null;
  }

  /**
   * Assesses the claims and writes them as one transmission into the outbox. Answers whether a
   * claim was referred for manual assessment.
   */
  private boolean send(String transmissionId, String type, List<BusinessObject> claims,
      List<String> signatures, BusinessObject transmissionElements) {
    boolean offline = elements.element("Offline").equals("Y");
    boolean referred = false;
    for (BusinessObject c : claims) {
      if (assess(c, offline)) {
        referred = true;
      }
    }
    LocalDateTime now = LocalDateTime.now();
    Envelope envelope = new Envelope(ContentText.render(claims))
                            .header("TransmissionId", transmissionId)
                            .header("TransmissionType", type)
                            .header("Mode", mode())
                            .header("SentDate", now.format(DATE))
                            .header("SentTime", now.format(TIME))
                            .header("Status", offline ? "QUEUED" : "SENT")
                            .header("LocationId", locationId())
                            .header("PmsProduct", elements.element("PmsProduct"))
                            .header("PmsVersion", elements.element("PmsVersion"));
    String recipient = elements.element("RECIPIENT");
    if (transmissionElements != null) {
      for (Map.Entry<String, String> e : transmissionElements.elements().entrySet()) {
        envelope.header(e.getKey(), e.getValue());
      }
      if (!transmissionElements.element("Recipient").isEmpty()) {
        recipient = transmissionElements.element("Recipient");
      }
    }
    envelope.header("Recipient", recipient).header("Signatures", String.join(",", signatures));
    try {
      outbox().write(transmissionId, envelope);
    } catch (ClientException e) {
      for (BusinessObject c : claims) {
        c.clearClientElements(); // not sent: no id, status or benefit
      }
      throw e;
    }
    return referred;
  }

  /** Gives a claim its id, status and benefits; answers whether it was referred. */
  private boolean assess(BusinessObject c, boolean offline) {
    c.setClientElement(ObjectType.CLAIM_ID, ids.next());
    boolean referred = false;
    for (BusinessObject s : c.services()) {
      if (Long.parseLong(s.element("ChargeAmount")) > REFERRAL_LIMIT_CENTS) {
        referred = true;
      }
    }
    String status = offline ? "QUEUED" : referred ? "REFERRED" : "ASSESSED";
    c.setClientElement(ObjectType.STATUS, status);
    long total = 0;
    for (BusinessObject s : c.services()) {
      long benefit = status.equals("ASSESSED")
          ? Long.parseLong(s.element("ChargeAmount")) * BENEFIT_PERCENT / 100
          : 0;
      total += benefit;
      s.setClientElement(ObjectType.BENEFIT_AMOUNT, Long.toString(benefit));
    }
    c.setClientElement(ObjectType.BENEFIT_AMOUNT, Long.toString(total));
    return referred && !offline;
  }

  private void writeAcceptance(String refersTo, List<BusinessObject> claims, String passphrase) {
    List<String> claimIds = new ArrayList<>();
    for (BusinessObject c : claims) {
      claimIds.add(c.element(ObjectType.CLAIM_ID));
    }
    String joined = String.join(",", claimIds);
    String acceptanceId = ids.next();
    LocalDateTime now = LocalDateTime.now();
    Envelope envelope = new Envelope("")
                            .header("TransmissionId", acceptanceId)
                            .header("TransmissionType", ACCEPTANCE_TYPE)
                            .header("Mode", mode())
                            .header("SentDate", now.format(DATE))
                            .header("SentTime", now.format(TIME))
                            .header("Status", "SENT")
                            .header("Refers", refersTo)
                            .header("ClaimIds", joined)
                            .header("Signatures", Signer.sign(joined, passphrase));
    outbox().write(acceptanceId, envelope);
    for (BusinessObject c : claims) {
      c.setClientElement(ObjectType.STATUS, "ACCEPTED");
    }
  }

  private String mode() {
    String mode = elements.element("TransmissionType");
    return mode.isEmpty() ? "P" : mode;
  }

  private String locationId() {
    String fromElement = elements.element("LocationId");
    if (!fromElement.isEmpty()) {
      return fromElement;
    }
    String[] fromPath = paths.get("locationid");
    return fromPath == null ? "" : fromPath[1];
  }

  // ---- Content and business objects ----

  private void clearContent() {
    content.clear();
    contentStage = null;
    contentSignature = null;
    contentTransmissionId = null;
  }

  private Object contentEdited() {
    contentStage = content.isEmpty() ? null : Stage.EDITING;
    return null;
  }

  private List<BusinessObject> requireContent() {
    if (content.isEmpty()) {
      throw new ClientException(Result.NO_CONTENT);
    }
    return content;
  }

  /** The object at a path of the content, or OBJECT_PATH_UNKNOWN. */
  private BusinessObject find(String path) {
    String[] segments = path.split(String.valueOf(BusinessObject.PATH_SEPARATOR), -1);
    BusinessObject current = null;
    for (String segment : segments) {
      BusinessObject next = null;
      List<BusinessObject> candidates = current == null ? content : current.children();
      for (BusinessObject candidate : candidates) {
        if (candidate.segment().equalsIgnoreCase(segment)
            && candidate.id().equals(segment.substring(segment.indexOf(':') + 1))) {
          next = candidate;
          break;
        }
      }
      if (next == null) {
        throw new ClientException(Result.OBJECT_PATH_UNKNOWN);
      }
      current = next;
    }
    return current;
  }

  private static BusinessObject rootOf(BusinessObject object) {
    BusinessObject root = object;
    while (root.parent() != null) {
      root = root.parent();
    }
    return root;
  }

  Object createBusinessObject(String typeName, String parentPath, String objectId) {
    ObjectType type = ObjectType.forBusinessObjectName(typeName);
    if (type == null || type == ObjectType.PC_CLAIM || type == ObjectType.DB_CLAIM) {
      throw new ClientException(Result.OBJECT_TYPE_UNKNOWN);
    }
    BusinessObject parent = parentPath.isEmpty() ? null : find(parentPath);
    if (!type.allowedUnder(parent == null ? null : parent.type())) {
      throw new ClientException(Result.OBJECT_PARENT_INVALID);
    }
    String newId = objectId.isEmpty() ? freeId(type, parent) : objectId;
    ClientException.check(type.checkId(newId));
    BusinessObject object = new BusinessObject(type, newId);
    if (parent == null) {
      for (BusinessObject root : content) {
        if (root.type() == type && root.id().equals(newId)) {
          throw new ClientException(Result.OBJECT_EXISTS);
        }
      }
      content.add(object);
    } else {
      if (type == ObjectType.SERVICE && rootOf(parent).findService(newId) != null) {
        throw new ClientException(Result.SERVICE_EXISTS);
      }
      parent.addChild(object);
    }
    contentEdited();
    return object.path();
  }

  /** The first free id of that kind: 1, 2, ... for claims, 01 ... for vouchers, S001 ... */
  private String freeId(ObjectType type, BusinessObject parent) {
    for (int n = 1; n < 10000; n++) {
      String candidate = type == ObjectType.VOUCHER ? String.format("%02d", n)
          : type == ObjectType.SERVICE              ? String.format("S%03d", n)
                                                    : Integer.toString(n);
      boolean taken;
      if (parent == null) {
        taken = content.stream().anyMatch(r -> r.type() == type && r.id().equals(candidate));
      } else if (type == ObjectType.SERVICE) {
        taken = rootOf(parent).findService(candidate) != null;
      } else {
        taken = parent.child(type, candidate) != null;
      }
      if (!taken) {
        return candidate;
      }
    }
    throw new ClientException(Result.OBJECT_ID_INVALID);
  }

  Object cancelBusinessObject(String path) {
    BusinessObject object = find(path);
    if (object.parent() == null) {
      content.remove(object);
    } else {
      object.parent().removeChild(object);
    }
    return contentEdited();
  }

  Object setBusinessObjectElement(String path, String name, String value) {
    find(path).setElement(name, value);
    return contentEdited();
  }

  Object getBusinessObjectElement(String path, String name) {
    return find(path).readElement(name);
  }

  Object resetBusinessObjectElement(String path, String name) {
    find(path).clearElement(name);
    return contentEdited();
  }

  Object setBusinessObjectCondition(String path, String condition) {
    find(path).setCondition(condition);
    return contentEdited();
  }

  Object getBusinessObjectCondition(String path, String condition) {
    return find(path).hasCondition(condition) ? "Y" : "N";
  }

  Object listBusinessObject(String parentPath, String typeFilter) {
    ObjectType filter = null;
    if (!typeFilter.isEmpty()) {
      filter = ObjectType.forBusinessObjectName(typeFilter);
      if (filter == null) {
        throw new ClientException(Result.OBJECT_TYPE_UNKNOWN);
      }
    }
    List<BusinessObject> candidates = parentPath.isEmpty() ? content : find(parentPath).children();
    List<String> found = new ArrayList<>();
    for (BusinessObject object : candidates) {
      if (filter == null || object.type() == filter) {
        found.add(object.path());
      }
    }
    return found;
  }

  Object authoriseContent(String passphrase) {
    contentSignature = signClaims(requireContent(), passphrase);
    contentStage = Stage.AUTHORISED;
    return Integer.toString(signedContent().size());
  }

  private Envelope signedContent() {
    return new Envelope(ContentText.render(content)).header("Signature", contentSignature);
  }

  Object sendContent(String type, String passphrase) {
    String checkedType = transmissionType(type);
    List<BusinessObject> claims = requireContent();
    String signature = signClaims(claims, passphrase);
    String digest = Signer.digest(ContentText.render(claims));
    boolean duplicate = sentContentDigests.contains(digest);
    contentTransmissionId = ids.next();
    boolean referred = send(contentTransmissionId, checkedType, claims, List.of(signature), null);
    sentContentDigests.add(digest);
    contentSignature = signature;
    contentStage = Stage.SENT;
    if (elements.element("Offline").equals("Y")) {
      return Result.CONTENT_QUEUED;
    }
    if (duplicate) {
      return Result.CONTENT_SENT_DUPLICATE;
    }
    return referred ? Result.CONTENT_SENT_REFERRED : null;
  }

  Object acceptContent(String passphrase) {
    Signer.checkPassphrase(passphrase);
    if (content.isEmpty() || contentStage != Stage.SENT) {
      throw new ClientException(Result.CONTENT_NOT_SENT);
    }
    writeAcceptance(contentTransmissionId, content, passphrase);
    contentStage = Stage.ACCEPTED;
    return null;
  }

  Object includeContent() {
    Transmission t = currentTransmission();
    requireContent();
    if (contentStage != Stage.AUTHORISED) {
      throw new ClientException(Result.CONTENT_NOT_AUTHORISED);
    }
    for (BusinessObject root : content) {
      addToTransmission(t, root);
    }
    t.signatures.add(contentSignature);
    clearContent();
    return null;
  }

  Object getContent() {
    return ContentText.render(requireContent());
  }

  Object unloadContent() {
    requireContent();
    if (contentStage == Stage.EDITING) {
      throw new ClientException(Result.CONTENT_NOT_AUTHORISED);
    }
    return signedContent().render();
  }

  Object addContent(String text) {
    appendContent(ContentText.parse(bodyOf(text, Result.CONTENT_TEXT_INVALID), false,
                      Result.CONTENT_TEXT_INVALID),
        false);
    return null;
  }

  Object loadContent(String folder, String fileName, String mode) {
    boolean replace;
    if (mode.equalsIgnoreCase("REPLACE")) {
      replace = true;
    } else if (mode.equalsIgnoreCase("APPEND")) {
      replace = false;
    } else {
      throw new ClientException(Result.LOAD_MODE_INVALID);
    }
    if (fileName.isEmpty() || fileName.equals(".") || fileName.equals("..")
        || fileName.indexOf('/') >= 0 || fileName.indexOf('\\') >= 0
        || fileName.indexOf('\0') >= 0) {
      throw new ClientException(Result.FILE_NAME_INVALID);
    }
    Path file = loadFolder(folder).resolve(fileName);
    String text;
    try {
      text = Files.readString(file, StandardCharsets.UTF_8);
    } catch (IOException | RuntimeException e) {
      throw new ClientException(Result.FILE_NOT_READABLE);
    }
    appendContent(ContentText.parse(bodyOf(text, Result.CONTENT_TEXT_INVALID), false,
                      Result.CONTENT_TEXT_INVALID),
        replace);
    return null;
  }

  /** A folder named by a path type set with setPathName, or a folder path, or the store. */
  private Path loadFolder(String folder) {
    if (folder.isEmpty()) {
      return storeFolder;
    }
    if (PATH_TYPE.matcher(folder).matches()) {
      String key = folder.toLowerCase(Locale.ROOT);
      if (key.equals(OUTBOX.toLowerCase(Locale.ROOT))) {
        return outboxFolder();
      }
      String[] set = paths.get(key);
      if (set != null) {
        return folderOf(set[1]);
      }
    }
    return folderOf(folder);
  }

  /** Adds claim trees read from text to the content (after emptying it when replacing). */
  private void appendContent(List<BusinessObject> roots, boolean replace) {
    List<BusinessObject> existing = replace ? List.of() : content;
    for (BusinessObject root : roots) {
      if (root.type() == ObjectType.PC_CLAIM || root.type() == ObjectType.DB_CLAIM) {
        throw new ClientException(Result.CONTENT_TEXT_INVALID);
      }
      requireUniqueServiceIds(root);
      for (BusinessObject other : existing) {
        if (other.type() == root.type() && other.id().equals(root.id())) {
          throw new ClientException(Result.OBJECT_EXISTS);
        }
      }
    }
    if (replace) {
      clearContent();
    }
    content.addAll(roots);
    contentEdited();
  }

  /** The content text inside a signed message, or the text itself. */
  private static String bodyOf(String text, Result invalid) {
    return Envelope.looksLikeEnvelope(text) ? Envelope.parse(text, invalid).body() : text;
  }

  // ---- Reports ----

  private Report currentReport() {
    if (report == null) {
      throw new ClientException(Result.NO_REPORT);
    }
    return report;
  }

  Object createReport(String name, String criteria) {
    report = Report.create(name, criteria, outbox().readAll());
    return null;
  }

  Object getReportElement(String name) {
    return currentReport().element(name);
  }

  Object getNextReportClaim() {
    currentReport().nextClaim();
    return null;
  }

  Object getNextReportService() {
    currentReport().nextService();
    return null;
  }

  Object getNextReportRow() {
    currentReport().nextRow();
    return null;
  }

  Object getNextReport() {
    currentReport().nextReport();
    return null;
  }

  Object clearReport() {
    report = null;
    return null;
  }

  Object resetReport() {
    currentReport().reset();
    return null;
  }

  Object isReportAvailable() {
    return report != null && report.hasRows() ? null : Result.REPORT_NOT_AVAILABLE;
  }

  Object unloadReport() {
    return currentReport().render();
  }
}
