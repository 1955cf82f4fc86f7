/*
 * LodgelineC: the claims C interface.
 *
 * The library hosts one Java runtime inside the calling process, links the Java claims client
 * (class kvx/kavonline/client/api/LodgelineAPI, or kvx/svpms/client/api/LodgelineAPI when the
 * first is absent) and forwards every operation to it by name. It does no claims work itself.
 *
 * Contract shared by every export:
 *  - Every function returns a result code (except getLodgelineCDLLVersion). 0 is success; the
 *    LODGE_RC_* codes below are made by this library; every other value comes unchanged from
 *    the Java client, which answers getErrorText with a text for each of its codes.
 *  - Inputs are NUL-terminated byte texts and must not be null. Outputs are a caller-owned
 *    buffer and its size in bytes, buffer first. An output is copied with its terminating NUL;
 *    when the buffer is too small the call returns LODGE_RC_BUFFER_TOO_SMALL and, when the
 *    decimal digits and a NUL fit, writes the required size (text length + 1) into the buffer.
 *    Outputs are written only when the client answered 0. The library never keeps a pointer to
 *    a caller's buffer or text.
 *  - loadLodgeline must succeed before any other operation except getLodgelineCDLLVersion and
 *    lodgeCountJVMs; before it they return LODGE_RC_NOT_LOADED.
 *  - Threads: any host thread may call any operation at any time, except that loadLodgeline
 *    and unloadLodgeline must not run concurrently with other calls. A thread that was not
 *    attached to the Java runtime is attached for the call only; a thread that was already
 *    attached stays attached.
 *  - No C++ or Java exception ever leaves these functions.
 *  - Configuration comes from environment variables: java_jre_dll, kavol_lib_path, CLASSPATH,
 *    lodge_jit_off, lodge_jit_option, lodge_winrunner_support, lodge_parm1..lodge_parm20 and
 *    lodge_api_log (the diagnostic log file). Pass phrases and "AuthProxy" values are never
 *    written to the log.
 */
#ifndef LODGELINE_LODGELINE_H_
#define LODGELINE_LODGELINE_H_

/* Calling convention of every export: the standard convention on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define LODGE_API __stdcall
#else
#define LODGE_API
#endif

/* Visibility of the exports (everything else in the library is hidden). */
#if defined(_WIN32)
#if defined(LODGELINE_BUILDING_LIBRARY)
#define LODGE_EXPORT __declspec(dllexport)
#else
#define LODGE_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LODGE_EXPORT __attribute__((visibility("default")))
#else
#define LODGE_EXPORT
#endif

/* Result codes made by the interface itself. */
#define LODGE_RC_OK 0
/* The thread could not be attached to or detached from the Java runtime, or the runtime could
 * not be created or found. */
#define LODGE_RC_ATTACH_FAILED 1001
/* loadLodgeline has not been called, or it failed. */
#define LODGE_RC_NOT_LOADED 1003
/* The client raised a Java exception while creating a session. */
#define LODGE_RC_SESSION_EXCEPTION 1004
/* loadLodgeline was already done (without unloadLodgeline since). */
#define LODGE_RC_ALREADY_LOADED 1008
/* The Java runtime library could not be found or loaded. */
#define LODGE_RC_NO_RUNTIME 1011
/* A core Java class or member (Throwable, String, Vector) could not be linked. */
#define LODGE_RC_CORE_LINK_FAILED 1013
/* The client API class, one of its methods or its instance could not be obtained. */
#define LODGE_RC_API_LINK_FAILED 1014
/* Internal failure of the bridge or a Java exception during the call. */
#define LODGE_RC_INTERNAL 1998
/* A caller buffer is too small. */
#define LODGE_RC_BUFFER_TOO_SMALL 2034

/* Session ids handed out by createSessionLodgeline are greater than this value; an answer of
 * this value or less from the client's session creation is a result code. */
#define LODGE_MAX_RESULT_CODE 9999

/* Smallest buffer createBusinessObject accepts. */
#define LODGE_BUSINESS_OBJECT_MIN_BUFFER 1024

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Load state (own logic) ---- */

/* Loads the Java runtime library, creates the process's Java runtime (or reuses the one that
 * exists) with the jars of the folder named by kavol_lib_path, and links the client.
 * Returns 0, 1008 when already loaded, or 1001, 1011, 1013, 1014. */
LODGE_EXPORT int LODGE_API loadLodgeline(void);
/* Tells the client to unload and drops its instance; the runtime stays in the process and is
 * reused by the next load. Closes the log. Returns 1003 when not loaded, else 0. */
LODGE_EXPORT int LODGE_API unloadLodgeline(void);
/* Writes the number of Java runtimes in the process to *count; needs no load. 0 or 1998. */
LODGE_EXPORT int LODGE_API lodgeCountJVMs(int* count);
/* The version of this library, a constant text ("6.0.4"); needs no load. */
LODGE_EXPORT const char* LODGE_API getLodgelineCDLLVersion(void);
/* The client's version text into the buffer. */
LODGE_EXPORT int LODGE_API getVersionId(char* Buffer, int BufferSize);

