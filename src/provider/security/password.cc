// The store-secret scheme: the password hash (pass string), the random key pass phrase that
// encrypts every private key of a store, and its protection under the pass string with
// PKCS#5 v1.5 password-based encryption (pbeWithMD5AndDES-CBC, 2048 iterations).
//
// The padding check of that decryption lets about one wrong password in 256 through, so a
// recovered secret counts only when it has the exact form ProtectKeyPassword gives every key
// pass phrase: the base64 text of 24 bytes (32 characters of the base64 alphabet, no padding)
// and a line feed, 33 bytes. A wrong password decrypts to that form with a chance of about
// 2^-128 (seven padding bytes, 32 characters from 64 of 256 values and the line feed).
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include "core/exception.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/password_cipher.h"

namespace {

constexpr size_t kKeyPassPhraseRandomBytes = 24;
constexpr size_t kSaltBytes = 8;
// 24 bytes as base64: 32 characters and the line feed the encoder ends its output with.
constexpr size_t kKeyPassPhraseSize = 33;

using vor::openssl::Base64Decode;
using vor::openssl::Base64Encode;

// `size` random bytes from the engine's library context.
SecureBuffer RandomBytes(OSSL_LIB_CTX* context, size_t size, const char* function) {
  SecureBuffer bytes(size);
  VOR_OPENSSL_CHECK(RAND_bytes_ex(context, bytes.mutable_data(), size, 0) == 1, function);
  return bytes;
}

bool IsBase64Character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// True when `secret` has the exact form of a key pass phrase (see the file comment).
bool IsKeyPassPhrase(const SecureBuffer& secret) {
  if (secret.size() != kKeyPassPhraseSize || secret.data()[kKeyPassPhraseSize - 1] != '\n') {
    return false;
  }
  for (size_t i = 0; i + 1 < kKeyPassPhraseSize; ++i) {
    if (!IsBase64Character(secret.data()[i])) return false;
  }
  return true;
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
  SecureBuffer secret = cipher.Decrypt(request.passPhrase, salt, protectedText);
  VOR_CHECK("OpenSSLEngine::RecoverKeyPassword", IsKeyPassPhrase(secret), kVorPasswordIncorrect);
  request.output = std::move(secret);
}
