package vor.claimsim;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The session's current claim (version 1 calls): one PC or DB claim with its vouchers and
 * services, how far it has come, and its signature once authorised. A change withdraws an
 * authorisation; a submitted claim cannot be changed; a new claim may replace one that was sent.
 */
final class ClaimArea {
  private static final Map<String, String> PC_CLAIM_TYPES = new LinkedHashMap<>();

  static {
    for (String type : List.of("PCStoredClaim", "PCInteractiveClaim", "PCInteractiveTestClaim")) {
      PC_CLAIM_TYPES.put(type.toLowerCase(Locale.ROOT), type);
    }
  }

  /** An authorised claim taken out of the area, with its signature. */
  record Signed(BusinessObject claim, String signature) {}

  private final Courier courier;
  private BusinessObject claim;
  private Stage stage;
  private String signature;
  private String transmissionId;

  ClaimArea(Courier courier) {
    this.courier = courier;
  }

  void clear() {
    claim = null;
    stage = null;
    signature = null;
    transmissionId = null;
  }

  /** Drops the current claim of either kind. */
  Object clearAll() {
    clear();
    return null;
  }

  boolean needsSignature() {
    return claim != null && stage == Stage.EDITING;
  }

  boolean hasUnsentWork() {
    return claim != null && stage == Stage.AUTHORISED;
  }

  private void requireFree() {
    if (claim != null && (stage == Stage.EDITING || stage == Stage.AUTHORISED)) {
      throw new ClientException(Result.CLAIM_IN_PROGRESS);
    }
  }

  private void start(BusinessObject newClaim) {
    clear();
    claim = newClaim;
    stage = Stage.EDITING;
  }

  private BusinessObject any() {
    if (claim == null) {
      throw new ClientException(Result.NO_CLAIM);
    }
    return claim;
  }

  private BusinessObject of(ObjectType type) {
    if (claim == null || claim.type() != type) {
      throw new ClientException(
          type == ObjectType.PC_CLAIM ? Result.NO_PC_CLAIM : Result.NO_DB_CLAIM);
    }
    return claim;
  }

  /** The object, checked to be still changeable; the caller marks the claim edited after. */
  private <T> T editable(T object) {
    if (stage == Stage.SENT || stage == Stage.ACCEPTED) {
      throw new ClientException(Result.CLAIM_ALREADY_SUBMITTED);
    }
    return object;
  }

  private Object edited() {
    stage = Stage.EDITING;
    return null;
  }

  // ---- The claim ----

  Object createPC(String claimType) {
    requireFree();
    String canonical = PC_CLAIM_TYPES.get(claimType.toLowerCase(Locale.ROOT));
    if (canonical == null) {
      throw new ClientException(Result.CLAIM_TYPE_UNKNOWN);
    }
    BusinessObject c = new BusinessObject(ObjectType.PC_CLAIM, "1");
    c.setClientElement(ObjectType.CLAIM_TYPE, canonical);
    start(c);
    return null;
  }

  Object createDB() {
    requireFree();
    start(new BusinessObject(ObjectType.DB_CLAIM, "1"));
    return null;
  }

  /** Makes the current claim from the text getPCClaim / getDBClaim answer. */
  Object add(ObjectType type, String text) {
    requireFree();
    List<BusinessObject> roots = ContentText.parse(
        Envelope.bodyOf(text, Result.CLAIM_TEXT_INVALID), false, Result.CLAIM_TEXT_INVALID);
    if (roots.size() != 1 || roots.get(0).type() != type) {
      throw new ClientException(Result.CLAIM_TEXT_INVALID);
    }
    BusinessObject c = roots.get(0);
    if (type == ObjectType.PC_CLAIM
        && !PC_CLAIM_TYPES.containsValue(c.element(ObjectType.CLAIM_TYPE))) {
      throw new ClientException(Result.CLAIM_TYPE_UNKNOWN);
    }
    c.checkUniqueServiceIds();
    start(c);
    return null;
  }

  Object cancel(ObjectType type) {
    of(type);
    clear();
    return null;
  }

  Object text(ObjectType type) {
    return ContentText.render(List.of(of(type)));
  }

