package vor.claimsim;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * A report over the transmissions in the outbox, with a cursor. Each row is one service of one
 * sent claim; the rows of a claim follow each other, and so do the claims of a transmission.
 * The cursor starts before the first row. Moving past the end answers a "no more" code and
 * leaves the cursor where it was.
 *
 * <p>ProcessingReport lists every sent claim with its status; PaymentReport lists the claims
 * that were assessed for payment (status ASSESSED or ACCEPTED).
 */
final class Report {
  static final String PROCESSING = "ProcessingReport";
  static final String PAYMENT = "PaymentReport";

  /** The element names of a row, in column order. */
  static final List<String> ELEMENTS = List.of("TransmissionId", "TransmissionType", "SentDate",
      "SentTime", "Mode", "TransmissionStatus", "ClaimId", "ClaimType", "DateOfLodgement",
      "LocationId", "ServicingProviderNum", "PatientSanvarCardNum", "PatientFamilyName",
      "PatientFirstName", "ClaimStatus", "ClaimBenefit", "VoucherSeqNum", "DateOfService",
      "ServiceId", "ItemNum", "ChargeAmount", "BenefitAmount");

  private static final Map<String, String> CANONICAL = new LinkedHashMap<>();

  static {
    for (String name : ELEMENTS) {
      CANONICAL.put(name.toLowerCase(Locale.ROOT), name);
    }
  }

  private final String name;
  private final List<Map<String, String>> rows;
  private int cursor = -1;

  private Report(String name, List<Map<String, String>> rows) {
    this.name = name;
    this.rows = rows;
  }

  /**
   * Builds a report. The criteria are "Element=Value" pairs separated by ';' (an empty text
   * selects everything); a row is kept when every named element equals its value exactly.
   */
  static Report create(String reportName, String criteria, List<Envelope> transmissions) {
    String name;
    if (reportName.equalsIgnoreCase(PROCESSING)) {
      name = PROCESSING;
    } else if (reportName.equalsIgnoreCase(PAYMENT)) {
      name = PAYMENT;
    } else {
      throw new ClientException(Result.REPORT_NAME_UNKNOWN);
    }
    Map<String, String> selection = parseCriteria(criteria);
    Set<String> accepted = new HashSet<>();
    for (Envelope t : transmissions) {
      if (t.header("TransmissionType").equals(Courier.ACCEPTANCE_TYPE)) {
        for (String id : t.header("ClaimIds").split(",")) {
          accepted.add(id);
        }
      }
    }
    List<Map<String, String>> rows = new ArrayList<>();
    for (Envelope t : transmissions) {
      if (t.header("TransmissionType").equals(Courier.ACCEPTANCE_TYPE)) {
        continue;
      }
      List<BusinessObject> claims;
      try {
        claims = ContentText.parse(t.body(), true, Result.CONTENT_TEXT_INVALID);
      } catch (ClientException e) {
        continue;
      }
      for (BusinessObject claim : claims) {
        addClaimRows(t, claim, accepted, rows);
      }
    }
    rows.removeIf(row
        -> !matches(row, selection)
            || (name.equals(PAYMENT) && !row.get("ClaimStatus").equals("ASSESSED")
                && !row.get("ClaimStatus").equals("ACCEPTED")));
    return new Report(name, rows);
  }

  private static void addClaimRows(
      Envelope t, BusinessObject claim, Set<String> accepted, List<Map<String, String>> rows) {
    String claimId = claim.element(ObjectType.CLAIM_ID);
    String status = accepted.contains(claimId) ? "ACCEPTED" : claim.element(ObjectType.STATUS);
    for (BusinessObject voucher : claim.children()) {
      for (BusinessObject service : voucher.children()) {
        Map<String, String> row = new LinkedHashMap<>();
        row.put("TransmissionId", t.header("TransmissionId"));
        row.put("TransmissionType", t.header("TransmissionType"));
        row.put("SentDate", t.header("SentDate"));
        row.put("SentTime", t.header("SentTime"));
        row.put("Mode", t.header("Mode"));
        row.put("TransmissionStatus", t.header("Status"));
        row.put("ClaimId", claimId);
        String claimType = claim.element(ObjectType.CLAIM_TYPE);
        row.put("ClaimType", claimType.isEmpty() ? claim.type().externalName() : claimType);
        row.put("DateOfLodgement", claim.element("DateOfLodgement"));
        row.put("LocationId",
            claim.element("LocationId").isEmpty() ? t.header("LocationId")
                                                  : claim.element("LocationId"));
        row.put("ServicingProviderNum", claim.element("ServicingProviderNum"));
        for (String patient :
            List.of("PatientSanvarCardNum", "PatientFamilyName", "PatientFirstName")) {
          String own = voucher.element(patient);
          row.put(patient, own.isEmpty() ? claim.element(patient) : own);
        }
        row.put("ClaimStatus", status);
        row.put("ClaimBenefit", claim.element(ObjectType.BENEFIT_AMOUNT));
        row.put("VoucherSeqNum", voucher.id());
        row.put("DateOfService", voucher.element("DateOfService"));
        row.put("ServiceId", service.id());
        row.put("ItemNum", service.element("ItemNum"));
        row.put("ChargeAmount", service.element("ChargeAmount"));
        row.put("BenefitAmount", service.element(ObjectType.BENEFIT_AMOUNT));
        rows.add(row);
      }
    }
  }

