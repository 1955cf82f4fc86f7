// PKCS#7 in and out of byte buffers, shared by signing, enveloping and decoding.
#ifndef VOR_PROVIDER_SECURITY_PKCS7_SUPPORT_H_
#define VOR_PROVIDER_SECURITY_PKCS7_SUPPORT_H_

#include <openssl/pkcs7.h>
#include <openssl/types.h>

#include <cstddef>

#include "core/secure_buffer.h"
#include "provider/security/openssl_support.h"

namespace vor {

// The DER encoding of `p7`, written straight into the buffer (no intermediate BIO copy).
// Raises "i2d_PKCS7_bio".
SecureBuffer Pkcs7Der(PKCS7* p7);
// The DER encoding of a certificate. Raises "i2d_X509".
SecureBuffer CertificateDer(X509* certificate);
// Parses DER PKCS#7 into an object bound to `context`, so that digests and ciphers of its
// later processing are fetched from there. Raises "d2i_PKCS7_bio".
openssl::Pkcs7Ptr ParsePkcs7(const SecureBuffer& der, OSSL_LIB_CTX* context);
// Everything `bio` yields until its end, read in pieces of 4096 bytes. `expected` sizes the
// buffer up front (the content length when known), so a right guess costs no re-copy.
SecureBuffer ReadAll(BIO* bio, size_t expected);

}  // namespace vor

#endif  // VOR_PROVIDER_SECURITY_PKCS7_SUPPORT_H_
