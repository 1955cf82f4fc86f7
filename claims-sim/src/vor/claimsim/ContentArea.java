package vor.claimsim;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The session's content (version 2 calls): claim trees of business objects addressed by paths,
 * how far the content has come, its signature, and the digests of content already sent in this
 * session (to recognise content sent twice).
 */
final class ContentArea {
  /** Authorised content taken out of the area, with its signature. */
  record Signed(List<BusinessObject> claims, String signature) {}

  private final Courier courier;
  private final List<BusinessObject> roots = new ArrayList<>();
  private Stage stage;
  private String signature;
  private String transmissionId;
  private final Set<String> sentDigests = new HashSet<>();

  ContentArea(Courier courier) {
    this.courier = courier;
  }

  /** Empties the content; with forgetSent also what was sent in this session. */
  void clear(boolean forgetSent) {
    roots.clear();
    stage = null;
    signature = null;
    transmissionId = null;
    if (forgetSent) {
      sentDigests.clear();
    }
  }

  boolean needsSignature() {
    return !roots.isEmpty() && stage == Stage.EDITING;
  }

  boolean hasUnsentWork() {
    return !roots.isEmpty() && stage == Stage.AUTHORISED;
  }

  private Object edited() {
    stage = roots.isEmpty() ? null : Stage.EDITING;
    return null;
  }

  private List<BusinessObject> require() {
    if (roots.isEmpty()) {
      throw new ClientException(Result.NO_CONTENT);
    }
    return roots;
  }

  // ---- Business objects ----

