// The 74 native methods of kvx.vor.manager.Manager. Each converts its Java arguments
// (java_args.h), runs the library's C operation of the same name and converts the answer back.
// The bridge keeps no state and adds no locks. No C++ exception leaves a method: the C
// operations never throw, and the conversions report failures as pending Java exceptions.
// libVorJNI.so exports exactly the functions named Java_kvx_vor_manager_Manager_* in this
// file (jni/CMakeLists.txt makes the linker version script from it).
#include <jni.h>

#include "java_args.h"
#include "vor/vor.h"

using vorjni::In;
using vorjni::JavaBytes;
using vorjni::JavaText;
using vorjni::Out;

namespace {

// VorRelease answers nothing; the Java method answers 0 whatever the handle was.
int ReleaseAnswer(VorHandle object) {
  // Release goes straight to the library. The Java long is not reset here, so the caller still
  // holds the same number after the call, and any later use of it relies on the library's handle
  // check.
  VorRelease(object);
  return 0;
}

}  // namespace

extern "C" {

// There is no argument to convert and env is not used. The library's pointer passes through
// intptr_t into the jlong, so a null session reaches Java as 0.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_createSession(JNIEnv*, jclass) {
  return Out(VorCreateSession());
}

// h1 is not tested here: 0 becomes a null VorHandle and is handed to the library as it is.
JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_release(JNIEnv*, jclass, jlong h1) {
  return ReleaseAnswer(In(h1));
}

// The library's int result is widened to jint unchanged; the bridge gives its values no meaning of
// its own.
JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_isCallSuccessful(JNIEnv*, jclass, jlong h1) {
  return VorIsCallSuccessful(In(h1));
}

JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_getMessageCode(JNIEnv*, jclass, jlong h1) {
  return VorGetMessageCode(In(h1));
}

// TextAnswer calls VorGetMessageText twice: first with a null buffer to learn the length, then to
// copy. For a 5-byte message the length is 5 and the buffer 6 bytes; 5 bytes are copied, byte 5 is
// set to NUL, and NewStringUTF reads 5 bytes. An empty text or a failing handle answers null
// without an exception; only a failed malloc leaves one pending.
JNIEXPORT jstring JNICALL Java_kvx_vor_manager_Manager_getMessageText(JNIEnv* env, jclass,
                                                                      jlong h1) {
  return vorjni::TextAnswer(env, VorGetMessageText, In(h1));
}

