// Certificate and CRL checks (CertificateChecks), and the engine operations CheckCertificate
// and CheckCRL built on them.
#include "provider/security/verification.h"

#include <openssl/x509.h>

#include <set>
#include <string>
#include <vector>

#include "core/certificate.h"
#include "core/crl.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/verification_result.h"
#include "provider/security/describe.h"
#include "provider/security/issuer_visitor.h"
#include "provider/security/openssl_engine.h"

namespace {

using vor::openssl::X509CrlPtr;
using vor::openssl::X509Ptr;

// Prefix of the text for a chain or CRL issuer that cannot be followed. The issuer's display name
// is appended to it.
constexpr const char* kBrokenChain = "FAIL - Broken Chain - ";

// The certificate at `der` on the engine's context, parsed at most once per engine.
X509Ptr Parse(OpenSSLEngine& engine, const SecureBuffer& der) {
  return engine.parsed().Certificate(der.data(), der.size(), engine.libraryContext());
}

// Keeps a copy of every candidate the finder hands over.
class CollectingVisitor final : public CertificateVisitor {
 public:
  // Holds a reference, so the vector must outlive the visitor.
  explicit CollectingVisitor(std::vector<SecureBuffer>& candidates) : candidates_(candidates) {}
  bool Visit(const SecureBuffer& der) override {
    candidates_.push_back(der.Clone());
    // Returning true keeps the finder going, so it hands over every candidate.
    return true;
  }

 private:
  std::vector<SecureBuffer>& candidates_;
};

}  // namespace

// Both are held by reference. Results go to request.results, and each derived request shares the
// request's store and finder.
CertificateChecks::CertificateChecks(OpenSSLEngine& engine, EngineRequest& request)
    : engine_(engine), request_(request) {}

// Each result records the check, whether it passed, optional text, this file and the caller's
// __LINE__. It also points at the certificate or CRL it is about, when one is given.
void CertificateChecks::Add(int32_t check, bool passed, const char* text, int line,
                            VorCertificate* certificate, VorCrl* crl) {
  VorRef<VorVerificationResult> result =
      MakeVor<VorVerificationResult>(check, passed, text, VOR_SOURCE_FILE, line);
  if (certificate != nullptr) result->AboutCertificate(certificate);
  if (crl != nullptr) result->AboutCrl(crl);
  request_.results->Append(result.get());
}

void CertificateChecks::VisitIssuers(EngineRequest& walk, const std::string& issuerName,
                                     IssuerVisitor& visitor) {
  // Candidates are cached per issuer name for the life of this object, so a name met again in a
  // chain or for a CRL is not looked up a second time.
  auto found = candidates_.find(issuerName);
  if (found == candidates_.end()) {
    // Every candidate is read (the walk below may stop at the first), once.
    std::vector<SecureBuffer> candidates;
    CollectingVisitor collect(candidates);
    // The finder is asked with the derived request, and CollectingVisitor never stops it.
    request_.finder->VisitIssuers(walk, collect);
    found = candidates_.emplace(issuerName, std::move(candidates)).first;
  }
  for (const SecureBuffer& candidate : found->second) {
    // A false from the visitor ends the walk at the issuer it accepted.
    if (!visitor.Visit(candidate)) return;
  }
}

VorCertificate* CertificateChecks::ObjectFor(const SecureBuffer& der) {
  // The map is keyed by the DER bytes, so there is one object per distinct certificate and every
  // result about it points at the same object.
  VorRef<VorCertificate>& object = objects_[std::string(der.view())];
  if (!object) object = PrepareCertificateObject(engine_, der.Clone());
  return object.get();
}

// Validity is always checked. The chain walk and the CRL look-up run only when asked for.
void CertificateChecks::Certificate(const SecureBuffer& der, bool walkChain, bool checkCrl) {
  X509Ptr certificate = Parse(engine_, der);
  VorCertificate* object = ObjectFor(der);
  Validity(certificate.get(), object);
  if (walkChain) WalkChain(der, certificate.get(), object);
  if (checkCrl) Revocation(certificate.get(), object);
}

// An unreadable time compares as 0 and so fails either check.
void CertificateChecks::Validity(X509* certificate, VorCertificate* object) {
  // X509_cmp_current_time: negative before now, positive after now, 0 when unreadable.
  Add(kVorCheckNotBefore, X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0, nullptr,
      __LINE__, object);
  Add(kVorCheckNotAfter, X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0, nullptr,
      __LINE__, object);
}

