/* The C interface of the PKI security library (libVorCore.so).
 *
 * Objects are reached through opaque handles. Every handle a call hands out is released by
 * the caller with VorRelease, results included (after they have been read); a handle must not
 * be used after its release. Calls never raise: failures come back as a failed result (read
 * with VorIsCallSuccessful, VorGetMessageCode, VorGetMessageText and the "Message Code",
 * "Function Name", "File Name" and "Line Number" attributes of VorGetAttributes) or, for the
 * calls that return a value or an object directly, as a fixed failure value (-1, 0 or NULL).
 *
 * Texts are NUL-terminated byte strings; data is a byte pointer with a 32-bit length. Name,
 * value and message texts are copied out under one rule: with a NULL buffer the call returns
 * the length in bytes; otherwise it copies min(size, length) bytes, writes no terminating NUL
 * and returns the count copied.
 *
 * Thread safety: handles may be released from several threads; otherwise one object is used
 * by one thread at a time. Create the session before starting threads that use the library.
 */
#ifndef VOR_VOR_H_
#define VOR_VOR_H_

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VOR_API __stdcall
#else
#define VOR_API
#endif

#if defined(_WIN32)
#define VOR_EXPORT __declspec(dllexport)
#else
#define VOR_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of a library object; NULL stands for no object. */
typedef struct VorObject* VorHandle;

/* Session */
VOR_EXPORT VorHandle VOR_API VorCreateSession(void);

