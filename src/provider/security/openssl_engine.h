// OpenSSLEngine: the security engine on OpenSSL 3 (and, for tokens, the PKCS#11 layer).
//
// One per session. Construction makes a private OpenSSL library context with the `default`
// and `legacy` providers loaded (pbeWithMD5AndDES-CBC and single DES live in `legacy`), so a
// host process that uses OpenSSL itself (a Java runtime, say) keeps its own default context
// untouched. Every engine operation must fetch algorithms from libraryContext() (the `_ex`
// variants of OpenSSL's calls). Construction failure raises OpenSSLException.
//
// Operations run on any thread; the software ones take no lock. Token operations hold
// tokenLock() from start to end (recursive, so one token operation may call another).
//
// The members are defined in several files of this folder, one per concern:
//   openssl_engine.cc   construction, library context, token lock
//   password.cc         HashPassword, ProtectKeyPassword, RecoverKeyPassword
//   issuer_visitor.cc   the issuer visitor used by chain walks
//   describe*.cc, p12*.cc (listed in certs.cmake) descriptions and PKCS#12
//   sign.cc             the signing worker, the four software signing operations, Envelope
//   decode.cc           Decode: signed-data verification and decryption
//   verification.cc     CheckCertificate, CheckCRL (the checks themselves: verification.h)
//   openssl_token*.cc, token_operations.cc (listed in tokens.cmake) the token operations
#ifndef VOR_PROVIDER_SECURITY_OPENSSL_ENGINE_H_
#define VOR_PROVIDER_SECURITY_OPENSSL_ENGINE_H_

#include <mutex>

#include "provider/security/describe.h"
#include "provider/security/openssl_support.h"
#include "provider/security/security_engine.h"

class OpenSSLTokenEngine;
typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;
typedef struct ossl_provider_st OSSL_PROVIDER;

class OpenSSLEngine final : public SecurityEngine {
 public:
  OpenSSLEngine();
  ~OpenSSLEngine() override;

  OpenSSLEngine(const OpenSSLEngine&) = delete;
  OpenSSLEngine& operator=(const OpenSSLEngine&) = delete;

  void ImportP12(EngineRequest& request) override;
  void EncodeP12(EngineRequest& request) override;
  void ProtectKeyPassword(EngineRequest& request) override;
  void HashPassword(EngineRequest& request) override;
  void RecoverKeyPassword(EngineRequest& request) override;
  void Envelope(EngineRequest& request) override;
  void SignOpaque(EngineRequest& request) override;
  void SignClear(EngineRequest& request) override;
  void SignOpaqueMinimal(EngineRequest& request) override;
  void SignClearMinimal(EngineRequest& request) override;
  void Decode(EngineRequest& request) override;
  void CheckCertificate(EngineRequest& request) override;
  void CheckCRL(EngineRequest& request) override;
  void DescribeCertificate(EngineRequest& request) override;
  void DescribeCRL(EngineRequest& request) override;
  void LoadModule(EngineRequest& request) override;
  void ListTokens(EngineRequest& request) override;
  void DescribeToken(EngineRequest& request) override;
  void ListTokenCertificates(EngineRequest& request) override;
  void Login(EngineRequest& request) override;
  void Logout(EngineRequest& request) override;
  bool IsLoggedIn(EngineRequest& request) override;
  bool HasTokenKey(EngineRequest& request) override;
  void TokenSignOpaque(EngineRequest& request) override;
  void TokenSignClear(EngineRequest& request) override;
  void TokenSignOpaqueMinimal(EngineRequest& request) override;
  void TokenSignClearMinimal(EngineRequest& request) override;
  void ImportTokenKey(EngineRequest& request) override;
  void ImportTokenCertificate(EngineRequest& request) override;
  void ChangePIN(EngineRequest& request) override;
  void RemoveCertificate(EngineRequest& request) override;
  void InitializeToken(EngineRequest& request) override;