  /** Applies a change to the claim of that kind, if it may still change. */
  Object edit(ObjectType type, Change change, String first, String second) {
    change.apply(editable(of(type)), first, second);
    return edited();
  }

  Object element(ObjectType type, String name) {
    return of(type).readElement(name);
  }

  /** Checks and signs the claim; answers the size of the signed claim in bytes. */
  Object authorise(ObjectType type, String passphrase) {
    BusinessObject c = editable(of(type));
    signature = Courier.authorise(List.of(c), passphrase);
    stage = Stage.AUTHORISED;
    return Integer.toString(
        new Envelope(ContentText.render(List.of(c))).header("Signature", signature).size());
  }

  /** Checks, signs and sends the PC claim as a transmission of its own. */
  Object submitPC(String passphrase) {
    BusinessObject c = editable(of(ObjectType.PC_CLAIM));
    String submitted = Courier.authorise(List.of(c), passphrase);
    String type = c.element(ObjectType.CLAIM_TYPE).equals("PCStoredClaim") ? "PCS" : "PCI";
    String id = courier.nextId();
    courier.send(id, type, List.of(c), List.of(submitted), null);
    signature = submitted;
    transmissionId = id;
    stage = Stage.SENT;
    return null;
  }

  Object acceptPC(String passphrase) {
    BusinessObject c = of(ObjectType.PC_CLAIM);
    Signer.checkPassphrase(passphrase);
    if (stage != Stage.SENT) {
      throw new ClientException(Result.CLAIM_NOT_SUBMITTED);
    }
    courier.accept(transmissionId, List.of(c), passphrase);
    stage = Stage.ACCEPTED;
    return null;
  }

  /** Takes the authorised DB claim out of the area (for a transmission). */
  Signed takeAuthorisedDB() {
    BusinessObject c = of(ObjectType.DB_CLAIM);
    if (stage != Stage.AUTHORISED) {
      throw new ClientException(Result.CLAIM_NOT_AUTHORISED);
    }
    Signed taken = new Signed(c, signature);
    clear();
    return taken;
  }

  // ---- Vouchers and services of the claim ----

  private BusinessObject voucher(String seq) {
    BusinessObject v = any().child(ObjectType.VOUCHER, seq);
    if (v == null) {
      throw new ClientException(Result.VOUCHER_UNKNOWN);
    }
    return v;
  }

  private BusinessObject service(String serviceId) {
    BusinessObject s = any().findService(serviceId);
    if (s == null) {
      throw new ClientException(Result.SERVICE_UNKNOWN);
    }
    return s;
  }

  Object createVoucher(ObjectType type, String seq) {
    BusinessObject c = editable(of(type));
    ClientException.check(ObjectType.VOUCHER.checkId(seq));
    c.addChild(new BusinessObject(ObjectType.VOUCHER, seq));
    return edited();
  }

  Object cancelVoucher(String seq) {
    BusinessObject v = editable(voucher(seq));
    claim.removeChild(v);
    return edited();
  }

  /** Applies a change to a voucher of the claim, if the claim may still change. */
  Object editVoucher(String seq, Change change, String first, String second) {
    change.apply(editable(voucher(seq)), first, second);
    return edited();
  }

  Object voucherElement(String seq, String name) {
    return voucher(seq).readElement(name);
  }

  Object createService(String seq, String serviceId) {
    BusinessObject v = editable(voucher(seq));
    ClientException.check(ObjectType.SERVICE.checkId(serviceId));
    if (claim.findService(serviceId) != null) {
      throw new ClientException(Result.SERVICE_EXISTS);
    }
    v.addChild(new BusinessObject(ObjectType.SERVICE, serviceId));
    return edited();
  }

  Object cancelService(String serviceId) {
    BusinessObject s = editable(service(serviceId));
    s.parent().removeChild(s);
    return edited();
  }

  /** Applies a change to a service of the claim, if the claim may still change. */
  Object editService(String serviceId, Change change, String first, String second) {
    change.apply(editable(service(serviceId)), first, second);
    return edited();
  }

  Object serviceElement(String serviceId, String name) {
    return service(serviceId).readElement(name);
  }
}