/* Handles and results */
VOR_EXPORT void VOR_API VorRelease(VorHandle object);
VOR_EXPORT int VOR_API VorIsValid(VorHandle object);
VOR_EXPORT int VOR_API VorIsCallSuccessful(VorHandle result);
VOR_EXPORT int VOR_API VorGetMessageCode(VorHandle result);
VOR_EXPORT int VOR_API VorGetMessageText(VorHandle result, char* buffer, int size);
VOR_EXPORT int VOR_API VorGetMessageTextLength(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetSession(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetStore(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetAttributes(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetCertificates(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetCRLs(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetTokens(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetModules(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetDirectories(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetParts(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetSignatures(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetResults(VorHandle result);
VOR_EXPORT VorHandle VOR_API VorGetMimeMessage(VorHandle result);

/* Lists, iterators and attributes */
VOR_EXPORT VorHandle VOR_API VorNewList(void);
VOR_EXPORT VorHandle VOR_API VorNewAttribute(const char* name, const char* value);
VOR_EXPORT int VOR_API VorAdd(VorHandle list, VorHandle object);
VOR_EXPORT VorHandle VOR_API VorGetAt(VorHandle list, int index);
VOR_EXPORT int VOR_API VorSize(VorHandle list);
VOR_EXPORT VorHandle VOR_API VorGetIterator(VorHandle list);
VOR_EXPORT int VOR_API VorHasNext(VorHandle iterator);
VOR_EXPORT VorHandle VOR_API VorNext(VorHandle iterator);
VOR_EXPORT int VOR_API VorGetName(VorHandle object, char* buffer, int size);
VOR_EXPORT int VOR_API VorGetNameLength(VorHandle object);
VOR_EXPORT int VOR_API VorGetValue(VorHandle object, char* buffer, int size);
VOR_EXPORT int VOR_API VorGetValueLength(VorHandle object);
VOR_EXPORT VorHandle VOR_API VorListAttributes(VorHandle object);

/* Stores and tokens */
VOR_EXPORT VorHandle VOR_API VorOpenStore(VorHandle session, const char* path);
VOR_EXPORT VorHandle VOR_API VorOpenDefaultStore(VorHandle session);
VOR_EXPORT VorHandle VOR_API VorCreateStore(VorHandle session, const char* path,
                                            const char* password);
VOR_EXPORT VorHandle VOR_API VorConnect(VorHandle store_or_token, const char* password);
VOR_EXPORT VorHandle VOR_API VorDisconnect(VorHandle store_or_token);
VOR_EXPORT int VOR_API VorIsConnected(VorHandle store_or_token);
VOR_EXPORT VorHandle VOR_API VorChangePassword(VorHandle store_or_token, const char* old_password,
                                               const char* new_password);
VOR_EXPORT VorHandle VOR_API VorRegister(VorHandle session_or_store, VorHandle object);
VOR_EXPORT VorHandle VOR_API VorUnregister(VorHandle store, VorHandle object);
VOR_EXPORT int VOR_API VorIsDefault(VorHandle store, VorHandle object);

/* Store contents */
VOR_EXPORT VorHandle VOR_API VorImport(VorHandle store, VorHandle object);
VOR_EXPORT VorHandle VOR_API VorImportP12(VorHandle store_or_token, const unsigned char* data,
                                          int length, const char* password);
VOR_EXPORT VorHandle VOR_API VorImportCertificate(VorHandle store_or_token,
                                                  const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorImportCRL(VorHandle store, const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorExportP12(VorHandle store, VorHandle certificate,
                                          const char* password);
VOR_EXPORT VorHandle VOR_API VorExportCertificate(VorHandle session_store_or_token,
                                                  VorHandle certificate);
VOR_EXPORT VorHandle VOR_API VorRemove(VorHandle store_or_token, VorHandle object);
VOR_EXPORT VorHandle VOR_API VorPrepareCertificate(VorHandle session, const unsigned char* data,
                                                   int length);
VOR_EXPORT VorHandle VOR_API VorPrepareCRL(VorHandle session, const unsigned char* data,
                                           int length);
VOR_EXPORT VorHandle VOR_API VorListCertificates(VorHandle object);
VOR_EXPORT VorHandle VOR_API VorFindCertificates(VorHandle object, VorHandle criteria);
VOR_EXPORT VorHandle VOR_API VorListCRLs(VorHandle store);
VOR_EXPORT VorHandle VOR_API VorFindCRLs(VorHandle store, VorHandle criteria);
VOR_EXPORT int VOR_API VorIsPrivateKeyAvailable(VorHandle first, VorHandle second);

/* Modules, directories and tokens */
VOR_EXPORT VorHandle VOR_API VorAddModule(VorHandle store, const char* module_name,
                                          const char* library_name);
VOR_EXPORT VorHandle VOR_API VorAddDirectory(VorHandle store, const char* issuer,
                                             const char* url);
VOR_EXPORT VorHandle VOR_API VorPrepareModule(VorHandle session, const char* module_name,
                                              const char* library_name);
VOR_EXPORT VorHandle VOR_API VorPrepareDirectory(VorHandle session, const char* issuer,
                                                 const char* url);
VOR_EXPORT VorHandle VOR_API VorListModules(VorHandle store);
VOR_EXPORT VorHandle VOR_API VorFindModules(VorHandle store, VorHandle criteria);
VOR_EXPORT VorHandle VOR_API VorListDirectories(VorHandle store);
VOR_EXPORT VorHandle VOR_API VorFindDirectories(VorHandle store, VorHandle criteria);
VOR_EXPORT VorHandle VOR_API VorListTokens(VorHandle store);
VOR_EXPORT VorHandle VOR_API VorFindTokens(VorHandle store, VorHandle criteria);
VOR_EXPORT VorHandle VOR_API VorInitializeToken(VorHandle token, const char* first,
                                                const char* second, const char* third);

/* Signing, enveloping, decoding and verification */
VOR_EXPORT VorHandle VOR_API VorSignOpaque(VorHandle store_or_token, VorHandle signers,
                                           const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorSignClear(VorHandle store_or_token, VorHandle signers,
                                          const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorEnvelope(VorHandle session_store_or_token, VorHandle recipients,
                                         const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorDecodeOpaque(VorHandle store, const unsigned char* data,
                                             int length);
VOR_EXPORT VorHandle VOR_API VorDecodeClear(VorHandle store, const unsigned char* data,
                                            int length, const unsigned char* content,
                                            int content_length);
VOR_EXPORT VorHandle VOR_API VorVerify(VorHandle store, VorHandle certificate_or_crl);
VOR_EXPORT VorHandle VOR_API VorListResults(VorHandle signature);
VOR_EXPORT VorHandle VOR_API VorFindResults(VorHandle signature, VorHandle criteria);

/* S/MIME messages */
VOR_EXPORT VorHandle VOR_API VorMimeStart(VorHandle session_store_or_token, VorHandle attributes);
VOR_EXPORT VorHandle VOR_API VorMimeAttach(VorHandle message, VorHandle attributes,
                                           const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorMimeEnvelope(VorHandle message, VorHandle recipients);
VOR_EXPORT VorHandle VOR_API VorMimeSignClear(VorHandle message, VorHandle signers);
VOR_EXPORT VorHandle VOR_API VorMimeSignOpaque(VorHandle message, VorHandle signers);
VOR_EXPORT VorHandle VOR_API VorMimeCompress(VorHandle message);
VOR_EXPORT VorHandle VOR_API VorMimeFinish(VorHandle session_store_or_token, VorHandle message);
VOR_EXPORT VorHandle VOR_API VorMimeDecode(VorHandle session_store_or_token,
                                           const unsigned char* data, int length);
VOR_EXPORT VorHandle VOR_API VorListParts(VorHandle message);
VOR_EXPORT VorHandle VOR_API VorFindParts(VorHandle message, VorHandle criteria);
VOR_EXPORT VorHandle VOR_API VorListSignatures(VorHandle message);
VOR_EXPORT VorHandle VOR_API VorFindSignatures(VorHandle message, VorHandle criteria);

#ifdef __cplusplus
}
#endif

#endif /* VOR_VOR_H_ */
