// The visitor that finds the issuer of a certificate or a CRL among stored CA certificates.
//
// Given to StoreFinder::VisitIssuers. For each candidate it parses the candidate's DER and
// checks the subject's signature with the candidate's public key (X509_verify for a
// certificate, X509_CRL_verify for a CRL). A candidate that does not verify the signature is
// skipped (the walk goes on); the first one that does is kept and ends the walk.
//
// Not thread-safe; lives for one walk. Candidates that cannot be parsed are skipped, since
// one damaged record must not hide the real issuer.
#ifndef VOR_PROVIDER_SECURITY_ISSUER_VISITOR_H_
#define VOR_PROVIDER_SECURITY_ISSUER_VISITOR_H_

#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_support.h"

class IssuerVisitor final : public CertificateVisitor {
 public:
  // The subject is a certificate (`crl` false) or a CRL (`crl` true), given as DER. Raises
  // "d2i_X509_bio" / "d2i_X509_CRL_bio" when the subject cannot be parsed. With `parsed`
  // (the engine's memo, which must outlive the visitor) the subject and the candidates are
  // taken from it rather than parsed again, and signature checks it has made are not made
  // again; the answers are the same. `subjectDer` must outlive the visitor.
  IssuerVisitor(const SecureBuffer& subjectDer, bool crl, vor::ParsedObjects* parsed = nullptr);

  bool Visit(const SecureBuffer& candidateDer) override;

  // Set when the finder called Visit at least once.
  bool visited() const { return visited_; }
  // Set when a candidate verified the subject's signature.
  bool found() const { return found_; }
  // For a certificate subject: the issuer found is self-signed (its one-line subject name
  // equals its one-line issuer name).
  bool selfSigned() const { return selfSigned_; }
  // DER of the issuer found (empty until found).
  const SecureBuffer& issuer() const { return issuer_; }

 private:
  // The certificate at `der` on OpenSSL's default context, or null when it cannot be parsed.
  vor::openssl::X509Ptr Candidate(const SecureBuffer& der);

  vor::ParsedObjects* parsed_;
  const SecureBuffer& subjectDer_;
  vor::openssl::X509Ptr certificate_;
  vor::openssl::X509CrlPtr crl_;
  bool visited_ = false;
  bool found_ = false;
  bool selfSigned_ = false;
  SecureBuffer issuer_;
};

#endif  // VOR_PROVIDER_SECURITY_ISSUER_VISITOR_H_
