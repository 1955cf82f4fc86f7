// The checks that verification makes on a certificate or a CRL against a store: validity
// dates, the chain of stored CA certificates up to a self-signed root, and the issuer's CRL.
//
// Each check appends one verification result (core/verification_result.h) to the request's
// results list; a failed check never stops the others, so the caller sees every finding in
// the order the checks ran (validity, then the chain upwards with each issuer's validity
// before its signature check, then the CRL findings). Only the parsing of the DER handed in
// and failures of the store file raise.
//
// Lives for one engine operation; looks things up through the request's finder with
// requests derived from it. Not thread-safe.
#ifndef VOR_PROVIDER_SECURITY_VERIFICATION_H_
#define VOR_PROVIDER_SECURITY_VERIFICATION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base.h"

#include "core/secure_buffer.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_support.h"

class IssuerVisitor;
class OpenSSLEngine;
class VorCertificate;
class VorCrl;

class CertificateChecks {
 public:
  // Results go to `request.results`; look-ups use `request.finder`.
  CertificateChecks(OpenSSLEngine& engine, EngineRequest& request);

  // "Not Before" and "Not After"; with `walkChain` the chain of stored issuers ("Chain Check",
  // "Certificate Signature", each issuer's validity); with `checkCrl` the issuer's CRL ("CRL
  // Chain Check", or the CRL's own checks followed by "CRL Revocation" or "CRL Check").
  // Raises "d2i_X509_bio" when `der` is not a certificate.
  void Certificate(const SecureBuffer& der, bool walkChain, bool checkCrl);
  // "CRL Current", then "Issuer Check" or "CRL Signature"; with `issuerChain` the issuer's
  // validity and chain (no CRL check). Raises "d2i_X509_CRL_bio" when `der` is not a CRL.
  void Crl(const SecureBuffer& der, bool issuerChain);
  // "Key Usage Check": passed when the certificate has the digital-signature bit.
  void KeyUsage(const SecureBuffer& der);

  // DER of the stored issuer that the first chain walk found for its certificate (empty when
  // none was found or no walk ran). Signing carries it in the message without a second walk.
  const SecureBuffer& firstIssuer() const { return first_issuer_; }

 private:
  // The certificate object for `der`, made once per DER for all the results of this checker
  // (a description is the costly part of a result).
  VorCertificate* ObjectFor(const SecureBuffer& der);
  void Validity(X509* certificate, VorCertificate* object);
  void WalkChain(const SecureBuffer& der, X509* certificate, VorCertificate* object);
  void Revocation(X509* certificate, VorCertificate* object);
  void CrlChecks(const SecureBuffer& der, X509_CRL* crl, VorCrl* object, bool issuerChain);
  // Hands the stored issuers filed under `issuerName` (the one-line issuer name of walk's
  // certificate or CRL) to `visitor`, in store order, until it answers false. The candidates
  // of one name are read from the store once for the life of the checker: the signer's chain
  // and its CRL usually name the same issuer.
  void VisitIssuers(EngineRequest& walk, const std::string& issuerName, IssuerVisitor& visitor);
  void Add(int32_t check, bool passed, const char* text, int line, VorCertificate* certificate,
           VorCrl* crl = nullptr);
  void Add(int32_t check, bool passed, const std::string& text, int line,
           VorCertificate* certificate, VorCrl* crl = nullptr) {
    Add(check, passed, text.c_str(), line, certificate, crl);
  }

  OpenSSLEngine& engine_;
  EngineRequest& request_;
  std::map<std::string, VorRef<VorCertificate>> objects_;
  std::map<std::string, std::vector<SecureBuffer>> candidates_;
  SecureBuffer first_issuer_;
  bool walked_ = false;
};

#endif  // VOR_PROVIDER_SECURITY_VERIFICATION_H_
