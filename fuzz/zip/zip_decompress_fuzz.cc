// Arbitrary bytes as a gzip member through GzipProvider::Decompress. Failures must be
// GzipExceptions; anything else, or a memory error, is a finding. What decompresses must
// compress into a member that decompresses to the same bytes again (a breach aborts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "provider/zip/gzip_provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SecureBuffer output;
  try {
    GzipProvider::Decompress(SecureBuffer::Borrow(data, size), output);
  } catch (const GzipException&) {
    return 0;
  }
  SecureBuffer member;
  SecureBuffer again;
  GzipProvider::Compress(output, member);
  GzipProvider::Decompress(member, again);
  if (again.view() != output.view()) std::abort();
  return 0;
}
