package vor.claimsim;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * One object of a claim tree (a claim, a voucher or a service), or the element holder of the
 * session or of a transmission. It owns its elements, its conditions and its children; a child
 * knows its parent. Its path is "Type:Id" segments joined by "/", for example
 * "InteractivePatientClaim:1/Voucher:01/Service:C001". Not locked: its session serialises use.
 */
final class BusinessObject {
  static final char PATH_SEPARATOR = '/';
  static final char ID_SEPARATOR = ':';

  private final ObjectType type;
  private String id;
  private BusinessObject parent;
  private final Map<String, String> elements = new LinkedHashMap<>();
  private final Set<String> conditions = new LinkedHashSet<>();
  private final List<BusinessObject> children = new ArrayList<>();

  BusinessObject(ObjectType type, String id) {
    this.type = type;
    this.id = id;
  }

  ObjectType type() {
    return type;
  }

  String id() {
    return id;
  }

  /** Gives a root object a new id (to keep ids distinct when trees are put together). */
  void renumber(String newId) {
    if (parent != null) {
      throw new IllegalStateException("only roots are renumbered");
    }
    id = newId;
  }

  BusinessObject parent() {
    return parent;
  }

  String segment() {
    return type.externalName() + ID_SEPARATOR + id;
  }

  String path() {
    return parent == null ? segment() : parent.path() + PATH_SEPARATOR + segment();
  }

  List<BusinessObject> children() {
    return Collections.unmodifiableList(children);
  }

  /** Adds a child; fails with OBJECT_EXISTS (or the kind's own code) when the id is taken. */
  void addChild(BusinessObject child) {
    if (child(child.type, child.id) != null) {
      throw new ClientException(
          child.type == ObjectType.VOUCHER ? Result.VOUCHER_EXISTS : Result.OBJECT_EXISTS);
    }
    child.parent = this;
    children.add(child);
  }

  void removeChild(BusinessObject child) {
    children.remove(child);
    child.parent = null;
  }

  /** The direct child of that kind and id, or null. */
  BusinessObject child(ObjectType childType, String childId) {
    for (BusinessObject c : children) {
      if (c.type == childType && c.id.equals(childId)) {
        return c;
      }
    }
    return null;
  }

  /** Every service below this object, in tree order. */
  List<BusinessObject> services() {
    List<BusinessObject> found = new ArrayList<>();
    collect(ObjectType.SERVICE, found);
    return found;
  }

  private void collect(ObjectType wanted, List<BusinessObject> found) {
    for (BusinessObject c : children) {
      if (c.type == wanted) {
        found.add(c);
      }
      c.collect(wanted, found);
    }
  }

  /** The service of that id anywhere below this object, or null. */
  BusinessObject findService(String serviceId) {
    for (BusinessObject s : services()) {
      if (s.id.equals(serviceId)) {
        return s;
      }
    }
    return null;
  }

  /** Fails with SERVICE_EXISTS when two services below this object share an id. */
  void checkUniqueServiceIds() {
    Set<String> seen = new HashSet<>();
    for (BusinessObject s : services()) {
      if (!seen.add(s.id)) {
        throw new ClientException(Result.SERVICE_EXISTS);
      }
    }
  }

  /**
   * Sets an element from outside input: the name must be one of the kind's settable elements
   * and the value must pass its rule. An empty value clears the element.
   */
  void setElement(String name, String value) {
    String canonical = type.canonicalElement(name);
    if (canonical == null) {
      throw new ClientException(Result.ELEMENT_UNKNOWN);
    }
    ElementRule rule = type.rule(canonical);
    if (rule == null) {
      throw new ClientException(Result.ELEMENT_READ_ONLY);
    }
    if (value.isEmpty()) {
      elements.remove(canonical);
      return;
    }
    ClientException.check(rule.check(value));
    elements.put(canonical, rule.normalise(value));
  }

  /** Sets an element the client itself keeps (no rule check). */
  void setClientElement(String canonicalName, String value) {
    elements.put(canonicalName, value);
  }

  /** Clears an element from outside input; the name must be settable. */
  void clearElement(String name) {
    setElement(name, "");
  }

  /**
   * Reads an element for a caller: unknown names and write-only elements fail; a known element
   * that is not set reads as an empty text.
   */
  String readElement(String name) {
    String canonical = type.canonicalElement(name);
    if (canonical == null) {
      throw new ClientException(Result.ELEMENT_UNKNOWN);
    }
    if (type.isWriteOnly(canonical)) {
      throw new ClientException(Result.ELEMENT_WRITE_ONLY);
    }
    return elements.getOrDefault(canonical, "");
  }

  /** The stored value of an element (canonical name), or an empty text. */
  String element(String canonicalName) {
    return elements.getOrDefault(canonicalName, "");
  }

  Map<String, String> elements() {
    return Collections.unmodifiableMap(elements);
  }

  void setCondition(String name) {
    String canonical = type.canonicalCondition(name);
    if (canonical == null) {
      throw new ClientException(Result.CONDITION_UNKNOWN);
    }
    conditions.add(canonical);
  }

  boolean hasCondition(String name) {
    String canonical = type.canonicalCondition(name);
    if (canonical == null) {
      throw new ClientException(Result.CONDITION_UNKNOWN);
    }
    return conditions.contains(canonical);
  }

  Set<String> conditions() {
    return Collections.unmodifiableSet(conditions);
  }

  /** Removes the elements the client sets (id, status, benefits) here and below. */
  void clearClientElements() {
    for (Iterator<String> names = elements.keySet().iterator(); names.hasNext();) {
      String name = names.next();
      if (type.isReadOnly(name) && !name.equals(ObjectType.CLAIM_TYPE)) names.remove();
    }
    for (BusinessObject c : children) {
      c.clearClientElements();
    }
  }

  /**
   * Checks that a claim can be authorised: at least one voucher, every voucher with a date of
   * service and at least one service, every service with an item number and a charge, and the
   * claim with its date of lodgement.
   */
  void checkComplete() {
    if (element("DateOfLodgement").isEmpty()) {
      throw new ClientException(Result.REQUIRED_ELEMENT_MISSING);
    }
    boolean anyVoucher = false;
    for (BusinessObject voucher : children) {
      if (voucher.type != ObjectType.VOUCHER) {
        continue;
      }
      anyVoucher = true;
      if (voucher.children.isEmpty()) {
        throw new ClientException(Result.VOUCHER_WITHOUT_SERVICE);
      }
      if (voucher.element("DateOfService").isEmpty()) {
        throw new ClientException(Result.REQUIRED_ELEMENT_MISSING);
      }
      for (BusinessObject service : voucher.children) {
        if (service.element("ItemNum").isEmpty() || service.element("ChargeAmount").isEmpty()) {
          throw new ClientException(Result.REQUIRED_ELEMENT_MISSING);
        }
      }
    }
    if (!anyVoucher) {
      throw new ClientException(Result.CLAIM_WITHOUT_VOUCHER);
    }
  }
}
