package vor.claimsim;

import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * One claims session: its store folder, session elements and named paths, its unique id, and
 * its work areas: the current claim, the content, the transmission being put together and the
 * current report.
 *
 * <p>Operations answer their output (a String, a List of Strings, or null), or a Result for a
 * code that still means the work was done, and throw ClientException to fail. Not locked: the
 * dispatcher calls one session from one thread at a time.
 */
final class Session {
  static final String OUTBOX = "Outbox";
  static final String DEFAULT_OUTBOX_FOLDER = "outbox";

  private final int id;
  private final Path storeFolder;
  private final IdSequence ids;
  private final BusinessObject elements = new BusinessObject(ObjectType.SESSION, "");
  /** Path settings by lower-case type: the type as written and the value. */
  private final Map<String, String[]> paths = new LinkedHashMap<>();
  private final ClaimArea claims;
  private final ContentArea content;
  private final TransmissionArea transmission;
  private Report report;
  private String uniqueId;
  private boolean closed;
  private CryptoStore cryptoStore;

  /** The store's pass phrase as a salted digest (the phrase itself is never kept). */
  private final Signer.Fingerprint passphrase;

  Session(int id, Path storeFolder, String passphrase) {
    this.id = id;
    this.storeFolder = storeFolder;
    this.passphrase = Signer.Fingerprint.of(passphrase);
    this.ids = new IdSequence(storeFolder);
    Courier courier = new Courier(this);
    this.claims = new ClaimArea(courier);
    this.content = new ContentArea(courier);
    this.transmission = new TransmissionArea(courier);
  }

  int id() {
    return id;
  }

  /**
   * Fails unless {@code given} is the pass phrase the session was created with: 9003 when
   * empty, 9004 for a decryption fault text, 9014 for another phrase. Until the client opens
   * the practice's store itself, that phrase stands for the one that opens it.
   */
  void checkPassphrase(String given) {
    Signer.checkPassphrase(given);
    if (!passphrase.matches(given)) {
      throw new ClientException(Result.PASSPHRASE_WRONG);
    }
  }

  boolean isClosed() {
    return closed;
  }

  void close() {
    closed = true;
    if (cryptoStore != null) {
      cryptoStore.close();
      cryptoStore = null;
    }
  }

  /** Hands the session the store folder's open crypto store (null: the folder has none). */
  void attachCryptoStore(CryptoStore store) {
    cryptoStore = store;
  }

  /** The open crypto store that seals transmissions, or null. */
  CryptoStore cryptoStore() {
    return cryptoStore;
  }

  /** Whether authorised claims or content, or a filled transmission, would be lost. */
  boolean hasUnsentWork() {
    return claims.hasUnsentWork() || content.hasUnsentWork() || transmission.hasUnsentWork();
  }

  ClaimArea claims() {
    return claims;
  }

  ContentArea content() {
    return content;
  }

  TransmissionArea transmission() {
    return transmission;
  }

  IdSequence ids() {
    return ids;
  }

  BusinessObject elements() {
    return elements;
  }

  /** The location for transmissions: the session element, else the path named LocationId. */
  String locationId() {
    String fromElement = elements.element("LocationId");
    if (!fromElement.isEmpty()) {
      return fromElement;
    }
    String[] fromPath = paths.get("locationid");
    return fromPath == null ? "" : fromPath[1];
  }

  // ---- Session, paths and ids ----

  Object resetSession() {
    claims.clear();
    content.clear(true);
    transmission.clear();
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
    if (!TextShape.PATH_TYPE.matches(pathType)) {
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

  Outbox outbox() {
    return new Outbox(outboxFolder());
  }

  /** A folder named by a set path type (or Outbox), else a folder path; empty: the store. */
  private Path namedFolder(String folder) {
    if (folder.isEmpty()) {
      return storeFolder;
    }
    if (TextShape.PATH_TYPE.matches(folder)) {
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
    return claims.needsSignature() || content.needsSignature() ? null
                                                               : Result.NO_SIGNATURE_REQUIRED;
  }

  // ---- Work that crosses areas ----

  Object includeDBClaim() {
    transmission.requireOpen();
    ClaimArea.Signed taken = claims.takeAuthorisedDB();
    transmission.include(List.of(taken.claim()), taken.signature());
    return null;
  }

  Object includeContent() {
    transmission.requireOpen();
    ContentArea.Signed taken = content.takeAuthorised();
    transmission.include(taken.claims(), taken.signature());
    return null;
  }

  Object loadContent(String folder, String fileName, String mode) {
    return content.load(namedFolder(folder), fileName, mode);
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