/* ---- Sessions (own logic) ---- */

/* Opens a session; on success writes the new session id (> 9999) to *SessionId and returns 0.
 * A client answer of 9999 or less is returned as a result code and *SessionId is untouched. */
LODGE_EXPORT int LODGE_API createSessionLodgeline(int* SessionId, const char* FilePath,
                                                  const char* Passphrase);
LODGE_EXPORT int LODGE_API destroySessionLodgeline(int SessionId, int Force);
/* Needs BufferSize >= 1024 (else 2034 without calling the client). */
LODGE_EXPORT int LODGE_API createBusinessObject(int SessionId, const char* BusinessObjectType,
                                                const char* BusinessObjectPath, const char* ID,
                                                char* Buffer, int BufferSize);
/* Authorisation: on success writes the authorised size to *Size (authoriseContent adds 1). */
LODGE_EXPORT int LODGE_API authoriseDBClaim(int SessionId, const char* Passphrase, int* Size);
LODGE_EXPORT int LODGE_API authorisePCClaim(int SessionId, const char* Passphrase, int* Size);
LODGE_EXPORT int LODGE_API authoriseContent(int SessionId, const char* Passphrase, int* Size);
/* Every element of the client's list followed by Delimiter (";" when null or empty), then one
 * NUL. */
LODGE_EXPORT int LODGE_API listBusinessObject(int SessionId, const char* Text1, const char* Text2,
                                              const char* Delimiter, char* Buffer, int BufferSize);
/* Forwarded with session id 0. */
LODGE_EXPORT int LODGE_API createCryptoStore(
    const char* FacSignFileName, const char* FacEncryptFilename, const char* TrustFilename,
    const char* KavPublicKeySignFilename, const char* KavPublicKeyEncryptFilename,
    const char* Passphrase, const char* DestinationFilename, const char* NewPassphrase);

/* ---- Forwarded operations: transmissions ---- */

LODGE_EXPORT int LODGE_API createTransmission(int SessionId, const char* Text);
LODGE_EXPORT int LODGE_API cancelTransmission(int SessionId);
LODGE_EXPORT int LODGE_API sendTransmission(int SessionId);
LODGE_EXPORT int LODGE_API setTransmissionElement(int SessionId, const char* ElementName,
                                                  const char* ElementValue);
LODGE_EXPORT int LODGE_API getTransmissionElement(int SessionId, const char* ElementName,
                                                  char* Buffer, int BufferSize);

/* ---- Forwarded operations: DB claims ---- */

LODGE_EXPORT int LODGE_API addDBClaim(int SessionId, const char* Text);
LODGE_EXPORT int LODGE_API includeDBClaim(int SessionId);
LODGE_EXPORT int LODGE_API createDBClaim(int SessionId);
LODGE_EXPORT int LODGE_API cancelDBClaim(int SessionId);
LODGE_EXPORT int LODGE_API setDBClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue);
LODGE_EXPORT int LODGE_API getDBClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize);
LODGE_EXPORT int LODGE_API getDBClaim(int SessionId, char* Buffer, int BufferSize);

/* ---- Forwarded operations: PC claims ---- */

LODGE_EXPORT int LODGE_API addPCClaim(int SessionId, const char* Text);
LODGE_EXPORT int LODGE_API createPCClaim(int SessionId, const char* ClaimType);
LODGE_EXPORT int LODGE_API cancelPCClaim(int SessionId);
LODGE_EXPORT int LODGE_API submitPCClaim(int SessionId, const char* Passphrase);
LODGE_EXPORT int LODGE_API acceptPCClaim(int SessionId, const char* Passphrase);
LODGE_EXPORT int LODGE_API getPCClaim(int SessionId, char* Buffer, int BufferSize);
LODGE_EXPORT int LODGE_API clearClaim(int SessionId);
LODGE_EXPORT int LODGE_API setPCClaimCondition(int SessionId, const char* ConditionName);
LODGE_EXPORT int LODGE_API setPCClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue);
LODGE_EXPORT int LODGE_API clearPCClaimElement(int SessionId, const char* ElementName);
LODGE_EXPORT int LODGE_API getPCClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize);

/* ---- Forwarded operations: vouchers and services ---- */

LODGE_EXPORT int LODGE_API createPCVoucher(int SessionId, const char* VoucherSeqNum);
LODGE_EXPORT int LODGE_API createDBVoucher(int SessionId, const char* VoucherSeqNum);
LODGE_EXPORT int LODGE_API cancelVoucher(int SessionId, const char* VoucherSeqNum);
LODGE_EXPORT int LODGE_API setVoucherCondition(int SessionId, const char* VoucherSeqNum,
                                               const char* Condition);
