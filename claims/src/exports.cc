// The 81 C exports of the claims interface. Each is a thin entry that hands a fixed
// description of itself to the forwarding step or to its own operation; the contract of each
// is in include/lodgeline/lodgeline.h. No C++ exception leaves this file: the internal code
// reports failures through result codes only; the entries with logic of their own run it
// through Guarded, the forwarded ones through the forwarding step, which catches the same way.
#include <type_traits>

#include "lifecycle.h"
#include "lodgeline/lodgeline.h"
#include "operations.h"

using lodgeline::AuthoriseKind;
using lodgeline::Forward;
using lodgeline::ForwardWithOutput;
using lodgeline::IsAuthProxyName;

namespace {

// Runs one export's work so that no C++ exception (an allocation failure, say) reaches the C
// caller: it becomes the internal-failure code.
template <typename Work>
auto Guarded(Work work) noexcept -> decltype(work()) {
  // Every export that goes through Guarded runs its work inside this try, so an exception thrown
  // anywhere below, such as std::bad_alloc, is caught here and never reaches the noexcept
  // boundary, where it would call std::terminate in the host process.
  try {
    // On success the lambda's own result is returned untouched, so each export's result code or
    // pointer comes straight from its operation.
    return work();
  } catch (...) {
    // The fallback is chosen at compile time from the lambda's return type, because a pointer
    // result cannot carry a result code.
    if constexpr (std::is_pointer_v<decltype(work())>) {
      // Of the entries routed through Guarded, only getLodgelineCDLLVersion returns a pointer, so
      // a throw there still hands the caller lodgeline::kLibraryVersion rather than a code.
      return lodgeline::kLibraryVersion;
    } else {
      // Every int-returning entry reports LODGE_RC_INTERNAL for whatever was thrown; the exception
      // itself is dropped without a log line.
      return LODGE_RC_INTERNAL;
    }
  }
}

}  // namespace

