package vor.claimsim;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * Authorises claims, and sends them: the simulated agency's assessment, then one transmission
 * file in the session's outbox. Acceptances of assessments travel the same way. Belongs to one
 * session and reads its elements, paths and id counter; used under the session's lock.
 */
final class Courier {
  static final String ACCEPTANCE_TYPE = "ACCEPTANCE";
  /** Charges above this many cents send a claim to manual assessment. */
  static final long REFERRAL_LIMIT_CENTS = 100000;
  /** Share of the charge paid as benefit, in percent. */
  static final long BENEFIT_PERCENT = 85;

  private static final Set<String> TRANSMISSION_TYPES = Set.of("PCI", "PCS", "DBC", "GEN");

  private final Session session;

  Courier(Session session) {
    this.session = session;
  }

  /** A new unique id from the store's counter. */
  String nextId() {
    return session.ids().next();
  }

  /** The transmission type in upper case; fails with 9243 for an unknown one. */
  static String checkTransmissionType(String type) {
    String upper = type.toUpperCase(Locale.ROOT);
    if (!TRANSMISSION_TYPES.contains(upper)) {
      throw new ClientException(Result.TRANSMISSION_TYPE_UNKNOWN);
    }
    return upper;
  }

  /**
   * Clears earlier results, checks every claim is complete and signs them together; answers the
   * signature. The pass phrase is used for this signature only.
   */
  static String authorise(List<BusinessObject> claims, String passphrase) {
    Signer.checkPassphrase(passphrase);
    for (BusinessObject c : claims) {
      c.clearClientElements();
      c.checkComplete();
    }
    return Signer.sign(ContentText.render(claims), passphrase);
  }

  boolean offline() {
    return session.elements().element("Offline").equals("Y");
  }

  /**
   * Assesses the claims and writes them as one transmission into the outbox. Answers whether a
   * claim was referred for manual assessment. When the file cannot be written the claims keep
   * no id, status or benefit and FOLDER_NOT_WRITABLE is thrown.
   */
  boolean send(String transmissionId, String type, List<BusinessObject> claims,
      List<String> signatures, BusinessObject transmissionElements) {
    boolean offline = offline();
    boolean referred = false;
    for (BusinessObject c : claims) {
      c.setClientElement(ObjectType.CLAIM_ID, nextId());
      if (assess(c, offline)) {
        referred = true;
      }
    }
    BusinessObject elements = session.elements();
    Envelope envelope = stamped(new Envelope(ContentText.render(claims)), transmissionId, type)
                            .header("Status", offline ? "QUEUED" : "SENT")
                            .header("LocationId", session.locationId())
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
    ClaimsAnswer answer = new ClaimsAnswer(envelope, claims, offline, referred);
    try {
      post(transmissionId, envelope, answer);
    } catch (ClientException e) {
      for (BusinessObject c : claims) {
        c.clearClientElements();
      }
      throw e;
    }
    return answer.referred;
  }

  /**
   * The practice's record of sent claims when the agency answered: the claims with the status
   * and benefits of the agency's assessment, under the headers that were sent.
   */
  private static final class ClaimsAnswer implements AgencyAnswer {
    private final Envelope sent;
    private final List<BusinessObject> claims;
    private final boolean offline;
    /** Whether a claim was referred: the client's own assessment until the agency answers. */
    boolean referred;

    ClaimsAnswer(Envelope sent, List<BusinessObject> claims, boolean offline, boolean referred) {
      this.sent = sent;
      this.claims = claims;
      this.offline = offline;
      this.referred = referred;
    }

    @Override
    public Envelope record(Envelope received) {
      referred = takeAssessment(received, claims, offline);
      Envelope record = new Envelope(ContentText.render(claims));
      for (Map.Entry<String, String> header : sent.headers().entrySet()) {
        record.header(header.getKey(), header.getValue());
      }
      return record;
    }
  }

  /**
   * The acceptance as sent, once the agency's decoded copy names the same claims and the same
   * transmission.
   */
  private static final class AcceptanceAnswer implements AgencyAnswer {
    private final Envelope sent;
    private final String claimIds;
    private final String refersTo;

    AcceptanceAnswer(Envelope sent, String claimIds, String refersTo) {
      this.sent = sent;
      this.claimIds = claimIds;
      this.refersTo = refersTo;
    }

    @Override
    public Envelope record(Envelope received) {
      if (!received.header("ClaimIds").equals(claimIds)
          || !received.header("Refers").equals(refersTo)) {
        throw new ClientException(Result.AGENCY_REFUSED);
      }
      return sent;
    }
  }

