// Arbitrary bytes as a DER certificate and as a DER CRL, through the engine's descriptions
// (every attribute, key fields and the certificate objects built from them). Failures must
// be ComExceptions; anything else, or a memory error, is a finding.
//
// An object that is made keeps its own encoding only: its DER must be a prefix of the input
// that describes again to the same object with nothing left over (bytes after it, even a
// second object, are never kept). A breach aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/certificate.h"
#include "core/crl.h"
#include "core/exception.h"
#include "provider/security/describe.h"
#include "provider/security/openssl_engine.h"

namespace {

// `kept` is the start of `input`, and the parser, reading `kept` again, stops exactly at its end
// (measured by the parser's own cursor, not by the object's narrowed size).
template <typename Describe>
void CheckOwnEncoding(const SecureBuffer& input, const SecureBuffer& kept, Describe describe) {
  if (!kept.owned() || kept.empty() || kept.size() > input.size() ||
      input.view().substr(0, kept.size()) != kept.view()) {
    std::abort();
  }
  if (describe(kept) != kept.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OpenSSLEngine* engine = new OpenSSLEngine();
  const SecureBuffer input = SecureBuffer::Borrow(data, size);
  try {
    VorRef<VorCertificate> certificate = PrepareCertificateObject(*engine, input);
    (void)certificate->GetNameLength();
    CheckOwnEncoding(input, certificate->der(), [](const SecureBuffer& der) {
      return vor::DescribeCertificateDer(der.data(), der.size()).der_length;
    });
  } catch (const ComException&) {
  }
  try {
    VorRef<VorCrl> crl = VorCrl::Make(*engine, SecureBuffer::Borrow(data, size));
    (void)crl->GetNameLength();
    CheckOwnEncoding(input, crl->der(), [](const SecureBuffer& der) {
      return vor::DescribeCrlDer(der.data(), der.size()).der_length;
    });
  } catch (const ComException&) {
  }
  return 0;
}
