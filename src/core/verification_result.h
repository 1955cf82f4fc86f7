// Verification results: one VorResult per check made on a certificate or a CRL (validity,
// chain, CRL), as produced by VorVerify, by the signer check before signing and by every
// signer of a decoded signature.
//
// A verification result is a VorResult (type 4) that also has a check name (GetName). Its
// failed flag is set for a failed check; its message code is the check's number and its
// message text "OK", "FAIL" or one of the FAIL texts. Its attribute list is "Message Text",
// "Line Number" and "File Name" (where the check was made). It holds the certificate or CRL
// the check is about (certificates / CRLs list) and its data is the display subject of that
// certificate or the display issuer of that CRL (GetValue).
//
// Immutable once appended to a results list; the reference counts are the only shared state.
#ifndef VOR_CORE_VERIFICATION_RESULT_H_
#define VOR_CORE_VERIFICATION_RESULT_H_

#include <cstdint>
#include <string_view>

#include "core/result.h"

class VorCertificate;
class VorCrl;

// The checks, by number.
enum VorCheck : int32_t {
  kVorCheckNotBefore = 0,
  kVorCheckNotAfter = 1,
  kVorCheckCrlCurrent = 2,
  kVorCheckIssuer = 3,
  kVorCheckCrlSignature = 4,
  kVorCheckChain = 5,
  kVorCheckCertificateSignature = 6,
  kVorCheckCrlChain = 7,
  kVorCheckCrlRevocation = 8,
  kVorCheckCrl = 9,
  kVorCheckKeyUsage = 10,
};

class VorVerificationResult final : public VorResult {
 public:
  // The name of check `check` ("Not Before" .. "Key Usage Check"); "" for another number.
  static const char* CheckName(int32_t check);

  // A passed check (`text` null: "OK") or a failed one (`text` null: "FAIL"), made at
  // `file`:`line`.
  VorVerificationResult(int32_t check, bool passed, const char* text, const char* file,
                        int line);

  // What the check is about; each may be called once. The data becomes the certificate's
  // display subject ("Subject", or its only attribute) or the CRL's display issuer; when both
  // are given, the certificate's.
  void AboutCertificate(VorCertificate* certificate);
  void AboutCrl(VorCrl* crl);

  // Name: the check name.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
};

// The verification results of `results` whose attributes match `criteria` (the find filter;
// null keeps all), as a new list typed for results. Shared by every object that answers
// ListResults / FindResults.
VorRef<VorList> MatchingResults(const VorList& results, VorBase* criteria);

#endif  // VOR_CORE_VERIFICATION_RESULT_H_
