// Conventions shared by every engine operation that touches OpenSSL.
//
//  - Ownership: every OpenSSL object, BIO and OPENSSL_malloc block made during an operation is
//    held by one of the owners below, so it is freed when the operation's scope ends, normally
//    or by an exception. Reassigning an owner frees what it held.
//  - Failures: a failed OpenSSL call whose failure matters raises OpenSSLException through
//    VOR_OPENSSL_FAIL / VOR_OPENSSL_CHECK, carrying the call's name, this source location,
//    OpenSSL's first queued error code and OpenSSL's text for it. The thread's error queue is
//    emptied on the way, so a later failure does not report a stale code.
//  - Bytes cross between OpenSSL and SecureBuffers through memory BIOs: a read BIO borrowing a
//    buffer's bytes for input, a fresh memory BIO drained completely for output. Output BIOs
//    clear their memory when freed, since they often carry secrets.
//  - Base64 is OpenSSL's base64 filter BIO in its default form: a line feed after every 64
//    characters and one at the end of non-empty output.
#ifndef VOR_PROVIDER_SECURITY_OPENSSL_SUPPORT_H_
#define VOR_PROVIDER_SECURITY_OPENSSL_SUPPORT_H_

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/exception.h"
#include "core/secure_buffer.h"

namespace vor::openssl {

// Raises OpenSSLException for the failed call `function` (for example "EVP_CipherFinal").
[[noreturn]] void RaiseError(const char* function, const char* file, int line);

#define VOR_OPENSSL_FAIL(function) ::vor::openssl::RaiseError((function), VOR_SOURCE_FILE, __LINE__)
#define VOR_OPENSSL_CHECK(condition, function)    \
  do {                                            \
    if (!(condition)) VOR_OPENSSL_FAIL(function); \
  } while (0)

template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* object) const {
    if (object != nullptr) Free(object);
  }
};

using BioPtr = std::unique_ptr<BIO, FreeWith<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, FreeWith<X509_CRL, X509_CRL_free>>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, FreeWith<X509_ALGOR, X509_ALGOR_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, FreeWith<X509_SIG, X509_SIG_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using EvpCipherCtxPtr =
    std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EvpMdPtr = std::unique_ptr<EVP_MD, FreeWith<EVP_MD, EVP_MD_free>>;
using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, FreeWith<EVP_CIPHER, EVP_CIPHER_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, FreeWith<PKCS7, PKCS7_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, FreeWith<PKCS12, PKCS12_free>>;
using Pkcs8InfoPtr =
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreeWith<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// A stack of certificates together with the certificates on it.
struct X509StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// A block from OPENSSL_malloc (or handed out by OpenSSL to be freed with OPENSSL_free).
struct OpenSSLFree {
  void operator()(void* block) const { OPENSSL_free(block); }
};
using OpenSSLBlock = std::unique_ptr<unsigned char, OpenSSLFree>;

// A read-only memory BIO over `size` bytes at `data`, which must outlive the BIO.
// Raises "BIO_new_mem_buf".
BioPtr ReadBio(const void* data, size_t size);
BioPtr ReadBio(const SecureBuffer& bytes);
// An empty memory BIO for output; its memory is cleared when freed. Raises "BIO_new".
BioPtr NewMemoryBio();
// Every byte the memory BIO `bio` holds, read out of it.
SecureBuffer DrainBio(BIO* bio);

// Base64 text of `size` bytes at `data`, as OpenSSL's filter writes it.
SecureBuffer Base64Encode(const void* data, size_t size);
SecureBuffer Base64Encode(const SecureBuffer& bytes);
// Bytes of the base64 `text` (line feeds allowed). Text the filter cannot decode ends the
// output early, as the filter does; callers that need the exact bytes check the length.
SecureBuffer Base64Decode(const void* text, size_t size);
SecureBuffer Base64Decode(const SecureBuffer& text);

}  // namespace vor::openssl

// Modulus helper shared by the import, signing and token code: the RSA public modulus of a
// private key, big-endian without leading zero bytes. A key that is not RSA raises
// VorException 7 ("Algorithm not Supported") named "OpenSSLUtility::GetModulus".
class OpenSSLUtility {
 public:
  static SecureBuffer GetModulus(EVP_PKEY* key);
};

#endif  // VOR_PROVIDER_SECURITY_OPENSSL_SUPPORT_H_
