package vor.claimsim;

import java.util.ArrayList;
import java.util.List;

/**
 * The transmission being put together: its id and type, its elements, and the authorised DB
 * claims and content included in it, with their signatures. Sending writes it as one file.
 */
final class TransmissionArea {
  private final Courier courier;
  private String id;
  private String type;
  private BusinessObject elements;
  private final List<BusinessObject> claims = new ArrayList<>();
  private final List<String> signatures = new ArrayList<>();

  TransmissionArea(Courier courier) {
    this.courier = courier;
  }

  void clear() {
    id = null;
    type = null;
    elements = null;
    claims.clear();
    signatures.clear();
  }

  boolean hasUnsentWork() {
    return id != null && !claims.isEmpty();
  }

  /** Fails with NO_TRANSMISSION when none is open. */
  void requireOpen() {
    if (id == null) {
      throw new ClientException(Result.NO_TRANSMISSION);
    }
  }

  Object create(String transmissionType) {
    if (id != null) {
      throw new ClientException(Result.TRANSMISSION_IN_PROGRESS);
    }
    String checked = Courier.checkTransmissionType(transmissionType);
    id = courier.nextId();
    type = checked;
    elements = new BusinessObject(ObjectType.TRANSMISSION, "");
    return null;
  }

  Object cancel() {
    requireOpen();
    clear();
    return null;
  }

  Object setElement(String name, String value) {
    requireOpen();
    elements.setElement(name, value);
    return null;
  }

  Object element(String name) {
    requireOpen();
    String canonical = ObjectType.TRANSMISSION.canonicalElement(name);
    if (canonical == null) {
      throw new ClientException(Result.ELEMENT_UNKNOWN);
    }
    if (canonical.equals("TransmissionId")) {
      return id;
    }
    if (canonical.equals("TransmissionType")) {
      return type;
    }
    if (canonical.equals("Status")) {
      return "OPEN";
    }
    if (canonical.equals("ClaimCount")) {
      return Integer.toString(claims.size());
    }
    return elements.readElement(canonical);
  }

  /** Includes signed claims, renumbering one whose type and id is already included. */
  void include(List<BusinessObject> signedClaims, String signature) {
    requireOpen();
    for (BusinessObject root : signedClaims) {
      int n = 1;
      while (taken(root)) {
        root.renumber(Integer.toString(n++));
      }
      claims.add(root);
    }
    signatures.add(signature);
  }

  private boolean taken(BusinessObject candidate) {
    for (BusinessObject r : claims) {
      if (r.type() == candidate.type() && r.id().equals(candidate.id())) {
        return true;
      }
    }
    return false;
  }

  Object send() {
    requireOpen();
    if (claims.isEmpty()) {
      throw new ClientException(Result.TRANSMISSION_EMPTY);
    }
    courier.send(id, type, claims, signatures, elements);
    clear();
    return null;
  }
}