  /** The object at a path, or OBJECT_PATH_UNKNOWN. */
  private BusinessObject find(String path) {
    BusinessObject current = null;
    for (String segment : path.split(String.valueOf(BusinessObject.PATH_SEPARATOR), -1)) {
      BusinessObject next = null;
      String id = segment.substring(segment.indexOf(BusinessObject.ID_SEPARATOR) + 1);
      for (BusinessObject candidate : current == null ? roots : current.children()) {
        if (candidate.segment().equalsIgnoreCase(segment) && candidate.id().equals(id)) {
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

  private boolean rootTaken(ObjectType type, String id) {
    for (BusinessObject r : roots) {
      if (r.type() == type && r.id().equals(id)) {
        return true;
      }
    }
    return false;
  }

  Object create(String typeName, String parentPath, String objectId) {
    ObjectType type = ObjectType.forBusinessObjectName(typeName);
    if (type == null || type == ObjectType.PC_CLAIM || type == ObjectType.DB_CLAIM) {
      throw new ClientException(Result.OBJECT_TYPE_UNKNOWN);
    }
    BusinessObject parent = parentPath.isEmpty() ? null : find(parentPath);
    if (!type.allowedUnder(parent == null ? null : parent.type())) {
      throw new ClientException(Result.OBJECT_PARENT_INVALID);
    }
    String id = objectId.isEmpty() ? freeId(type, parent) : objectId;
    ClientException.check(type.checkId(id));
    BusinessObject object = new BusinessObject(type, id);
    if (parent == null) {
      if (rootTaken(type, id)) {
        throw new ClientException(Result.OBJECT_EXISTS);
      }
      roots.add(object);
    } else {
      if (type == ObjectType.SERVICE && rootOf(parent).findService(id) != null) {
        throw new ClientException(Result.SERVICE_EXISTS);
      }
      parent.addChild(object);
    }
    edited();
    return object.path();
  }

  /** The first free id of that kind: 1, 2, ... for claims, 01 ... for vouchers, S001 ... */
  private String freeId(ObjectType type, BusinessObject parent) {
    for (int n = 1; n < 10000; n++) {
      String candidate = type == ObjectType.VOUCHER ? LocalClock.padded("", n, 2)
          : type == ObjectType.SERVICE              ? LocalClock.padded("S", n, 3)
                                                    : Integer.toString(n);
      boolean taken;
      if (parent == null) {
        taken = rootTaken(type, candidate);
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

  Object cancel(String path) {
    BusinessObject object = find(path);
    if (object.parent() == null) {
      roots.remove(object);
    } else {
      object.parent().removeChild(object);
    }
    return edited();
  }

  /** Applies a change to the object at a path. */
  Object edit(String path, Change change, String first, String second) {
    change.apply(find(path), first, second);
    return edited();
  }

  Object element(String path, String name) {
    return find(path).readElement(name);
  }

  Object condition(String path, String condition) {
    return find(path).hasCondition(condition) ? "Y" : "N";
  }

  Object list(String parentPath, String typeFilter) {
    ObjectType filter = null;
    if (!typeFilter.isEmpty()) {
      filter = ObjectType.forBusinessObjectName(typeFilter);
      if (filter == null) {
        throw new ClientException(Result.OBJECT_TYPE_UNKNOWN);
      }
    }
    List<String> found = new ArrayList<>();
    for (BusinessObject object : parentPath.isEmpty() ? roots : find(parentPath).children()) {
      if (filter == null || object.type() == filter) {
        found.add(object.path());
      }
    }
    return found;
  }

  // ---- The content as a whole ----

  Object authorise(String passphrase) {
    signature = Courier.authorise(require(), passphrase);
    stage = Stage.AUTHORISED;
    return Integer.toString(signed().size());
  }

  private Envelope signed() {
    return new Envelope(ContentText.render(roots)).header("Signature", signature);
  }

  /** Sends the content; answers 2004, 4002 or 4001 for a send that still went out. */
  Object send(String type, String passphrase) {
    String checkedType = Courier.checkTransmissionType(type);
    String sent = Courier.authorise(require(), passphrase);
    String digest = Signer.digest(ContentText.render(roots));
    boolean duplicate = sentDigests.contains(digest);
    String id = courier.nextId();
    boolean referred = courier.send(id, checkedType, roots, List.of(sent), null);
    sentDigests.add(digest);
    signature = sent;
    transmissionId = id;
    stage = Stage.SENT;
    if (courier.offline()) {
      return Result.CONTENT_QUEUED;
    }
    if (duplicate) {
      return Result.CONTENT_SENT_DUPLICATE;
    }
    return referred ? Result.CONTENT_SENT_REFERRED : null;
  }

  Object accept(String passphrase) {
    Signer.checkPassphrase(passphrase);
    if (roots.isEmpty() || stage != Stage.SENT) {
      throw new ClientException(Result.CONTENT_NOT_SENT);
    }
    courier.accept(transmissionId, roots, passphrase);
    stage = Stage.ACCEPTED;
    return null;
  }

  /** Takes the authorised content out of the area (for a transmission). */
  Signed takeAuthorised() {
    require();
    if (stage != Stage.AUTHORISED) {
      throw new ClientException(Result.CONTENT_NOT_AUTHORISED);
    }
    Signed taken = new Signed(new ArrayList<>(roots), signature);
    clear(false);
    return taken;
  }

  Object text() {
    return ContentText.render(require());
  }

  Object unload() {
    require();
    if (stage == Stage.EDITING) {
      throw new ClientException(Result.CONTENT_NOT_AUTHORISED);
    }
    return signed().render();
  }

  Object add(String text) {
    append(text, false);
    return null;
  }

  /** Reads a content file from a folder; the name must be a plain file name. */
  Object load(Path folder, String fileName, String mode) {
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
    String text;
    try {
      text = Files.readString(folder.resolve(fileName), StandardCharsets.UTF_8);
    } catch (IOException | RuntimeException e) {
      throw new ClientException(Result.FILE_NOT_READABLE);
    }
    append(text, replace);
    return null;
  }

  /** Adds the claim trees of a text (after emptying the content when replacing). */
  private void append(String text, boolean replace) {
    List<BusinessObject> added = ContentText.parse(
        Envelope.bodyOf(text, Result.CONTENT_TEXT_INVALID), false, Result.CONTENT_TEXT_INVALID);
    for (BusinessObject root : added) {
      if (root.type() == ObjectType.PC_CLAIM || root.type() == ObjectType.DB_CLAIM) {
        throw new ClientException(Result.CONTENT_TEXT_INVALID);
      }
      root.checkUniqueServiceIds();
      if (!replace && rootTaken(root.type(), root.id())) {
        throw new ClientException(Result.OBJECT_EXISTS);
      }
    }
    if (replace) {
      clear(false);
    }
    roots.addAll(added);
    edited();
  }
}
