/*
 * Converts certificates and PKCS#7 messages to and from DER buffers, and drains BIOs into buffers.
 * Encoding sizes the buffer with a first i2d call and writes into it with a second. Parsing
 * decodes into an object created on the given library context.
 */
#include "provider/security/pkcs7_support.h"

#include <openssl/bio.h>

#include <climits>
#include <cstring>

namespace vor {

namespace {

// The encoding of `object` by the i2d function `encode`, sized by a first call.
template <typename T>
SecureBuffer Encode(T* object, int (*encode)(const T*, unsigned char**), const char* function) {
  // With a null output pointer the i2d call only returns the length. The second call advances the
  // cursor and must write exactly that many bytes.
  const int length = encode(object, nullptr);
  VOR_OPENSSL_CHECK(length > 0, function);
  SecureBuffer der(static_cast<size_t>(length));
  unsigned char* cursor = der.mutable_data();
  VOR_OPENSSL_CHECK(encode(object, &cursor) == length, function);
  return der;
}

}  // namespace

SecureBuffer Pkcs7Der(PKCS7* p7) { return Encode<PKCS7>(p7, i2d_PKCS7, "i2d_PKCS7_bio"); }

SecureBuffer CertificateDer(X509* certificate) {
  return Encode<X509>(certificate, i2d_X509, "i2d_X509");
}

openssl::Pkcs7Ptr ParsePkcs7(const SecureBuffer& der, OSSL_LIB_CTX* context) {
  openssl::BioPtr in = openssl::ReadBio(der);
  openssl::Pkcs7Ptr p7(PKCS7_new_ex(context, nullptr));
  VOR_OPENSSL_CHECK(p7 != nullptr, "d2i_PKCS7_bio");
  // Decoding into the pre-made object keeps the library context it was created with.
  PKCS7* slot = p7.get();
  if (d2i_PKCS7_bio(in.get(), &slot) == nullptr) {
    if (slot == nullptr) (void)p7.release();  // freed by the failed decoding
    VOR_OPENSSL_FAIL("d2i_PKCS7_bio");
  }
  return p7;
}

SecureBuffer ReadAll(BIO* bio, size_t expected) {
  constexpr size_t kPiece = 4096;
  SecureBuffer buffer(expected > 0 ? expected : kPiece);
  size_t used = 0;
  for (;;) {
    if (used == buffer.size()) {
      // Full: either the end has come (a right guess) or the buffer doubles.
      unsigned char probe[kPiece];
      const int got = BIO_read(bio, probe, sizeof probe);
      if (got <= 0) break;
      // For example, 100 expected bytes followed by a 50-byte probe give a 250-byte buffer with
      // 150 bytes used.
      SecureBuffer larger(buffer.size() * 2 + static_cast<size_t>(got));
      std::memcpy(larger.mutable_data(), buffer.data(), used);
      std::memcpy(larger.mutable_data() + used, probe, static_cast<size_t>(got));
      OPENSSL_cleanse(probe, sizeof probe);
      used += static_cast<size_t>(got);
      buffer = std::move(larger);
      continue;
    }
    const size_t room = buffer.size() - used;
    const int got = BIO_read(bio, buffer.mutable_data() + used,
                             static_cast<int>(room < kPiece ? room : kPiece));
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  // An exact fill returns the buffer itself. Otherwise only the used bytes are copied out, so a
  // BIO with nothing to read yields an empty buffer.
  if (used == buffer.size()) return buffer;
  return SecureBuffer(buffer.data(), used);
}

}  // namespace vor