LODGE_EXPORT int LODGE_API setVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, const char* ElementValue);
LODGE_EXPORT int LODGE_API clearVoucherElement(int SessionId, const char* VoucherSeqNum,
                                               const char* ElementName);
LODGE_EXPORT int LODGE_API getVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, char* Buffer, int BufferSize);
LODGE_EXPORT int LODGE_API createService(int SessionId, const char* VoucherSeqNum,
                                         const char* ServiceId);
LODGE_EXPORT int LODGE_API cancelService(int SessionId, const char* ServiceId);
LODGE_EXPORT int LODGE_API setServiceCondition(int SessionId, const char* ServiceId,
                                               const char* Condition);
LODGE_EXPORT int LODGE_API setServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, const char* ElementValue);
LODGE_EXPORT int LODGE_API clearServiceElement(int SessionId, const char* ServiceId,
                                               const char* ElementName);
LODGE_EXPORT int LODGE_API getServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, char* Buffer, int BufferSize);

/* ---- Forwarded operations: reports ---- */

LODGE_EXPORT int LODGE_API createReport(int SessionId, const char* ReportName,
                                        const char* SelectionCriteria);
LODGE_EXPORT int LODGE_API getReportElement(int SessionId, const char* ElementName, char* Buffer,
                                            int BufferSize);
LODGE_EXPORT int LODGE_API getNextReportClaim(int SessionId);
LODGE_EXPORT int LODGE_API getNextReportService(int SessionId);
LODGE_EXPORT int LODGE_API clearReport(int SessionId);
LODGE_EXPORT int LODGE_API resetReport(int SessionId);
/* The answer is the client's result code itself. */
LODGE_EXPORT int LODGE_API isReportAvailable(int SessionId);
LODGE_EXPORT int LODGE_API getNextReportRow(int SessionId);
LODGE_EXPORT int LODGE_API getNextReport(int SessionId);
LODGE_EXPORT int LODGE_API unloadReport(int SessionId, char* Buffer, int BufferSize);

/* ---- Forwarded operations: session settings ---- */

LODGE_EXPORT int LODGE_API resetSession(int SessionId);
/* Values of elements whose name begins with "AuthProxy" (any case) are never logged. */
LODGE_EXPORT int LODGE_API setSessionElement(int SessionId, const char* ElementName,
                                             const char* ElementValue);
LODGE_EXPORT int LODGE_API getSessionElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize);
/* Values are never logged when PathType begins with "AuthProxy" (any case). */
LODGE_EXPORT int LODGE_API setPathName(int SessionId, const char* PathType, const char* FilePath);
LODGE_EXPORT int LODGE_API getPathName(int SessionId, const char* PathType, char* Buffer,
                                       int BufferSize);

/* ---- Forwarded operations: business objects ---- */

LODGE_EXPORT int LODGE_API cancelBusinessObject(int SessionId, const char* Text);
LODGE_EXPORT int LODGE_API setBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName,
                                                    const char* ElementValue);
LODGE_EXPORT int LODGE_API getBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName, char* Buffer,
                                                    int BufferSize);
LODGE_EXPORT int LODGE_API resetBusinessObjectElement(int SessionId, const char* Text1,
                                                      const char* Text2);
LODGE_EXPORT int LODGE_API setBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2);
LODGE_EXPORT int LODGE_API getBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2, char* Buffer,
                                                      int BufferSize);

/* ---- Forwarded operations: content ---- */

LODGE_EXPORT int LODGE_API includeContent(int SessionId);
LODGE_EXPORT int LODGE_API addContent(int SessionId, const char* Text);
LODGE_EXPORT int LODGE_API getContent(int SessionId, char* Buffer, int BufferSize);
LODGE_EXPORT int LODGE_API sendContent(int SessionId, const char* TransmissionType,
                                       const char* Passphrase);
LODGE_EXPORT int LODGE_API acceptContent(int SessionId, const char* Passphrase);
LODGE_EXPORT int LODGE_API unloadContent(int SessionId, char* Buffer, int BufferSize);
LODGE_EXPORT int LODGE_API loadContent(int SessionId, const char* Text1, const char* Text2,
                                       const char* Text3);

/* ---- Forwarded operations: ids, texts, flags ---- */

LODGE_EXPORT int LODGE_API getUniqueId(int SessionId, char* Buffer, int BufferSize);
LODGE_EXPORT int LODGE_API getNextUniqueId(int SessionId, char* Buffer, int BufferSize);
/* The client's text for a result code given as decimal text. */
LODGE_EXPORT int LODGE_API getErrorText(int SessionId, const char* errorCode, char* Buffer,
                                        int BufferSize);
/* The answer is the client's result code itself. */
LODGE_EXPORT int LODGE_API isSignatureRequired(int SessionId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LODGELINE_LODGELINE_H_ */