  // Adds a CA certificate to request.roots as a root certificate object; a certificate that
  // is not a CA raises VorException 6 ("Invalid Root Certificate").
  void AddRootCertificate(EngineRequest& request, X509* certificate);
  // Opens a key container (encrypted PKCS#8 DER) with the store's key pass phrase. Raises
  // "d2i_PKCS8_bio" or "EVP_PKCS82PKEY"; a pass phrase that does not open the key raises
  // VorException 4 ("Password is Incorrect").
  vor::openssl::EvpPkeyPtr OpenPrivateKey(const SecureBuffer& container,
                                          const SecureBuffer& keyPassword);

  // PKCS#7 flags of the four signing forms (PKCS7_BINARY is always added by Sign).
  static constexpr int kSignOpaqueFlags = 0;
  static constexpr int kSignClearFlags = 0x40;          // PKCS7_DETACHED
  static constexpr int kSignOpaqueMinimalFlags = 0x102;  // PKCS7_NOCERTS | PKCS7_NOATTR
  static constexpr int kSignClearMinimalFlags = 0x142;   // ... | PKCS7_DETACHED
  // The message code a signature over other content fails with ("PKCS7_signatureVerify"):
  // the crypto library's classic code for a digest mismatch, which S/MIME decoding tests for.
  static constexpr int32_t kDigestMismatchCode = 0x21071065;

  // The signing worker behind every signing operation. In: certificate (the signer's DER,
  // which must have the digital-signature bit: 9), certificates (extra certificates, each
  // with the key-encipherment bit: 9), input, and the finder. `key` is the signer's private
  // key (opened from the store, or a token's key). Appends the signer's check results to
  // results; out: output (PKCS#7 DER, SHA-1). Failures: "PKCS7_sign", "i2d_PKCS7_bio".
  void Sign(EngineRequest& request, EVP_PKEY* key, int flags);

  // Token look-ups used by decoding; each runs with tokenLock() held by the caller and
  // belongs to the token layer (defined with the token operations).
  // The private key of a logged-in token that holds the certificate with `issuerSerialKey`
  // and the key of its modulus; fills `certificate` (DER) and `tokenId` (the token's serial
  // text). Null when no token has both.
  vor::openssl::EvpPkeyPtr FindTokenRecipient(const SecureBuffer& issuerSerialKey,
                                              SecureBuffer& certificate, SecureBuffer& tokenId);
  // A certificate with `issuerSerialKey` on a logged-in token; false when none has it.
  bool FindTokenCertificate(const SecureBuffer& issuerSerialKey, SecureBuffer& certificate);

  // The private library context every operation fetches its algorithms from.
  OSSL_LIB_CTX* libraryContext() const { return libraryContext_; }
  // Certificates and CRLs this engine has parsed and described (on libraryContext()).
  vor::ParsedObjects& parsed() { return parsed_; }
  // Serialises the PKCS#11 operations of this engine.
  std::recursive_mutex& tokenLock() { return tokenLock_; }
  // The token half (token_operations.cc), made on first use; callers hold tokenLock().
  OpenSSLTokenEngine& tokenEngine();

 private:
  // The two halves of Decode (decode.cc): signed data ("OpenSSLEngine::Verify") and
  // enveloped data ("OpenSSLEngine::Decrypt").
  void VerifySigned(EngineRequest& request, PKCS7* p7);
  void DecryptEnveloped(EngineRequest& request, PKCS7* p7);

  // Signing with the token key of request.modulus on request.tokenId (token_operations.cc).
  void TokenSign(EngineRequest& request, int flags);

  // Shared only so that its deleter is bound where the token half is made.
  std::shared_ptr<OpenSSLTokenEngine> tokenEngine_;
  OSSL_LIB_CTX* libraryContext_ = nullptr;
  OSSL_PROVIDER* defaultProvider_ = nullptr;
  OSSL_PROVIDER* legacyProvider_ = nullptr;
  std::recursive_mutex tokenLock_;
  vor::ParsedObjects parsed_;
};

#endif  // VOR_PROVIDER_SECURITY_OPENSSL_ENGINE_H_