  /**
   * The agency's answer to a transmission, computed from the claims it decoded: each is assessed
   * from its decoded services and its status and benefits replace the client's own. Answers
   * whether a claim was referred; 9037 when the decoded transmission does not hold exactly the
   * claims, vouchers and services that were sent.
   */
  private static boolean takeAssessment(
      Envelope received, List<BusinessObject> claims, boolean offline) {
    List<BusinessObject> decoded;
    try {
      decoded = ContentText.parse(received.body(), true, Result.AGENCY_REFUSED);
    } catch (ClientException e) {  // an element the agency's rules refuse
      throw new ClientException(Result.AGENCY_REFUSED);
    }
    if (decoded.size() != claims.size()) throw new ClientException(Result.AGENCY_REFUSED);
    boolean referred = false;
    for (int i = 0; i < claims.size(); ++i) {
      BusinessObject sent = claims.get(i);
      BusinessObject answer = decoded.get(i);
      List<BusinessObject> sentServices = sent.services();
      List<BusinessObject> answerServices = answer.services();
      if (!answer.path().equals(sent.path())
          || !answer.element(ObjectType.CLAIM_ID).equals(sent.element(ObjectType.CLAIM_ID))
          || answerServices.size() != sentServices.size()) {
        throw new ClientException(Result.AGENCY_REFUSED);
      }
      for (int k = 0; k < sentServices.size(); ++k) {
        if (!answerServices.get(k).path().equals(sentServices.get(k).path())) {
          throw new ClientException(Result.AGENCY_REFUSED);
        }
      }
      try {
        if (assess(answer, offline)) referred = true;
      } catch (NumberFormatException e) {  // a service without a charge
        throw new ClientException(Result.AGENCY_REFUSED);
      }
      for (String name : List.of(ObjectType.STATUS, ObjectType.BENEFIT_AMOUNT)) {
        sent.setClientElement(name, answer.element(name));
      }
      for (int k = 0; k < sentServices.size(); ++k) {
        sentServices.get(k).setClientElement(
            ObjectType.BENEFIT_AMOUNT, answerServices.get(k).element(ObjectType.BENEFIT_AMOUNT));
      }
    }
    return referred;
  }

  /** Writes the acceptance of sent claims and marks them ACCEPTED. */
  void accept(String refersTo, List<BusinessObject> claims, String passphrase) {
    List<String> claimIds = new ArrayList<>();
    for (BusinessObject c : claims) {
      claimIds.add(c.element(ObjectType.CLAIM_ID));
    }
    String joined = String.join(",", claimIds);
    String acceptanceId = nextId();
    Envelope envelope = stamped(new Envelope(""), acceptanceId, ACCEPTANCE_TYPE)
                            .header("Status", "SENT")
                            .header("Refers", refersTo)
                            .header("ClaimIds", joined)
                            .header("Signatures", Signer.sign(joined, passphrase));
    post(acceptanceId, envelope, new AcceptanceAnswer(envelope, joined, refersTo));
    for (BusinessObject c : claims) {
      c.setClientElement(ObjectType.STATUS, "ACCEPTED");
    }
  }

  /** Turns the transmission the agency decoded into the practice's record of it. */
  private interface AgencyAnswer {
    Envelope record(Envelope received);
  }

  /**
   * Writes a transmission into the outbox: with a crypto store, first the S/MIME message the
   * agency receives ("<id>.eml", signed and enveloped), then the practice's own record
   * ("<id>.txn", read by reports). Either both are written or neither. When the agency's check
   * is configured, the sealed message is first opened and verified by it (AgencyCheck) and the
   * record is what {@code answer} makes of the decoded transmission; a refusal writes nothing.
   */
  private void post(String transmissionId, Envelope envelope, AgencyAnswer answer) {
    CryptoStore crypto = session.cryptoStore();
    Outbox outbox = session.outbox();
    if (crypto == null) {
      outbox.write(transmissionId, envelope);
      return;
    }
    byte[] message = crypto.seal("Lodgeline transmission " + transmissionId, envelope.render());
    Envelope record = envelope;
    AgencyCheck agency = AgencyCheck.configured();
    if (agency != null) {
      Envelope received = Envelope.parse(agency.receive(message), Result.AGENCY_REFUSED);
      if (!received.header("TransmissionId").equals(transmissionId)) {
        throw new ClientException(Result.AGENCY_REFUSED);
      }
      record = answer.record(received);
    }
    outbox.writeMessage(transmissionId, message);
    try {
      outbox.write(transmissionId, record);
    } catch (ClientException e) {
      outbox.discardMessage(transmissionId);
      throw e;
    }
  }

  private Envelope stamped(Envelope envelope, String transmissionId, String type) {
    String mode = session.elements().element("TransmissionType");
    LocalClock now = LocalClock.now();
    return envelope.header("TransmissionId", transmissionId)
        .header("TransmissionType", type)
        .header("Mode", mode.isEmpty() ? "P" : mode)
        .header("SentDate", now.date())
        .header("SentTime", now.time());
  }

  /** Gives a claim its status and benefits from its services; answers whether it was referred. */
  private static boolean assess(BusinessObject c, boolean offline) {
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
}
