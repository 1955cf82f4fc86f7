// The store-secret scheme: the password hash (pass string), the random key pass phrase that
// encrypts every private key of a store, and its protection under the pass string with
// PKCS#5 v1.5 password-based encryption (pbeWithMD5AndDES-CBC, 2048 iterations).
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/password_cipher.h"

namespace {

constexpr size_t kKeyPassPhraseRandomBytes = 24;
constexpr size_t kSaltBytes = 8;

using vor::openssl::Base64Decode;
using vor::openssl::Base64Encode;

// `size` random bytes from the engine's library context.
SecureBuffer RandomBytes(OSSL_LIB_CTX* context, size_t size, const char* function) {
  SecureBuffer bytes(size);
  VOR_OPENSSL_CHECK(RAND_bytes_ex(context, bytes.mutable_data(), size, 0) == 1, function);
  return bytes;
}

}  // namespace

void OpenSSLEngine::HashPassword(EngineRequest& request) {
  vor::openssl::EvpMdPtr sha1(EVP_MD_fetch(libraryContext_, "SHA1", nullptr));
  VOR_OPENSSL_CHECK(sha1 != nullptr, "EVP_MD_fetch");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  VOR_OPENSSL_CHECK(EVP_Digest(request.input.data(), request.input.size(), digest, &digestLength,
                               sha1.get(), nullptr) == 1,
                    "EVP_Digest");
  request.output = Base64Encode(digest, digestLength);
  OPENSSL_cleanse(digest, sizeof(digest));
}

void OpenSSLEngine::ProtectKeyPassword(EngineRequest& request) {
  const PasswordCipher cipher(libraryContext_);
  if (request.keyPassword.empty() && request.salt.empty()) {
    // A new store: a new secret and a new salt.
    const SecureBuffer secret =
        RandomBytes(libraryContext_, kKeyPassPhraseRandomBytes, "RAND_bytes");
    SecureBuffer keyPassPhrase = Base64Encode(secret);
    const SecureBuffer salt = RandomBytes(libraryContext_, kSaltBytes, "RAND_pseudo_bytes");
    const SecureBuffer protectedText = cipher.Encrypt(request.passPhrase, salt, keyPassPhrase);
    request.salt = Base64Encode(salt);
    request.keyPassword = std::move(keyPassPhrase);
    request.output = Base64Encode(protectedText);
    return;
  }
  // A password change: the same secret under the same salt, only the password differs.
  const SecureBuffer salt = Base64Decode(request.salt);
  request.output = Base64Encode(cipher.Encrypt(request.passPhrase, salt, request.keyPassword));
}

void OpenSSLEngine::RecoverKeyPassword(EngineRequest& request) {
  const PasswordCipher cipher(libraryContext_);
  const SecureBuffer salt = Base64Decode(request.salt);
  const SecureBuffer protectedText = Base64Decode(request.input);
  request.output = cipher.Decrypt(request.passPhrase, salt, protectedText);
}
