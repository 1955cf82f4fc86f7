// Arbitrary bytes as MIME text through the S/MIME decoder (the MIME manager on GMime, gzip
// layers, nested multiparts) with no store, then the decoded message encoded and decoded
// again. Failures must be ComExceptions; anything else, or a memory error, is a finding.
//
// Seeds: a few messages finished by the library (plain, multipart, compressed) and messages
// of `openssl smime -sign` / `-encrypt`.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "core/mime.h"
#include "core/smime_factory.h"
#include "provider/mime/mime_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VorRef<VorMimeFactory> factory = MakeVor<VorMimeFactory>(nullptr);
  VorRef<VorMimeMessage> decoded;
  try {
    decoded = factory->DecodeMessage(data, size);
  } catch (const ComException&) {
    return 0;
  }
  try {
    const SecureBuffer text = MimeManager::Instance().Encode(*decoded, true);
    (void)factory->DecodeMessage(text.data(), text.size());
  } catch (const ComException&) {
  }
  return 0;
}
