#include "provider/security/openssl_support.h"

#include <openssl/buffer.h>
#include <openssl/err.h>

#include <climits>

namespace vor::openssl {

void RaiseError(const char* function, const char* file, int line) {
  // The first queued error is the one that explains the failure; later ones are follow-ups.
  const unsigned long code = ERR_get_error();
  char text[1024];
  ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  throw OpenSSLException(function, file, line, static_cast<int32_t>(code), text);
}

BioPtr ReadBio(const void* data, size_t size) {
  static const unsigned char kNothing[1] = {0};
  if (size > static_cast<size_t>(INT_MAX)) {
    throw OpenSSLException(VOR_WHERE("BIO_new_mem_buf"), 0, "input too large for a memory BIO");
  }
  BioPtr bio(BIO_new_mem_buf(data != nullptr ? data : kNothing, static_cast<int>(size)));
  VOR_OPENSSL_CHECK(bio != nullptr, "BIO_new_mem_buf");
  return bio;
}

BioPtr ReadBio(const SecureBuffer& bytes) { return ReadBio(bytes.data(), bytes.size()); }

BioPtr NewMemoryBio() {
  BioPtr bio(BIO_new(BIO_s_secmem()));
  VOR_OPENSSL_CHECK(bio != nullptr, "BIO_new");
  return bio;
}

SecureBuffer DrainBio(BIO* bio) {
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(bio, &bytes);
  if (length <= 0 || bytes == nullptr) return SecureBuffer();
  SecureBuffer out(bytes, static_cast<size_t>(length));
  // Consume what was read so that a second drain does not hand out the same bytes again.
  (void)BIO_reset(bio);
  return out;
}

namespace {

// Writes all `size` bytes through `bio`, in slices a BIO call can take.
void WriteAll(BIO* bio, const unsigned char* data, size_t size) {
  while (size > 0) {
    const int slice = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    const int written = BIO_write(bio, data, slice);
    VOR_OPENSSL_CHECK(written > 0, "BIO_write");
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// A base64 filter pushed on top of `sink`; the returned chain owns both.
BioPtr Base64Over(BioPtr sink) {
  BioPtr chain(BIO_new(BIO_f_base64()));
  VOR_OPENSSL_CHECK(chain != nullptr, "BIO_new");
  BIO* pushed = BIO_push(chain.get(), sink.get());
  VOR_OPENSSL_CHECK(pushed != nullptr, "BIO_push");
  sink.release();  // now owned by the chain
  return chain;
}

}  // namespace

SecureBuffer Base64Encode(const void* data, size_t size) {
  BioPtr memory = NewMemoryBio();
  BIO* sink = memory.get();
  BioPtr chain = Base64Over(std::move(memory));
  WriteAll(chain.get(), static_cast<const unsigned char*>(data), size);
  VOR_OPENSSL_CHECK(BIO_flush(chain.get()) > 0, "BIO_flush");
  return DrainBio(sink);
}

SecureBuffer Base64Encode(const SecureBuffer& bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

SecureBuffer Base64Decode(const void* text, size_t size) {
  BioPtr chain = Base64Over(ReadBio(text, size));
  // Decoded data is never longer than three quarters of the text.
  SecureBuffer decoded(size / 4 * 3 + 3);
  size_t filled = 0;
  while (filled < decoded.size()) {
    const size_t room = decoded.size() - filled;
    const int slice = room > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(room);
    const int read = BIO_read(chain.get(), decoded.mutable_data() + filled, slice);
    if (read <= 0) break;
    filled += static_cast<size_t>(read);
  }
  ERR_clear_error();  // the filter queues nothing useful at the end of its input
  return SecureBuffer(decoded.data(), filled);
}

SecureBuffer Base64Decode(const SecureBuffer& text) {
  return Base64Decode(text.data(), text.size());
}

}  // namespace vor::openssl
