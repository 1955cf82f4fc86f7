package vor.claimsim;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * The kinds of object the client keeps elements for: the session, a transmission, the claims,
 * vouchers and services. Each kind knows its element names and their rules, its condition
 * names, the elements that only the client sets, the kinds it may be created under, and the
 * form of its id. Element and condition names are matched without regard to case and stored
 * under the spelling of this table.
 */
enum ObjectType {
  SESSION("Session", Kind.OTHER),
  TRANSMISSION("Transmission", Kind.OTHER),
  PC_CLAIM("PCClaim", Kind.PATIENT_CLAIM),
  DB_CLAIM("DBClaim", Kind.DB_CLAIM),
  INTERACTIVE_PATIENT_CLAIM("InteractivePatientClaim", Kind.PATIENT_CLAIM),
  STORED_PATIENT_CLAIM("StoredPatientClaim", Kind.PATIENT_CLAIM),
  BULK_BILL_CLAIM("BulkBillClaim", Kind.DB_CLAIM),
  VOUCHER("Voucher", Kind.VOUCHER),
  SERVICE("Service", Kind.SERVICE);

  private enum Kind { OTHER, PATIENT_CLAIM, DB_CLAIM, VOUCHER, SERVICE }

  /** Elements the client sets on a claim when it is sent or accepted. */
  static final String CLAIM_ID = "ClaimId";
  static final String STATUS = "Status";
  static final String BENEFIT_AMOUNT = "BenefitAmount";
  static final String CLAIM_TYPE = "ClaimType";

  private final String externalName;
  private final Kind kind;
  private final Map<String, String> canonicalElement = new LinkedHashMap<>();
  private final Map<String, ElementRule> rules = new LinkedHashMap<>();
  private final Map<String, String> canonicalCondition = new LinkedHashMap<>();
  private final Map<String, String> readOnly = new LinkedHashMap<>();
  private final Map<String, String> writeOnly = new LinkedHashMap<>();

  ObjectType(String externalName, Kind kind) {
    this.externalName = externalName;
    this.kind = kind;
  }

  static {
    for (ObjectType type : values()) {
      type.define();
    }
  }

  private void define() {
    if (kind == Kind.PATIENT_CLAIM) {
      claimElements();
      element("PatientSanvarCardNum", ElementRule.CARD_NUMBER);
      element("PatientReferenceNum", ElementRule.REFERENCE_NUMBER);
      element("PatientFirstName", ElementRule.PERSON_NAME);
      element("PatientFamilyName", ElementRule.PERSON_NAME);
      element("PatientDateOfBirth", ElementRule.DATE);
      element("AccountPaidInd", ElementRule.INDICATOR);
      conditions("ClaimSubmissionAuthorised", "AccountPaid", "PatientConsent");
    }
    if (kind == Kind.DB_CLAIM) {
      claimElements();
      conditions("ClaimSubmissionAuthorised");
    }
    if (kind == Kind.VOUCHER) {
      element("DateOfService", ElementRule.DATE);
      element("TimeOfService", ElementRule.TIME);
      element("ReferringProviderNum", ElementRule.PROVIDER_NUMBER);
      element("ReferralDateIssued", ElementRule.DATE);
      element("ReferralPeriodTypeCode", ElementRule.codes("S", "L", "N"));
      element("PatientSanvarCardNum", ElementRule.CARD_NUMBER);
      element("PatientReferenceNum", ElementRule.REFERENCE_NUMBER);
      element("PatientFirstName", ElementRule.PERSON_NAME);
      element("PatientFamilyName", ElementRule.PERSON_NAME);
      element("PatientDateOfBirth", ElementRule.DATE);
      conditions("InHospital", "ReferralOverride");
    }
    if (kind == Kind.SERVICE) {
      element("ItemNum", ElementRule.ITEM_NUMBER);
      element("ChargeAmount", ElementRule.AMOUNT);
      element("TimeDuration", ElementRule.number(1, 999));
      element("NumberOfPatientsSeen", ElementRule.number(1, 99));
      element("ServiceText", ElementRule.text(50));
      element("EquipmentId", ElementRule.shaped(TextShape.EQUIPMENT_ID, 5, Result.CODE_INVALID));
      readOnly(BENEFIT_AMOUNT);
      conditions("DuplicateServiceOverride", "MultipleProcedureOverride", "AfterCare");
    }
    if (kind == Kind.OTHER) {
      if (externalName.equals("Session")) {
        element("LocationId", ElementRule.text(8));
        element("PmsProduct", ElementRule.text(40));
        element("PmsVersion", ElementRule.text(60));
        element("TransmissionType", ElementRule.codes("T", "P"));
        element("RECIPIENT", ElementRule.text(80));
        element("SERVER", ElementRule.text(200));
        element("ProxyHost", ElementRule.text(200));
        element("ProxyPort", ElementRule.number(1, 65535));
        element("AuthProxyUserId", ElementRule.text(80));
        element("AuthProxyPasswd", ElementRule.text(200));
        writeOnly("AuthProxyPasswd");
        element("Offline", ElementRule.INDICATOR);
      } else {
        element("Recipient", ElementRule.text(80));
        element("Comment", ElementRule.text(80));
        element("ContactName", ElementRule.text(40));
        readOnly("TransmissionId");
        readOnly("TransmissionType");
        readOnly("Status");
        readOnly("ClaimCount");
      }
    }
  }

