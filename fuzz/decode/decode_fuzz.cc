// Arbitrary bytes through the engine's Decode, as an opaque message and, when the first byte
// is odd, as a detached signature over a fixed content. Certificates the message carries are
// described, checked and turned into objects on the way, so the checks are reached too. No
// store: look-ups find nothing. Failures must be ComExceptions; anything else is a finding.
// Seeds: signatures and envelopes from `openssl smime -sign/-encrypt -outform DER` and from the
// signing tests (docs/signing.md).
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OpenSSLEngine* engine = new OpenSSLEngine();
  EngineRequest request;
  request.input = SecureBuffer::Borrow(data, size);
  if (size > 0 && (data[0] & 1) != 0) request.content = SecureBuffer::FromText("fuzz content");
  try {
    engine->Decode(request);
  } catch (const ComException&) {
  }
  return 0;
}
