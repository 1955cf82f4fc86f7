package kvx.vor.manager;

/**
 * The PKI library's Java interface: the native methods of libVorJNI.so.
 *
 * <p>Every object of the library is a handle held in a {@code long} (0 is no object). Each handle
 * a method hands out belongs to the caller, who gives it back with {@link #release} after use
 * (results too, once they have been read). Failures come back as failed results (read with
 * {@code isCallSuccessful}, {@code getMessageCode}, {@code getMessageText}), as a null handle
 * from the getters, or as -1 from integer queries; a garbage or released handle fails the same
 * way.
 *
 * <p>Byte arguments travel as an array and a length; the first {@code length} bytes are used. A
 * length below 0 or beyond the array, or a null array or text, throws
 * {@link IllegalArgumentException} and the library is not called. When native memory for an
 * argument or answer cannot be allocated, {@link Exception} "Failed to allocate memory in native
 * code" is thrown. {@code release} answers 0.
 *
 * <p>The library is loaded when the class initialises: from the file named by the system
 * property {@code vor.jni.library} when it is set, otherwise as {@code VorJNI} from
 * {@code java.library.path}, otherwise as libVorJNI.so from the jar's folder or its parent. Methods may be called from any thread; one object is used by one
 * thread at a time.
 */
public final class Manager {
  /** System property naming the library file to load instead of the one on the library path. */
  public static final String LIBRARY_PROPERTY = "vor.jni.library";

  static {
    String path = System.getProperty(LIBRARY_PROPERTY);
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      loadFromLibraryPathOrInstallation();
    }
  }

  /**
   * java.library.path first; then the installed layout, where the jar lies in the programs'
   * jar folder (for example bin/kavol) and the library in that folder or its parent.
   */
  private static void loadFromLibraryPathOrInstallation() {
    try {
      System.loadLibrary("VorJNI");
      return;
    } catch (UnsatisfiedLinkError notOnPath) {
      java.io.File jar;
      try {
        jar = new java.io.File(Manager.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      } catch (java.net.URISyntaxException | RuntimeException e) {
        throw notOnPath;
      }
      java.io.File folder = jar.getParentFile();
      java.io.File[] places = {folder, folder == null ? null : folder.getParentFile()};
      for (java.io.File place : places) {
        java.io.File candidate =
            place == null ? null : new java.io.File(place, System.mapLibraryName("VorJNI"));
        if (candidate != null && candidate.isFile()) {
          System.load(candidate.getAbsolutePath());
          return;
        }
      }
      throw notOnPath;
    }
  }

  private Manager() {}

  public static native long createSession();
  public static native int release(long handle1);
  public static native int isCallSuccessful(long handle1);
  public static native int getMessageCode(long handle1);
  public static native String getMessageText(long handle1);
  public static native long getSession(long handle1);
  public static native long getStore(long handle1);
  public static native long getAttributes(long handle1);
  public static native long getCertificates(long handle1);
  public static native long getTokens(long handle1);
  public static native long getModules(long handle1);
  public static native long getDirectories(long handle1);
  public static native long getResults(long handle1);
  public static native long getCRLs(long handle1);
  public static native long getMimeMessage(long handle1);
  public static native long getParts(long handle1);
  public static native long getSignatures(long handle1);
  public static native long openStore(long handle1, String text1);
  public static native long openDefaultStore(long handle1);
  public static native long createStore(long handle1, String text1, String text2);
  public static native long connect(long handle1, String text1);
  public static native long disconnect(long handle1);
  public static native int isConnected(long handle1);
  public static native int isDefault(long handle1, long handle2);
  public static native int isPrivateKeyAvailable(long handle1, long handle2);
  public static native long changePassword(long handle1, String text1, String text2);
  public static native long remove(long handle1, long handle2);
  public static native long register(long handle1, long handle2);
  public static native long unregister(long handle1, long handle2);
  public static native long addModule(long handle1, String text1, String text2);
  public static native long addDirectory(long handle1, String text1, String text2);
  public static native long initializeToken(long handle1, String text1, String text2, String text3);
  public static native long importP12(long handle1, byte[] data1, int length1, String text1);
  public static native long importCertificate(long handle1, byte[] data1, int length1);
  public static native long importCRL(long handle1, byte[] data1, int length1);
  public static native long importObject(long handle1, long handle2);
  public static native long exportP12(long handle1, long handle2, String text1);
  public static native long exportCertificate(long handle1, long handle2);
  public static native long prepareCertificate(long handle1, byte[] data1, int length1);
  public static native long prepareCRL(long handle1, byte[] data1, int length1);
  public static native long listAttributes(long handle1);
  public static native long listCertificates(long handle1);
  public static native long listParts(long handle1);
  public static native long listDirectories(long handle1);
  public static native long listResults(long handle1);
  public static native long listTokens(long handle1);
  public static native long listSignatures(long handle1);
  public static native long findCertificates(long handle1, long handle2);
  public static native long findModules(long handle1, long handle2);
  public static native long findTokens(long handle1, long handle2);
  public static native long findCRLs(long handle1, long handle2);
  public static native long findDirectories(long handle1, long handle2);
  public static native long newList();
  public static native long newAttribute(String text1, String text2);
  public static native long getIterator(long handle1);
  public static native int add(long handle1, long handle2);
  public static native int hasNext(long handle1);
  public static native long next(long handle1);
  public static native String getName(long handle1);
  public static native byte[] getValue(long handle1);
  public static native long envelope(long handle1, long handle2, byte[] data1, int length1);
  public static native long signOpaque(long handle1, long handle2, byte[] data1, int length1);
  public static native long signClear(long handle1, long handle2, byte[] data1, int length1);
  public static native long decodeOpaque(long handle1, byte[] data1, int length1);
  public static native long decodeClear(long handle1, byte[] data1, int length1, byte[] data2, int length2);
  public static native long verify(long handle1, long handle2);
  public static native long mimeStart(long handle1, long handle2);
  public static native long mimeEnvelope(long handle1, long handle2);
  public static native long mimeSignOpaque(long handle1, long handle2);
  public static native long mimeSignClear(long handle1, long handle2);
  public static native long mimeFinish(long handle1, long handle2);
  public static native long mimeAttach(long handle1, long handle2, byte[] data1, int length1);
  public static native long mimeCompress(long handle1);
  public static native long mimeDecode(long handle1, byte[] data1, int length1);}
