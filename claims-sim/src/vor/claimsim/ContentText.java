package vor.claimsim;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The text form of claim trees, used by getPCClaim, getDBClaim, getContent, addContent,
 * loadContent and the outbox files. One line per fact, objects before their contents and parents
 * before children:
 *
 * <pre>
 * InteractivePatientClaim:1
 * InteractivePatientClaim:1#DateOfLodgement=12122026
 * InteractivePatientClaim:1?AccountPaid
 * InteractivePatientClaim:1/Voucher:01
 * </pre>
 *
 * Values escape backslash, line feed and carriage return as \\, \n and \r. Blank lines and lines
 * starting with ';' are ignored when reading.
 */
final class ContentText {
  private ContentText() {}

  static String render(List<BusinessObject> roots) {
    StringBuilder out = new StringBuilder();
    for (BusinessObject root : roots) {
      renderObject(root, out);
    }
    return out.toString();
  }

  private static void renderObject(BusinessObject object, StringBuilder out) {
    String path = object.path();
    out.append(path).append('\n');
    for (Map.Entry<String, String> e : object.elements().entrySet()) {
      out.append(path)
          .append('#')
          .append(e.getKey())
          .append('=')
          .append(escape(e.getValue()))
          .append('\n');
    }
    for (String condition : object.conditions()) {
      out.append(path).append('?').append(condition).append('\n');
    }
    for (BusinessObject child : object.children()) {
      renderObject(child, out);
    }
  }

  /**
   * Reads claim trees. With trusted set (the client's own files), the client-set elements are
   * kept; otherwise they are dropped and every other element passes its rule, whose code is
   * thrown on failure. A structural fault (unknown line, undeclared object, bad id or parent)
   * throws the given code.
   */
  static List<BusinessObject> parse(String text, boolean trusted, Result invalid) {
    List<BusinessObject> roots = new ArrayList<>();
    Map<String, BusinessObject> byPath = new HashMap<>();
    for (String raw : text.split("\n", -1)) {
      String line = raw.endsWith("\r") ? raw.substring(0, raw.length() - 1) : raw;
      if (line.isBlank() || line.startsWith(";")) {
        continue;
      }
      int hash = line.indexOf('#');
      int question = line.indexOf('?');
      if (hash > 0 && (question < 0 || hash < question)) {
        BusinessObject object = require(byPath, line.substring(0, hash), invalid);
        String assignment = line.substring(hash + 1);
        int equals = assignment.indexOf('=');
        if (equals <= 0) {
          throw new ClientException(invalid);
        }
        setElement(object, assignment.substring(0, equals),
            unescape(assignment.substring(equals + 1), invalid), trusted);
      } else if (question > 0) {
        BusinessObject object = require(byPath, line.substring(0, question), invalid);
        object.setCondition(line.substring(question + 1));
      } else {
        declare(line, roots, byPath, invalid);
      }
    }
    return roots;
  }

  private static void setElement(
      BusinessObject object, String name, String value, boolean trusted) {
    String canonical = object.type().canonicalElement(name);
    if (canonical != null && object.type().isReadOnly(canonical)) {
      if (trusted || canonical.equals(ObjectType.CLAIM_TYPE)) {
        object.setClientElement(canonical, value);
      }
      return;
    }
    object.setElement(name, value);
  }

  private static BusinessObject require(
      Map<String, BusinessObject> byPath, String path, Result invalid) {
    BusinessObject object = byPath.get(path);
    if (object == null) {
      throw new ClientException(invalid);
    }
    return object;
  }

  private static void declare(
      String path, List<BusinessObject> roots, Map<String, BusinessObject> byPath, Result invalid) {
    int slash = path.lastIndexOf(BusinessObject.PATH_SEPARATOR);
    BusinessObject parent = slash < 0 ? null : require(byPath, path.substring(0, slash), invalid);
    String segment = path.substring(slash + 1);
    int colon = segment.indexOf(BusinessObject.ID_SEPARATOR);
    if (colon <= 0 || byPath.containsKey(path)) {
      throw new ClientException(invalid);
    }
    ObjectType type = ObjectType.forBusinessObjectName(segment.substring(0, colon));
    String id = segment.substring(colon + 1);
    if (type == null || !type.allowedUnder(parent == null ? null : parent.type())
        || type.checkId(id) != Result.OK) {
      throw new ClientException(invalid);
    }
    BusinessObject object = new BusinessObject(type, id);
    if (parent == null) {
      roots.add(object);
    } else {
      parent.addChild(object);
    }
    byPath.put(object.path(), object);
  }

  static String escape(String value) {
    if (value.indexOf('\\') < 0 && value.indexOf('\n') < 0 && value.indexOf('\r') < 0) {
      return value;
    }
    return value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
  }

  static String unescape(String value, Result invalid) {
    if (value.indexOf('\\') < 0) {
      return value;
    }
    StringBuilder out = new StringBuilder(value.length());
    for (int i = 0; i < value.length(); i++) {
      char c = value.charAt(i);
      if (c != '\\') {
        out.append(c);
        continue;
      }
      if (++i >= value.length()) {
        throw new ClientException(invalid);
      }
      char escaped = value.charAt(i);
      if (escaped == '\\') {
        out.append('\\');
      } else if (escaped == 'n') {
        out.append('\n');
      } else if (escaped == 'r') {
        out.append('\r');
      } else {
        throw new ClientException(invalid);
      }
    }
    return out.toString();
  }
}
