// Arbitrary bytes as a PKCS#12 file through the engine's import (pass phrase "fuzz"). A seed
// corpus of real files helps: `openssl pkcs12 -export ... -passout pass:fuzz` (see
// docs/certificates.md). Failures must be ComExceptions; anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OpenSSLEngine* engine = new OpenSSLEngine();
  EngineRequest request;
  request.input = SecureBuffer(data, size);
  request.passPhrase = SecureBuffer::FromText("fuzz");
  request.keyPassword = SecureBuffer::FromText("MDEyMzQ1Njc4OWFiY2RlZmdoaWprbG1u\n");
  try {
    engine->ImportP12(request);
  } catch (const ComException&) {
  }
  return 0;
}