  private static Map<String, String> parseCriteria(String criteria) {
    Map<String, String> selection = new LinkedHashMap<>();
    for (String pair : criteria.split(";")) {
      if (pair.isBlank()) {
        continue;
      }
      int equals = pair.indexOf('=');
      String element = equals > 0
          ? CANONICAL.get(pair.substring(0, equals).trim().toLowerCase(Locale.ROOT))
          : null;
      if (element == null) {
        throw new ClientException(Result.SELECTION_INVALID);
      }
      selection.put(element, pair.substring(equals + 1).trim());
    }
    return selection;
  }

  private static boolean matches(Map<String, String> row, Map<String, String> selection) {
    for (Map.Entry<String, String> e : selection.entrySet()) {
      if (!row.get(e.getKey()).equals(e.getValue())) {
        return false;
      }
    }
    return true;
  }

  String name() {
    return name;
  }

  boolean hasRows() {
    return !rows.isEmpty();
  }

  int rowCount() {
    return rows.size();
  }

  void reset() {
    cursor = -1;
  }

  void nextRow() {
    if (cursor + 1 >= rows.size()) {
      throw new ClientException(Result.NO_MORE_ROWS);
    }
    cursor++;
  }

  /** Moves to the first row of the next claim. */
  void nextClaim() {
    cursor = nextGroupStart("ClaimId", Result.NO_MORE_CLAIMS);
  }

  /** Moves to the first row of the next transmission. */
  void nextReport() {
    cursor = nextGroupStart("TransmissionId", Result.NO_MORE_REPORTS);
  }

  /** Moves to the next service of the current claim. */
  void nextService() {
    if (cursor < 0) {
      throw new ClientException(Result.NO_REPORT_ROW);
    }
    if (cursor + 1 >= rows.size() || !sameGroup(cursor, cursor + 1, "ClaimId")) {
      throw new ClientException(Result.NO_MORE_SERVICES);
    }
    cursor++;
  }

  private int nextGroupStart(String key, Result none) {
    int i = cursor + 1;
    while (cursor >= 0 && i < rows.size() && sameGroup(cursor, i, key)) {
      i++;
    }
    if (i >= rows.size()) {
      throw new ClientException(none);
    }
    return i;
  }

  private boolean sameGroup(int a, int b, String key) {
    return rows.get(a).get(key).equals(rows.get(b).get(key))
        && rows.get(a).get("TransmissionId").equals(rows.get(b).get("TransmissionId"));
  }

  /** The value of an element of the current row; an empty value answers 9205. */
  String element(String elementName) {
    String canonical = CANONICAL.get(elementName.toLowerCase(Locale.ROOT));
    if (canonical == null) {
      throw new ClientException(Result.ELEMENT_UNKNOWN);
    }
    if (cursor < 0) {
      throw new ClientException(Result.NO_REPORT_ROW);
    }
    String value = rows.get(cursor).get(canonical);
    if (value.isEmpty()) {
      throw new ClientException(Result.REPORT_ELEMENT_EMPTY);
    }
    return value;
  }

  /**
   * The whole report as comma-separated text: a header line of element names, then one line
   * per row; values holding a comma, a quote or a line break are quoted with doubled quotes.
   */
  String render() {
    StringBuilder out = new StringBuilder();
    out.append(String.join(",", ELEMENTS)).append('\n');
    for (Map<String, String> row : rows) {
      boolean first = true;
      for (String element : ELEMENTS) {
        if (!first) {
          out.append(',');
        }
        first = false;
        out.append(csv(row.get(element)));
      }
      out.append('\n');
    }
    return out.toString();
  }

  private static String csv(String value) {
    if (value.indexOf(',') < 0 && value.indexOf('"') < 0 && value.indexOf('\n') < 0
        && value.indexOf('\r') < 0) {
      return value;
    }
    return '"' + value.replace("\"", "\"\"") + '"';
  }
}
