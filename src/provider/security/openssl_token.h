// OpenSSLTokenEngine: the token half of the security engine.
//
// Owns the engine's token list (the PKCS#11 layer's TokenList) and answers the token
// operations and services of OpenSSLEngine: finding a token by its serial number text,
// describing it, and finding certificates and private keys on the logged-in tokens. Return
// values of the PKCS#11 layer become OpenSSLTokenException (named after the layer function,
// carrying the code's text); rule failures become the library's errors (17 "Unable to find
// Token", 18 "Token not logged in", 16 "Unable to find Private Key", ...).
//
// Not locked itself: every member is called with the owning engine's token lock held, which
// also covers the module calls OpenSSL makes with a token key during signing or decrypting.
#ifndef VOR_PROVIDER_SECURITY_OPENSSL_TOKEN_H_
#define VOR_PROVIDER_SECURITY_OPENSSL_TOKEN_H_

#include <openssl/types.h>

#include "VorPKCS11/src/p11.h"
#include "core/secure_buffer.h"
#include "provider/security/openssl_support.h"

class VorList;

// Raises OpenSSLTokenException named `function` with the text of `rv` unless `rv` is 0.
void CheckTokenCall(CK_RV rv, const char* function, const char* file, int line);
#define VOR_TOKEN_CHECK(rv, function) CheckTokenCall((rv), (function), VOR_SOURCE_FILE, __LINE__)

class OpenSSLTokenEngine {
 public:
  OpenSSLTokenEngine() = default;

  OpenSSLTokenEngine(const OpenSSLTokenEngine&) = delete;
  OpenSSLTokenEngine& operator=(const OpenSSLTokenEngine&) = delete;

  TokenList& tokens() { return tokens_; }

  // Brings the token list up to date; false when a module's slot list failed.
  bool Refresh();
  // Refreshes and answers the first token whose serial number text is `tokenId` byte for
  // byte. A failed refresh or no match: 17 ("OpenSSLTokenEngine::FindToken"); facts that
  // cannot be read: "P11T_info".
  TokenEntry& FindToken(const SecureBuffer& tokenId);
  // The token's facts; raises "P11T_info".
  static TokenFacts Facts(const TokenEntry& token);
  // Appends the token description attributes ("Serial Number" .. "Firmware Version").
  static void Describe(const TokenFacts& facts, VorList& attributes);
  // The token's certificates and RSA private keys; empty when the search fails.
  static TokenObjectList Objects(TokenEntry& token);

  // The token key of `modulus` on the token `tokenId`, for signing. Needs the token (17) to
  // be logged in (18) and to hold such a key (16), all named "OpenSSLTokenKey::GetKey". The
  // key is owned by `objects` and lives as long as it.
  EVP_PKEY* SigningKey(const SecureBuffer& tokenId, const SecureBuffer& modulus,
                       TokenObjectList& objects);
  // True when `token` is logged in and holds an RSA private key of `modulus`.
  static bool HoldsKey(TokenEntry& token, const SecureBuffer& modulus);

  // A certificate with `issuerSerialKey` on a logged-in token (list order), with — when `key` is
  // given — the private key of its modulus on the same token. Fills `certificate` (DER),
  // `tokenId` (serial number text) and, when asked, a new reference to the key in `key`.
  bool FindCertificate(const SecureBuffer& issuerSerialKey, SecureBuffer& certificate,
                       SecureBuffer& tokenId, vor::openssl::EvpPkeyPtr* key);

 private:
  // The RSA private key object of `modulus` on `token`, kept in `objects`; null when there is
  // none. The token matches the modulus itself; only when it finds nothing (a modulus stored
  // with a leading zero byte, say) are all its objects listed and compared here.
  static TokenObject* FindKeyObject(TokenEntry& token, const SecureBuffer& modulus,
                                    TokenObjectList& objects);

  TokenList tokens_;
};

// The issuer-serial key of a certificate (one-line issuer name + serial bytes).
std::string IssuerSerialKeyOf(X509* certificate);

#endif  // VOR_PROVIDER_SECURITY_OPENSSL_TOKEN_H_