extern "C" {

// Takes no arguments, so the lambda captures nothing. An AttachFrame of Kind::kCall will not run
// while IsLoaded() is false or the runtime has no VM; it logs a line naming loadLodgeline and sets
// LODGE_RC_NOT_LOADED.
LODGE_EXPORT int LODGE_API loadLodgeline(void) {
  return Guarded([] { return lodgeline::LoadLodgeline(); });
}

// This entry is also guarded, so a throw while unloading comes back as LODGE_RC_INTERNAL instead
// of ending the host process.
LODGE_EXPORT int LODGE_API unloadLodgeline(void) {
  return Guarded([] { return lodgeline::UnloadLodgeline(); });
}

// The lambda captures the count pointer by reference and hands it on unchanged, so what a null
// count does is decided by CountJVMs alone.
LODGE_EXPORT int LODGE_API lodgeCountJVMs(int* count) {
  return Guarded([&] { return lodgeline::CountJVMs(count); });
}

// The result is the string pointer itself, not a code; a throw here falls back to the pointer
// branch of Guarded.
LODGE_EXPORT const char* LODGE_API getLodgelineCDLLVersion(void) {
  return Guarded([&] { return lodgeline::LibraryVersion(); });
}

// Buffer and BufferSize pass through as given, so any size check, including a zero or negative
// BufferSize, happens in GetVersionId.
LODGE_EXPORT int LODGE_API getVersionId(char* Buffer, int BufferSize) {
  return Guarded([&] { return lodgeline::GetVersionId(Buffer, BufferSize); });
}

LODGE_EXPORT int LODGE_API createSessionLodgeline(int* SessionId, const char* FilePath,
                                                  const char* Passphrase) {
  // All three pointers are captured by reference and passed on unchanged; validating them is left
  // to CreateSession.
  return Guarded([&] { return lodgeline::CreateSession(SessionId, FilePath, Passphrase); });
}

// Force passes through as a plain int, so its meaning is whatever DestroySession gives it.
LODGE_EXPORT int LODGE_API destroySessionLodgeline(int SessionId, int Force) {
  return Guarded([&] { return lodgeline::DestroySession(SessionId, Force); });
}

LODGE_EXPORT int LODGE_API createBusinessObject(int SessionId, const char* BusinessObjectType,
                                                const char* BusinessObjectPath, const char* ID,
                                                char* Buffer, int BufferSize) {
  // The three texts here are all const char*, so the compiler cannot catch a swap against
  // CreateBusinessObject's parameter order; only this call keeps type, path and ID in their
  // places.
  return Guarded([&] {
    return lodgeline::CreateBusinessObject(SessionId, BusinessObjectType, BusinessObjectPath, ID,
                                           Buffer, BufferSize);
  });
}

// The three authorise entries share one Authorise operation and differ only in the AuthoriseKind
// they pass. Adding another kind means a new enumerator plus an entry of this same shape.
LODGE_EXPORT int LODGE_API authoriseDBClaim(int SessionId, const char* Passphrase, int* Size) {
  return Guarded(
      [&] { return lodgeline::Authorise(AuthoriseKind::kDBClaim, SessionId, Passphrase, Size); });
}

LODGE_EXPORT int LODGE_API authorisePCClaim(int SessionId, const char* Passphrase, int* Size) {
  // The body is the same as authoriseDBClaim except for AuthoriseKind::kPCClaim.
  return Guarded(
      [&] { return lodgeline::Authorise(AuthoriseKind::kPCClaim, SessionId, Passphrase, Size); });
}

LODGE_EXPORT int LODGE_API authoriseContent(int SessionId, const char* Passphrase, int* Size) {
  // The body is the same again, with AuthoriseKind::kContent.
  return Guarded(
      [&] { return lodgeline::Authorise(AuthoriseKind::kContent, SessionId, Passphrase, Size); });
}

LODGE_EXPORT int LODGE_API listBusinessObject(int SessionId, const char* Text1, const char* Text2,
                                              const char* Delimiter, char* Buffer, int BufferSize) {
  // Text1, Text2 and Delimiter are all const char*, so their order against ListBusinessObject's
  // parameters is kept by this call alone.
  return Guarded([&] {
    return lodgeline::ListBusinessObject(SessionId, Text1, Text2, Delimiter, Buffer, BufferSize);
  });
}

LODGE_EXPORT int LODGE_API createCryptoStore(
    const char* FacSignFileName, const char* FacEncryptFilename, const char* TrustFilename,
    const char* KavPublicKeySignFilename, const char* KavPublicKeyEncryptFilename,
    const char* Passphrase, const char* DestinationFilename, const char* NewPassphrase) {
  // The eight C strings are brace-initialised, by position, into the single argument that
  // CreateCryptoStore takes, so this list must follow that aggregate's field order. Because every
  // field is const char*, a swapped pair would still compile and would silently exchange two file
  // names.
  return lodgeline::CreateCryptoStore({FacSignFileName, FacEncryptFilename, TrustFilename,
                                       KavPublicKeySignFilename, KavPublicKeyEncryptFilename,
                                       Passphrase, DestinationFilename, NewPassphrase});
}

// ---- Forwarded operations ----

LODGE_EXPORT int LODGE_API createTransmission(int SessionId, const char* Text) {
  // Each forwarded entry passes a literal equal to its own export name, then the session, then its
  // input texts in parameter order. The braces build the text list, so its length is the number of
  // texts the operation takes: here one.
  return Forward("createTransmission", SessionId, {Text});
}

LODGE_EXPORT int LODGE_API cancelTransmission(int SessionId) {
  // Empty braces mean no texts, so the operation receives only the session.
  return Forward("cancelTransmission", SessionId, {});
}

LODGE_EXPORT int LODGE_API sendTransmission(int SessionId) {
  return Forward("sendTransmission", SessionId, {});
}

LODGE_EXPORT int LODGE_API setTransmissionElement(int SessionId, const char* ElementName,
                                                  const char* ElementValue) {
  // The name comes before the value. The order inside the braces is all that tells the forwarding
  // step which text is which.
  return Forward("setTransmissionElement", SessionId, {ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API getTransmissionElement(int SessionId, const char* ElementName,
                                                  char* Buffer, int BufferSize) {
  // Entries that return text use ForwardWithOutput, which takes the same name, session and texts
  // plus the caller's Buffer and BufferSize. Here the one input text is the element name.
  return ForwardWithOutput("getTransmissionElement", SessionId, {ElementName}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API addDBClaim(int SessionId, const char* Text) {
  return Forward("addDBClaim", SessionId, {Text});
}

LODGE_EXPORT int LODGE_API includeDBClaim(int SessionId) {
  return Forward("includeDBClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API createDBClaim(int SessionId) {
  return Forward("createDBClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API cancelDBClaim(int SessionId) {
  return Forward("cancelDBClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API setDBClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  return Forward("setDBClaimElement", SessionId, {ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API getDBClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return ForwardWithOutput("getDBClaimElement", SessionId, {ElementName}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API getDBClaim(int SessionId, char* Buffer, int BufferSize) {
  // There are no input texts, only the output pair that receives the claim.
  return ForwardWithOutput("getDBClaim", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API addPCClaim(int SessionId, const char* Text) {
  return Forward("addPCClaim", SessionId, {Text});
}

LODGE_EXPORT int LODGE_API createPCClaim(int SessionId, const char* ClaimType) {
  return Forward("createPCClaim", SessionId, {ClaimType});
}

LODGE_EXPORT int LODGE_API cancelPCClaim(int SessionId) {
  return Forward("cancelPCClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API submitPCClaim(int SessionId, const char* Passphrase) {
  // The trailing false is passed only by the forwarded entries that carry a Passphrase: this one,
  // acceptPCClaim, sendContent and acceptContent. Every other forwarded entry either leaves that
  // argument at its default or computes it from a name.
  return Forward("submitPCClaim", SessionId, {Passphrase}, false);
}

LODGE_EXPORT int LODGE_API acceptPCClaim(int SessionId, const char* Passphrase) {
  // This passes the same false as submitPCClaim, for the same kind of Passphrase argument.
  return Forward("acceptPCClaim", SessionId, {Passphrase}, false);
}

LODGE_EXPORT int LODGE_API getPCClaim(int SessionId, char* Buffer, int BufferSize) {
  return ForwardWithOutput("getPCClaim", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API clearClaim(int SessionId) {
  return Forward("clearClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API setPCClaimCondition(int SessionId, const char* ConditionName) {
  return Forward("setPCClaimCondition", SessionId, {ConditionName});
}

LODGE_EXPORT int LODGE_API setPCClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  return Forward("setPCClaimElement", SessionId, {ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API clearPCClaimElement(int SessionId, const char* ElementName) {
  return Forward("clearPCClaimElement", SessionId, {ElementName});
}

LODGE_EXPORT int LODGE_API getPCClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return ForwardWithOutput("getPCClaimElement", SessionId, {ElementName}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API createPCVoucher(int SessionId, const char* VoucherSeqNum) {
  return Forward("createPCVoucher", SessionId, {VoucherSeqNum});
}

LODGE_EXPORT int LODGE_API createDBVoucher(int SessionId, const char* VoucherSeqNum) {
  return Forward("createDBVoucher", SessionId, {VoucherSeqNum});
}

LODGE_EXPORT int LODGE_API cancelVoucher(int SessionId, const char* VoucherSeqNum) {
  return Forward("cancelVoucher", SessionId, {VoucherSeqNum});
}

LODGE_EXPORT int LODGE_API setVoucherCondition(int SessionId, const char* VoucherSeqNum,
                                               const char* Condition) {
  return Forward("setVoucherCondition", SessionId, {VoucherSeqNum, Condition});
}

LODGE_EXPORT int LODGE_API setVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, const char* ElementValue) {
  // Three texts go in the order voucher number, element name, value. Across this file, forwarded
  // entries take between zero and three texts.
  return Forward("setVoucherElement", SessionId, {VoucherSeqNum, ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API clearVoucherElement(int SessionId, const char* VoucherSeqNum,
                                               const char* ElementName) {
  return Forward("clearVoucherElement", SessionId, {VoucherSeqNum, ElementName});
}

LODGE_EXPORT int LODGE_API getVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, char* Buffer,
                                             int BufferSize) {
  // Two lookup texts go before the output buffer, in the same order as the parameters.
  return ForwardWithOutput("getVoucherElement", SessionId, {VoucherSeqNum, ElementName}, Buffer,
                           BufferSize);
}

LODGE_EXPORT int LODGE_API createService(int SessionId, const char* VoucherSeqNum,
                                         const char* ServiceId) {
  return Forward("createService", SessionId, {VoucherSeqNum, ServiceId});
}

LODGE_EXPORT int LODGE_API cancelService(int SessionId, const char* ServiceId) {
  return Forward("cancelService", SessionId, {ServiceId});
}

LODGE_EXPORT int LODGE_API setServiceCondition(int SessionId, const char* ServiceId,
                                               const char* Condition) {
  return Forward("setServiceCondition", SessionId, {ServiceId, Condition});
}

LODGE_EXPORT int LODGE_API setServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, const char* ElementValue) {
  // This is the service counterpart of setVoucherElement: three texts, keyed by ServiceId instead
  // of a voucher number.
  return Forward("setServiceElement", SessionId, {ServiceId, ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API clearServiceElement(int SessionId, const char* ServiceId,
                                               const char* ElementName) {
  return Forward("clearServiceElement", SessionId, {ServiceId, ElementName});
}

LODGE_EXPORT int LODGE_API getServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return ForwardWithOutput("getServiceElement", SessionId, {ServiceId, ElementName}, Buffer,
                           BufferSize);
}

LODGE_EXPORT int LODGE_API createReport(int SessionId, const char* ReportName,
                                        const char* SelectionCriteria) {
  return Forward("createReport", SessionId, {ReportName, SelectionCriteria});
}

LODGE_EXPORT int LODGE_API getReportElement(int SessionId, const char* ElementName, char* Buffer,
                                            int BufferSize) {
  return ForwardWithOutput("getReportElement", SessionId, {ElementName}, Buffer, BufferSize);
}

// The report-walking entries take no texts and no buffer, so each gives back only the int the
// forwarding step returns.
LODGE_EXPORT int LODGE_API getNextReportClaim(int SessionId) {
  return Forward("getNextReportClaim", SessionId, {});
}

LODGE_EXPORT int LODGE_API getNextReportService(int SessionId) {
  return Forward("getNextReportService", SessionId, {});
}

LODGE_EXPORT int LODGE_API clearReport(int SessionId) {
  return Forward("clearReport", SessionId, {});
}

LODGE_EXPORT int LODGE_API resetReport(int SessionId) {
  return Forward("resetReport", SessionId, {});
}

// Like the other report entries, the int result is the only thing this entry returns to the
// caller.
LODGE_EXPORT int LODGE_API isReportAvailable(int SessionId) {
  return Forward("isReportAvailable", SessionId, {});
}

LODGE_EXPORT int LODGE_API getNextReportRow(int SessionId) {
  return Forward("getNextReportRow", SessionId, {});
}

LODGE_EXPORT int LODGE_API getNextReport(int SessionId) {
  return Forward("getNextReport", SessionId, {});
}

LODGE_EXPORT int LODGE_API unloadReport(int SessionId, char* Buffer, int BufferSize) {
  // Unload entries take no input texts and write their output into the caller's Buffer, bounded by
  // BufferSize.
  return ForwardWithOutput("unloadReport", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API resetSession(int SessionId) {
  return Forward("resetSession", SessionId, {});
}

LODGE_EXPORT int LODGE_API setSessionElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  // The flag is computed per call: it is false when IsAuthProxyName accepts ElementName and true
  // for every other name. So the same export clears or keeps the flag depending on the element
  // named.
  return Forward("setSessionElement", SessionId, {ElementName, ElementValue},
                 !IsAuthProxyName(ElementName));
}

LODGE_EXPORT int LODGE_API getSessionElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  // The getter applies the same test to the name, so a value read back under such a name gets the
  // same flag as one written under it.
  return ForwardWithOutput("getSessionElement", SessionId, {ElementName}, Buffer, BufferSize,
                           !IsAuthProxyName(ElementName));
}

LODGE_EXPORT int LODGE_API setPathName(int SessionId, const char* PathType, const char* FilePath) {
  // For path entries the test is applied to PathType, not to FilePath.
  return Forward("setPathName", SessionId, {PathType, FilePath}, !IsAuthProxyName(PathType));
}

LODGE_EXPORT int LODGE_API getPathName(int SessionId, const char* PathType, char* Buffer,
                                       int BufferSize) {
  // This mirrors setPathName: the flag depends on PathType alone.
  return ForwardWithOutput("getPathName", SessionId, {PathType}, Buffer, BufferSize,
                           !IsAuthProxyName(PathType));
}

LODGE_EXPORT int LODGE_API cancelBusinessObject(int SessionId, const char* Text) {
  return Forward("cancelBusinessObject", SessionId, {Text});
}

LODGE_EXPORT int LODGE_API setBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName,
                                                    const char* ElementValue) {
  // The order is path, element name, value; all three are const char*, so only these braces keep
  // them in place.
  return Forward("setBusinessObjectElement", SessionId,
                 {BusinessObjectPath, ElementName, ElementValue});
}

LODGE_EXPORT int LODGE_API getBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName, char* Buffer,
                                                    int BufferSize) {
  // Two lookup texts come before the output pair, matching getServiceElement and getVoucherElement
  // in shape.
  return ForwardWithOutput("getBusinessObjectElement", SessionId, {BusinessObjectPath, ElementName},
                           Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API resetBusinessObjectElement(int SessionId, const char* Text1,
                                                      const char* Text2) {
  return Forward("resetBusinessObjectElement", SessionId, {Text1, Text2});
}

LODGE_EXPORT int LODGE_API setBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2) {
  return Forward("setBusinessObjectCondition", SessionId, {Text1, Text2});
}

LODGE_EXPORT int LODGE_API getBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2, char* Buffer,
                                                      int BufferSize) {
  return ForwardWithOutput("getBusinessObjectCondition", SessionId, {Text1, Text2}, Buffer,
                           BufferSize);
}

LODGE_EXPORT int LODGE_API includeContent(int SessionId) {
  return Forward("includeContent", SessionId, {});
}

LODGE_EXPORT int LODGE_API addContent(int SessionId, const char* Text) {
  return Forward("addContent", SessionId, {Text});
}

LODGE_EXPORT int LODGE_API getContent(int SessionId, char* Buffer, int BufferSize) {
  return ForwardWithOutput("getContent", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API sendContent(int SessionId, const char* TransmissionType,
                                       const char* Passphrase) {
  // This takes two texts and the same trailing false as the other Passphrase entries; Passphrase
  // is the second text, after TransmissionType.
  return Forward("sendContent", SessionId, {TransmissionType, Passphrase}, false);
}

LODGE_EXPORT int LODGE_API acceptContent(int SessionId, const char* Passphrase) {
  return Forward("acceptContent", SessionId, {Passphrase}, false);
}

LODGE_EXPORT int LODGE_API unloadContent(int SessionId, char* Buffer, int BufferSize) {
  return ForwardWithOutput("unloadContent", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API loadContent(int SessionId, const char* Text1, const char* Text2,
                                       const char* Text3) {
  // The three unnamed texts are passed in order, and their meaning is left to the forwarded
  // operation.
  return Forward("loadContent", SessionId, {Text1, Text2, Text3});
}

LODGE_EXPORT int LODGE_API getUniqueId(int SessionId, char* Buffer, int BufferSize) {
  return ForwardWithOutput("getUniqueId", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API getNextUniqueId(int SessionId, char* Buffer, int BufferSize) {
  // This has the same shape as getUniqueId, with no input texts and only the output pair.
  return ForwardWithOutput("getNextUniqueId", SessionId, {}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API getErrorText(int SessionId, const char* errorCode, char* Buffer,
                                        int BufferSize) {
  // The error code arrives as text, not as an int, and is forwarded as the one input text.
  return ForwardWithOutput("getErrorText", SessionId, {errorCode}, Buffer, BufferSize);
}

LODGE_EXPORT int LODGE_API isSignatureRequired(int SessionId) {
  // This entry has no texts and no output buffer, so the int result is all it gives back.
  return Forward("isSignatureRequired", SessionId, {});
}

}  // extern "C"