// This getter and the others down to getSignatures share one shape: one handle in, one handle out,
// env unused. None of them can leave a Java exception pending.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getSession(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetSession(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getStore(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetStore(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getAttributes(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetAttributes(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getCertificates(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetCertificates(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getTokens(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetTokens(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getModules(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetModules(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getDirectories(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetDirectories(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getResults(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetResults(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getCRLs(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetCRLs(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getMimeMessage(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetMimeMessage(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getParts(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetParts(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getSignatures(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetSignatures(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_openStore(JNIEnv* env, jclass, jlong h1,
                                                               jstring s1) {
  // t1 keeps the String's UTF chars until this function returns. Its destructor releases them
  // after VorOpenStore has returned, so t1.get() is valid only during the library call.
  JavaText t1(env, s1);
  // On failure an IllegalArgumentException or OutOfMemoryError is pending. The JVM throws it when
  // the method returns, and Java code never sees the 0.
  if (!(t1.ok())) return 0;
  return Out(VorOpenStore(In(h1), t1.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_openDefaultStore(JNIEnv*, jclass, jlong h1) {
  return Out(VorOpenDefaultStore(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_createStore(JNIEnv* env, jclass, jlong h1,
                                                                 jstring s1, jstring s2) {
  // Both texts are built before either is tested. When s1 is null, t2's constructor sees the
  // pending exception and stays empty. Only the first failure is reported, and no further JNI call
  // runs with an exception pending.
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  if (!(t1.ok() && t2.ok())) return 0;
  return Out(VorCreateStore(In(h1), t1.get(), t2.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_connect(JNIEnv* env, jclass, jlong h1,
                                                             jstring s1) {
  JavaText t1(env, s1);
  if (!(t1.ok())) return 0;
  return Out(VorConnect(In(h1), t1.get()));
}

// disconnect answers a handle converted through Out, while isConnected below answers the library's
// int directly.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_disconnect(JNIEnv*, jclass, jlong h1) {
  return Out(VorDisconnect(In(h1)));
}

JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_isConnected(JNIEnv*, jclass, jlong h1) {
  return VorIsConnected(In(h1));
}

// The two handles go to the library in the order Java passed them; neither is checked here.
JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_isDefault(JNIEnv*, jclass, jlong h1, jlong h2) {
  return VorIsDefault(In(h1), In(h2));
}

JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_isPrivateKeyAvailable(JNIEnv*, jclass, jlong h1,
                                                                          jlong h2) {
  return VorIsPrivateKeyAvailable(In(h1), In(h2));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_changePassword(JNIEnv* env, jclass, jlong h1,
                                                                    jstring s1, jstring s2) {
  // Passwords reach the library as modified UTF-8, not standard UTF-8. A NUL char arrives as the
  // bytes 0xC0 0x80, and a character outside the Basic Multilingual Plane arrives as two
  // three-byte surrogate encodings.
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  if (!(t1.ok() && t2.ok())) return 0;
  return Out(VorChangePassword(In(h1), t1.get(), t2.get()));
}

// remove, register and unregister each pass two handles and answer the library's handle; none of
// them uses env.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_remove(JNIEnv*, jclass, jlong h1, jlong h2) {
  return Out(VorRemove(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_register(JNIEnv*, jclass, jlong h1, jlong h2) {
  return Out(VorRegister(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_unregister(JNIEnv*, jclass, jlong h1,
                                                                jlong h2) {
  return Out(VorUnregister(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_addModule(JNIEnv* env, jclass, jlong h1,
                                                               jstring s1, jstring s2) {
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  if (!(t1.ok() && t2.ok())) return 0;
  return Out(VorAddModule(In(h1), t1.get(), t2.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_addDirectory(JNIEnv* env, jclass, jlong h1,
                                                                  jstring s1, jstring s2) {
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  if (!(t1.ok() && t2.ok())) return 0;
  return Out(VorAddDirectory(In(h1), t1.get(), t2.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_initializeToken(JNIEnv* env, jclass, jlong h1,
                                                                     jstring s1, jstring s2,
                                                                     jstring s3) {
  // The same cascade with three texts: if t1 fails, t2 and t3 do nothing, and the single ok() test
  // covers all three.
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  JavaText t3(env, s3);
  if (!(t1.ok() && t2.ok() && t3.ok())) return 0;
  return Out(VorInitializeToken(In(h1), t1.get(), t2.get(), t3.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_importP12(JNIEnv* env, jclass, jlong h1,
                                                               jbyteArray a1, jint n1, jstring s1) {
  // Here b1 only validates and allocates; the array is not read yet.
  JavaBytes b1(env, a1, n1);
  JavaText t1(env, s1);
  if (!(b1.ok() && t1.ok())) return 0;
  // Fill runs only after both ok() tests, so a null text leaves the byte array unread. Fill can
  // still answer false when GetByteArrayRegion raises, and that exception is then pending.
  if (!(b1.Fill())) return 0;
  // b1.length() is the caller's n1, not the array's size: a 100-byte array with n1 = 40 passes its
  // first 40 bytes.
  return Out(VorImportP12(In(h1), b1.data(), b1.length(), t1.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_importCertificate(JNIEnv* env, jclass,
                                                                       jlong h1, jbyteArray a1,
                                                                       jint n1) {
  JavaBytes b1(env, a1, n1);
  // With one byte argument no separate ok() test is needed. Fill itself answers false when the
  // buffer is absent, so a null array, a bad length or a failed allocation all stop here with
  // their exception pending. With n1 = 0 a one-byte buffer exists, nothing is copied, and the
  // library gets length 0.
  if (!(b1.Fill())) return 0;
  return Out(VorImportCertificate(In(h1), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_importCRL(JNIEnv* env, jclass, jlong h1,
                                                               jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorImportCRL(In(h1), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_importObject(JNIEnv*, jclass, jlong h1,
                                                                  jlong h2) {
  // The Java method importObject calls VorImport; both of its arguments are handles.
  return Out(VorImport(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_exportP12(JNIEnv* env, jclass, jlong h1,
                                                               jlong h2, jstring s1) {
  // Only the text needs converting; h1 and h2 go through In unchecked.
  JavaText t1(env, s1);
  if (!(t1.ok())) return 0;
  return Out(VorExportP12(In(h1), In(h2), t1.get()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_exportCertificate(JNIEnv*, jclass, jlong h1,
                                                                       jlong h2) {
  return Out(VorExportCertificate(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_prepareCertificate(JNIEnv* env, jclass,
                                                                        jlong h1, jbyteArray a1,
                                                                        jint n1) {
  // This follows the same single-byte-argument pattern as importCertificate. b1's destructor frees
  // the buffer after the library returns, so the library sees it only during this call.
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorPrepareCertificate(In(h1), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_prepareCRL(JNIEnv* env, jclass, jlong h1,
                                                                jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorPrepareCRL(In(h1), b1.data(), b1.length()));
}

// The list operations below each answer a handle from the library. The bridge keeps no copy, and
// release is the only bridge call that hands a handle back for freeing.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listAttributes(JNIEnv*, jclass, jlong h1) {
  return Out(VorListAttributes(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listCertificates(JNIEnv*, jclass, jlong h1) {
  return Out(VorListCertificates(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listParts(JNIEnv*, jclass, jlong h1) {
  return Out(VorListParts(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listDirectories(JNIEnv*, jclass, jlong h1) {
  return Out(VorListDirectories(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listResults(JNIEnv*, jclass, jlong h1) {
  return Out(VorListResults(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listTokens(JNIEnv*, jclass, jlong h1) {
  return Out(VorListTokens(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_listSignatures(JNIEnv*, jclass, jlong h1) {
  return Out(VorListSignatures(In(h1)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_findCertificates(JNIEnv*, jclass, jlong h1,
                                                                      jlong h2) {
  return Out(VorFindCertificates(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_findModules(JNIEnv*, jclass, jlong h1,
                                                                 jlong h2) {
  return Out(VorFindModules(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_findTokens(JNIEnv*, jclass, jlong h1,
                                                                jlong h2) {
  return Out(VorFindTokens(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_findCRLs(JNIEnv*, jclass, jlong h1, jlong h2) {
  return Out(VorFindCRLs(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_findDirectories(JNIEnv*, jclass, jlong h1,
                                                                     jlong h2) {
  return Out(VorFindDirectories(In(h1), In(h2)));
}

// newList and newAttribute take no handle; newAttribute needs both texts converted before the
// library is called.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_newList(JNIEnv*, jclass) {
  return Out(VorNewList());
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_newAttribute(JNIEnv* env, jclass, jstring s1,
                                                                  jstring s2) {
  JavaText t1(env, s1);
  JavaText t2(env, s2);
  if (!(t1.ok() && t2.ok())) return 0;
  return Out(VorNewAttribute(t1.get(), t2.get()));
}

// getIterator, hasNext and next carry only handles. Any iteration state lives in the library
// object behind h1, and the bridge enforces no order among these calls.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_getIterator(JNIEnv*, jclass, jlong h1) {
  return Out(VorGetIterator(In(h1)));
}

JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_add(JNIEnv*, jclass, jlong h1, jlong h2) {
  return VorAdd(In(h1), In(h2));
}

JNIEXPORT jint JNICALL Java_kvx_vor_manager_Manager_hasNext(JNIEnv*, jclass, jlong h1) {
  return VorHasNext(In(h1));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_next(JNIEnv*, jclass, jlong h1) {
  return Out(VorNext(In(h1)));
}

JNIEXPORT jstring JNICALL Java_kvx_vor_manager_Manager_getName(JNIEnv* env, jclass, jlong h1) {
  // VorGetName must match the CopyOut signature int(VorHandle, char*, int); the compiler checks
  // this when the function pointer is passed.
  return vorjni::TextAnswer(env, VorGetName, In(h1));
}

JNIEXPORT jbyteArray JNICALL Java_kvx_vor_manager_Manager_getValue(JNIEnv* env, jclass, jlong h1) {
  // BytesAnswer sizes the buffer exactly, with no terminator, and sizes the byte[] by the second
  // call's count: a 32-byte value gives a 32-element array. A zero length answers null, not an
  // empty array.
  return vorjni::BytesAnswer(env, VorGetValue, In(h1));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_envelope(JNIEnv* env, jclass, jlong h1,
                                                              jlong h2, jbyteArray a1, jint n1) {
  // b1 owns the copied bytes and frees them when the method returns, whatever VorEnvelope answers.
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorEnvelope(In(h1), In(h2), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_signOpaque(JNIEnv* env, jclass, jlong h1,
                                                                jlong h2, jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorSignOpaque(In(h1), In(h2), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_signClear(JNIEnv* env, jclass, jlong h1,
                                                               jlong h2, jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorSignClear(In(h1), In(h2), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_decodeOpaque(JNIEnv* env, jclass, jlong h1,
                                                                  jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorDecodeOpaque(In(h1), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_decodeClear(JNIEnv* env, jclass, jlong h1,
                                                                 jbyteArray a1, jint n1,
                                                                 jbyteArray a2, jint n2) {
  // Both buffers are allocated and checked before either array is read. If b1 fails, b2's
  // constructor sees the pending exception and leaves its buffer null, so the ok() test stops
  // before any array is touched.
  JavaBytes b1(env, a1, n1);
  JavaBytes b2(env, a2, n2);
  if (!(b1.ok() && b2.ok())) return 0;
  // && stops after a failed b1.Fill, so a2 is never read while an exception is pending.
  if (!(b1.Fill() && b2.Fill())) return 0;
  // The pairs are passed in argument order: a1's bytes with n1, then a2's bytes with n2.
  return Out(VorDecodeClear(In(h1), b1.data(), b1.length(), b2.data(), b2.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_verify(JNIEnv*, jclass, jlong h1, jlong h2) {
  return Out(VorVerify(In(h1), In(h2)));
}

// The mime operations pass their two handles through unchecked. The bridge imposes no order
// between mimeStart, the envelope and sign steps, and mimeFinish.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeStart(JNIEnv*, jclass, jlong h1,
                                                               jlong h2) {
  return Out(VorMimeStart(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeEnvelope(JNIEnv*, jclass, jlong h1,
                                                                  jlong h2) {
  return Out(VorMimeEnvelope(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeSignOpaque(JNIEnv*, jclass, jlong h1,
                                                                    jlong h2) {
  return Out(VorMimeSignOpaque(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeSignClear(JNIEnv*, jclass, jlong h1,
                                                                   jlong h2) {
  return Out(VorMimeSignClear(In(h1), In(h2)));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeFinish(JNIEnv*, jclass, jlong h1,
                                                                jlong h2) {
  return Out(VorMimeFinish(In(h1), In(h2)));
}

// As in envelope, the bytes are copied into native memory before the call, so the library never
// sees the Java array itself.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeAttach(JNIEnv* env, jclass, jlong h1,
                                                                jlong h2, jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorMimeAttach(In(h1), In(h2), b1.data(), b1.length()));
}

JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeCompress(JNIEnv*, jclass, jlong h1) {
  return Out(VorMimeCompress(In(h1)));
}

// This is the last byte-argument method, with the same Fill-then-call pattern and the answer
// converted through Out.
JNIEXPORT jlong JNICALL Java_kvx_vor_manager_Manager_mimeDecode(JNIEnv* env, jclass, jlong h1,
                                                                jbyteArray a1, jint n1) {
  JavaBytes b1(env, a1, n1);
  if (!(b1.Fill())) return 0;
  return Out(VorMimeDecode(In(h1), b1.data(), b1.length()));
}

}  // extern "C"
