// Arbitrary bytes as a DER certificate and as a DER CRL, through the engine's descriptions
// (every attribute, key fields and the certificate objects built from them). Failures must
// be ComExceptions; anything else, or a memory error, is a finding.
#include <cstddef>
#include <cstdint>

#include "core/certificate.h"
#include "core/crl.h"
#include "core/exception.h"
#include "provider/security/openssl_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OpenSSLEngine* engine = new OpenSSLEngine();
  SecureBuffer der(data, size);
  try {
    VorRef<VorCertificate> certificate = PrepareCertificateObject(*engine, der.Clone());
    (void)certificate->GetNameLength();
  } catch (const ComException&) {
  }
  try {
    VorRef<VorCrl> crl = VorCrl::Make(*engine, der.Clone());
    (void)crl->GetNameLength();
  } catch (const ComException&) {
  }
  return 0;
}
