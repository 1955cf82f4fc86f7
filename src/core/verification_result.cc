/*
 * Builds verification results and answers lookups over lists of them. A table indexed by check
 * number supplies each check's name. The constructor sets the message or the failure and files an
 * attribute list recording the message and where the check was made. AboutCertificate and AboutCrl
 * file the object checked and set the display data from its attributes. MatchingResults and
 * VorResult::FindResults filter a result's results list by attribute criteria.
 */
#include "core/verification_result.h"

#include <string>

#include "core/certificate.h"
#include "core/crl.h"
#include "core/list.h"

namespace {

// Indexed by check number, so the order must match VorCheck: index 0 is kVorCheckNotBefore and
// index 10 is kVorCheckKeyUsage.
constexpr const char* kCheckNames[] = {
    "Not Before",    "Not After",   "CRL Current",           "Issuer Check",
    "CRL Signature", "Chain Check", "Certificate Signature", "CRL Chain Check",
    "CRL Revocation", "CRL Check",  "Key Usage Check",
};

// The value of the attribute `name` of `list`, or, when there is none and the list holds a
// single attribute, that attribute's value; empty otherwise.
SecureBuffer DisplayValue(const VorList& list, const char* name) {
  if (const VorAttribute* found = list.GetAttributeByName(name, false)) {
    return found->value().Clone();
  }
  // Fallback: a list whose only element is an attribute, whatever its name, gives that attribute's
  // value.
  if (list.count() == 1 && list.at(0)->type() == kVorTypeAttribute) {
    return static_cast<const VorAttribute*>(list.at(0))->value().Clone();
  }
  return SecureBuffer();
}

}  // namespace

const char* VorVerificationResult::CheckName(int32_t check) {
  // Out-of-range numbers, such as -1 or 11, yield "" rather than reading past the table.
  if (check < 0 || check >= static_cast<int32_t>(std::size(kCheckNames))) return "";
  return kCheckNames[check];
}

VorVerificationResult::VorVerificationResult(int32_t check, bool passed, const char* text,
                                             const char* file, int line) {
  // A null text becomes "OK" when the check passed and "FAIL" when it failed. The same message is
  // both the result's text and the "Message Text" attribute.
  const char* message = text != nullptr ? text : passed ? "OK" : "FAIL";
  if (passed) {
    SetMessage(check, message);
  } else {
    SetFailure(check, message);
  }
  VorRef<VorList> attributes = MakeVor<VorList>(kVorTypeAttribute);
  attributes->AddAttribute("Message Text", message);
  attributes->AddFormattedAttribute("Line Number", "%d", line);
  attributes->AddAttribute("File Name", file);
  FileList(attributes.get());
}

void VorVerificationResult::AboutCertificate(VorCertificate* certificate) {
  VorRef<VorList> list = MakeVor<VorList>(kVorTypeCertificate);
  list->Append(certificate);
  FileList(list.get());
  SetData(DisplayValue(*certificate->attributes(), "Subject"));
}

void VorVerificationResult::AboutCrl(VorCrl* crl) {
  VorRef<VorList> list = MakeVor<VorList>(kVorTypeCrl);
  list->Append(crl);
  FileList(list.get());
  // The certificate's subject wins. When AboutCertificate came first, the CRL leaves the data
  // alone; when it comes later, its unconditional SetData overwrites the CRL's issuer.
  if (this->list(kVorTypeCertificate) == nullptr) {
    SetData(DisplayValue(*crl->attributes(), "Issuer"));
  }
}

int32_t VorVerificationResult::GetName(char* buffer, int32_t size) {
  // The check is the result's code (set once, by the constructor).
  const char* name = CheckName(code());
  // Returns what CopyOut returns; GetNameLength passes a null buffer and size 0 to learn the
  // length.
  return SecureBuffer::Borrow(name, std::char_traits<char>::length(name)).CopyOut(buffer, size);
}

int32_t VorVerificationResult::GetNameLength() { return GetName(nullptr, 0); }

// Elements that are not VorResult are skipped. With criteria given, a result lacking an attribute
// list is dropped, while null criteria keep every result.
VorRef<VorList> MatchingResults(const VorList& results, VorBase* criteria) {
  VorRef<VorList> matching = MakeVor<VorList>(kVorTypeResult);
  for (const VorRef<VorBase>& element : results) {
    auto* result = dynamic_cast<VorResult*>(element.get());
    if (result == nullptr) continue;
    VorList* attributes = result->list(kVorTypeAttribute);
    if (criteria == nullptr || (attributes != nullptr && attributes->Match(criteria))) {
      matching->Append(result);
    }
  }
  return matching;
}

// ---- Results lists of a result (VorVerify, decoding, signing) ----

VorRefResult VorResult::ListResults() { return FindResults(nullptr); }

// Fails with kVorListInvalid when the result has no results list filed, instead of returning an
// empty list.
VorRefResult VorResult::FindResults(VorBase* criteria) {
  VorList* results = list(kVorTypeResult);
  VOR_CHECK("VorResult::FindResults", results != nullptr, kVorListInvalid);
  return VorResult::WithList(MatchingResults(*results, criteria).get());
}
