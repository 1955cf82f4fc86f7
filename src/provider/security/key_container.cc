// Private keys in and out of their key containers (PKCS#8 encrypted under the store's key pass
// phrase), the keys a store keeps opened (PrivateKeyCache), and the modulus that joins a key
// to its certificate.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>

#include "core/exception.h"
#include "provider/security/key_cache.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/openssl_support.h"

using vor::openssl::EvpPkeyPtr;

EvpPkeyPtr OpenSSLEngine::OpenPrivateKey(const SecureBuffer& container,
                                         const SecureBuffer& keyPassword) {
  vor::openssl::BioPtr in = vor::openssl::ReadBio(container);
  vor::openssl::X509SigPtr encrypted(d2i_PKCS8_bio(in.get(), nullptr));
  VOR_OPENSSL_CHECK(encrypted != nullptr, "d2i_PKCS8_bio");
  VOR_OPENSSL_CHECK(keyPassword.size() <= static_cast<size_t>(INT_MAX), "M_PKCS8_decrypt");
  vor::openssl::Pkcs8InfoPtr info(PKCS8_decrypt_ex(encrypted.get(), keyPassword.c_str(),
                                                   static_cast<int>(keyPassword.size()),
                                                   libraryContext_, nullptr));
  if (info == nullptr) {
    // The key pass phrase does not open this key (it was protected under another one, or the
    // record is damaged): to the caller that is a password that does not unlock the key.
    ERR_clear_error();
    VOR_FAIL("OpenSSLEngine::OpenPrivateKey", kVorPasswordIncorrect);
  }
  EvpPkeyPtr key(EVP_PKCS82PKEY_ex(info.get(), libraryContext_, nullptr));
  VOR_OPENSSL_CHECK(key != nullptr, "EVP_PKCS82PKEY");
  return key;
}

SecureBuffer OpenSSLUtility::GetModulus(EVP_PKEY* key) {
  static constexpr const char* kFunction = "OpenSSLUtility::GetModulus";
  vor::openssl::Pkcs8InfoPtr info(key != nullptr ? EVP_PKEY2PKCS8(key) : nullptr);
  VOR_CHECK(kFunction, info != nullptr, kVorAlgorithmNotSupported);
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get());
  VOR_CHECK(kFunction, OBJ_obj2nid(algorithm) == NID_rsaEncryption, kVorAlgorithmNotSupported);
  BIGNUM* n = nullptr;
  VOR_OPENSSL_CHECK(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1,
                    "EVP_PKEY_get_bn_param");
  SecureBuffer bytes(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, bytes.mutable_data());
  BN_free(n);
  return bytes;
}

// ---- PrivateKeyCache ----

namespace {

bool SameBytes(const SecureBuffer& a, const SecureBuffer& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

EvpPkeyPtr NewReference(EVP_PKEY* key) {
  VOR_OPENSSL_CHECK(EVP_PKEY_up_ref(key) == 1, "EVP_PKEY_up_ref");
  return EvpPkeyPtr(key);
}

}  // namespace

EvpPkeyPtr PrivateKeyCache::Open(const SecureBuffer& container, const SecureBuffer& keyPassword,
                                 const Opener& open) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Entry& entry : entries_) {
      if (SameBytes(entry.container, container) && SameBytes(entry.keyPassword, keyPassword)) {
        return NewReference(entry.key.get());
      }
    }
  }
  // Opened outside the lock: the decryption is the slow part, and a second thread that opens
  // the same key meanwhile only adds an equal entry.
  EvpPkeyPtr key = open(container, keyPassword);
  EvpPkeyPtr kept = NewReference(key.get());
  std::lock_guard<std::mutex> hold(mutex_);
  if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
  entries_.push_back(Entry{container.Clone(), keyPassword.Clone(), std::move(kept)});
  return key;
}

void PrivateKeyCache::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.clear();
}