void CertificateChecks::WalkChain(const SecureBuffer& der, X509* certificate,
                                  VorCertificate* object) {
  // Certificates already on the walk: cross-certified CAs would otherwise make it endless.
  std::set<std::string> seen{std::string(der.view())};
  SecureBuffer current_der = der.Clone();
  X509* current = certificate;
  VorRef<VorCertificate> current_object(object);
  // Owns the parsed issuer, so current stays valid through the next round.
  X509Ptr issuer;
  for (;;) {
    // Each round uses a new derived request whose certificate points at current_der's bytes.
    EngineRequest walk(EngineRequest::DerivedFrom{request_});
    walk.certificate = SecureBuffer::Borrow(current_der.data(), current_der.size());
    IssuerVisitor visitor(walk.certificate, false, &engine_.parsed());
    VisitIssuers(walk, vor::OneLineName(X509_get_issuer_name(current)), visitor);
    // walked_ is shared by every walk of this object, so first_issuer_ is set only from the first
    // walk's issuer.
    const bool first = !walked_;
    walked_ = true;
    // No candidate was offered for the issuer name, so the chain breaks here.
    if (!visitor.visited()) {
      Add(kVorCheckChain, false, kBrokenChain + vor::DisplayName(X509_get_issuer_name(current)),
          __LINE__, current_object.get());
      return;
    }
    // Candidates were offered, but none of them verified this certificate's signature.
    if (!visitor.found()) {
      Add(kVorCheckCertificateSignature, false, nullptr, __LINE__, current_object.get());
      return;
    }
    Add(kVorCheckCertificateSignature, true, nullptr, __LINE__, current_object.get());
    if (first) first_issuer_ = visitor.issuer().Clone();
    // A self-signed issuer ends the walk, and its own validity is not checked. Example, leaf to
    // intermediate to root: the leaf's two validity results and its signature pass, then the
    // intermediate's two validity results and its signature pass, six results in all.
    if (visitor.selfSigned()) return;
    if (!seen.insert(std::string(visitor.issuer().view())).second) {
      // The issuer came round again: no self-signed root ends this chain.
      Add(kVorCheckChain, false, kBrokenChain + vor::DisplayName(X509_get_issuer_name(current)),
          __LINE__, current_object.get());
      return;
    }
    // The issuer becomes the certificate checked next: its validity now, its signature on the next
    // round.
    issuer = Parse(engine_, visitor.issuer());
    current_object = VorRef<VorCertificate>(ObjectFor(visitor.issuer()));
    current_der = visitor.issuer().Clone();
    current = issuer.get();
    Validity(current, current_object.get());
  }
}

void CertificateChecks::Revocation(X509* certificate, VorCertificate* object) {
  const X509_NAME* issuer_name = X509_get_issuer_name(certificate);
  EngineRequest find(EngineRequest::DerivedFrom{request_});
  find.issuerName = SecureBuffer::FromView(vor::OneLineName(issuer_name));
  // The CRL is looked up by the issuer's one-line name on a derived request, and that request
  // carries the found CRL back in find.crl.
  if (!request_.finder->FindCRL(find)) {
    Add(kVorCheckCrlChain, false,
        "FAIL - No CRL Found for Issuer - " + vor::DisplayName(issuer_name), __LINE__, object);
    return;
  }
  X509CrlPtr crl = engine_.parsed().Crl(find.crl.data(), find.crl.size());
  VorRef<VorCrl> crl_object = VorCrl::Make(engine_, find.crl.Clone());
  // The CRL's own checks run here without walking its issuer's chain.
  CrlChecks(find.crl, crl.get(), crl_object.get(), false);

  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) != 0) continue;
    // A revocation date in the past makes the entry active. Either way, the first entry with the
    // certificate's serial gives one failure and ends the check.
    const bool active = X509_cmp_current_time(X509_REVOKED_get0_revocationDate(entry)) < 0;
    Add(kVorCheckCrlRevocation, false,
        active ? "FAIL - Certificate in CRL List" : "FAIL - Certificate in CRL List but not Active",
        __LINE__, object, crl_object.get());
    return;
  }
  // No entry matched, so the pass is attached to the CRL rather than to the certificate.
  Add(kVorCheckCrl, true, nullptr, __LINE__, nullptr, crl_object.get());
}

void CertificateChecks::Crl(const SecureBuffer& der, bool issuerChain) {
  X509CrlPtr crl = engine_.parsed().Crl(der.data(), der.size());
  VorRef<VorCrl> object = VorCrl::Make(engine_, der.Clone());
  CrlChecks(der, crl.get(), object.get(), issuerChain);
}

void CertificateChecks::CrlChecks(const SecureBuffer& der, X509_CRL* crl, VorCrl* object,
                                  bool issuerChain) {
  // A CRL without a next update names no time after which it is stale.
  const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl);
  // The CRL is stale only when nextUpdate exists and lies in the past.
  const bool stale = next_update != nullptr && X509_cmp_current_time(next_update) < 0;
  Add(kVorCheckCrlCurrent, !stale, stale ? "FAIL - Download a CURRENT CRL" : nullptr, __LINE__,
      nullptr, object);

  EngineRequest walk(EngineRequest::DerivedFrom{request_});
  walk.crl = SecureBuffer::Borrow(der.data(), der.size());
  IssuerVisitor visitor(walk.crl, true, &engine_.parsed());
  VisitIssuers(walk, vor::OneLineName(X509_CRL_get_issuer(crl)), visitor);
  if (!visitor.visited()) {
    Add(kVorCheckIssuer, false, kBrokenChain + vor::DisplayName(X509_CRL_get_issuer(crl)),
        __LINE__, nullptr, object);
    return;
  }
  // Visited but not verified is reported as a signature failure, not as a broken chain.
  Add(kVorCheckCrlSignature, visitor.found(), nullptr, __LINE__, nullptr, object);
  // The issuer's chain is walked without a CRL look-up, so checking a CRL does not lead on to
  // another CRL.
  if (visitor.found() && issuerChain) Certificate(visitor.issuer(), true, false);
}

void CertificateChecks::KeyUsage(const SecureBuffer& der) {
  VorCertificate* object = ObjectFor(der);
  // Passes when the certificate's description carries the digital signature flag.
  Add(kVorCheckKeyUsage, object->digital_signature(), nullptr, __LINE__, object);
}

// ---- Engine operations ----

void OpenSSLEngine::CheckCertificate(EngineRequest& request) {
  // Revocation is not looked up for a CA certificate. Its validity and chain are still checked.
  X509Ptr certificate = Parse(*this, request.certificate);
  CertificateChecks(*this, request)
      .Certificate(request.certificate, true, !vor::IsCaCertificate(certificate.get()));
}

void OpenSSLEngine::CheckCRL(EngineRequest& request) {
  // true means the CRL's issuer certificate is also checked and its chain walked.
  CertificateChecks(*this, request).Crl(request.crl, true);
}