  private void claimElements() {
    element("DateOfLodgement", ElementRule.DATE);
    element("TimeOfLodgement", ElementRule.TIME);
    element("ServicingProviderNum", ElementRule.PROVIDER_NUMBER);
    element("PayeeProviderNum", ElementRule.PROVIDER_NUMBER);
    element("LocationId", ElementRule.text(8));
    element("AccountReferenceId", ElementRule.text(20));
    element("ClaimSubmissionAuthorised", ElementRule.INDICATOR);
    readOnly(CLAIM_TYPE);
    readOnly(CLAIM_ID);
    readOnly(STATUS);
    readOnly(BENEFIT_AMOUNT);
  }

  private void element(String name, ElementRule rule) {
    canonicalElement.put(name.toLowerCase(Locale.ROOT), name);
    rules.put(name, rule);
  }

  private void readOnly(String name) {
    canonicalElement.put(name.toLowerCase(Locale.ROOT), name);
    readOnly.put(name, name);
  }

  private void writeOnly(String name) {
    writeOnly.put(name, name);
  }

  private void conditions(String... names) {
    for (String name : names) {
      canonicalCondition.put(name.toLowerCase(Locale.ROOT), name);
    }
  }

  String externalName() {
    return externalName;
  }

  /** The table's spelling of an element name, or null when this kind has no such element. */
  String canonicalElement(String name) {
    return canonicalElement.get(name.toLowerCase(Locale.ROOT));
  }

  /** The table's spelling of a condition name, or null when this kind has no such condition. */
  String canonicalCondition(String name) {
    return canonicalCondition.get(name.toLowerCase(Locale.ROOT));
  }

  /** The rule of a settable element (canonical name), or null for a client-set element. */
  ElementRule rule(String canonicalName) {
    return rules.get(canonicalName);
  }

  boolean isReadOnly(String canonicalName) {
    return readOnly.containsKey(canonicalName);
  }

  boolean isWriteOnly(String canonicalName) {
    return writeOnly.containsKey(canonicalName);
  }

  /** The settable element names in table order. */
  Set<String> settableElements() {
    return Collections.unmodifiableSet(rules.keySet());
  }

  boolean isClaim() {
    return kind == Kind.PATIENT_CLAIM || kind == Kind.DB_CLAIM;
  }

  boolean isPatientClaim() {
    return kind == Kind.PATIENT_CLAIM;
  }

  /** Kinds that form the roots of content and claims (claims only). */
  boolean isRoot() {
    return isClaim();
  }

  /** Whether an object of this kind may be created under a parent of the given kind. */
  boolean allowedUnder(ObjectType parent) {
    if (kind == Kind.VOUCHER) {
      return parent != null && parent.isClaim();
    }
    if (kind == Kind.SERVICE) {
      return parent == VOUCHER;
    }
    return isClaim() && parent == null;
  }

  /** OK when the id is valid for this kind, else the code that says why not. */
  Result checkId(String id) {
    if (kind == Kind.VOUCHER) {
      return TextShape.VOUCHER_ID.matches(id) ? Result.OK : Result.VOUCHER_NUMBER_INVALID;
    }
    if (kind == Kind.SERVICE) {
      return TextShape.SERVICE_ID.matches(id) ? Result.OK : Result.SERVICE_ID_INVALID;
    }
    return TextShape.ROOT_ID.matches(id) ? Result.OK : Result.OBJECT_ID_INVALID;
  }

  /** The kind a business-object type name (any case) names, or null. */
  static ObjectType forBusinessObjectName(String name) {
    for (ObjectType type : values()) {
      if (type.kind != Kind.OTHER && type.externalName.equalsIgnoreCase(name)) {
        return type;
      }
    }
    return null;
  }
}
