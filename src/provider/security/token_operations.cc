// The token operations of OpenSSLEngine: module loading, token listing and description, log
// in and out, PIN change and initialisation, certificates and keys on tokens, signing with a
// token key, and the token look-ups of decoding. Every operation but LoadModule holds the
// token lock from start to end; the work is done by the token half (OpenSSLTokenEngine) and the
// PKCS#11 layer.
#include <openssl/pkcs12.h>

#include "core/certificate.h"
#include "core/container.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/session.h"
#include "core/token.h"
#include "provider/security/describe.h"
#include "provider/security/pkcs7_support.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/openssl_token.h"
#include "provider/security/p12.h"

namespace {

using vor::openssl::EvpPkeyPtr;
using vor::openssl::X509Ptr;
using vor::openssl::X509StackPtr;
using TokenLock = std::lock_guard<std::recursive_mutex>;

// Function name reported when ImportTokenKey or ImportTokenCertificate finds that the token is not
// logged in.
constexpr const char* kGetKey = "OpenSSLTokenKey::GetKey";

// The store is either a container, whose session is used, or a session itself. Anything else, null
// included, fails with kVorNoStore.
VorSession* SessionOf(EngineRequest& request) {
  if (auto* container = dynamic_cast<VorContainer*>(request.store.get())) {
    return container->session();
  }
  auto* session = dynamic_cast<VorSession*>(request.store.get());
  VOR_CHECK("OpenSSLTokenEngine::ListTokens", session != nullptr, kVorNoStore);
  return session;
}

// A token certificate object made from `der`, filed under its issuer-serial key followed by
// `tokenId`. Certificates put on a token carry the token's identifier too, so that the object
// handed back can sign with the token at once.
void AppendTokenCertificate(SecurityEngine& engine, EngineRequest& request, SecureBuffer der,
                            const SecureBuffer& tokenId) {
  // The description gives the issuer-serial key that, together with tokenId, becomes the object's
  // key. fields and der are then moved into the object.
  CertificateFields fields = DescribeCertificateWith(engine, der);
  SecureBuffer key = TokenCertificateKey(fields, tokenId);
  VorRef<VorTokenCertificate> certificate =
      MakeVor<VorTokenCertificate>(std::move(key), std::move(der), std::move(fields), tokenId);
  request.certificates->Append(certificate.get());
}

// Finds the token by its id and refuses it with kVorTokenNotLoggedIn, under the caller's function
// name, unless a login is active.
TokenEntry& LoggedInToken(OpenSSLTokenEngine& tokens, const SecureBuffer& tokenId,
                          const char* function) {
  TokenEntry& token = tokens.FindToken(tokenId);
  VOR_CHECK(function, P11T_isLoggedIn(token), kVorTokenNotLoggedIn);
  return token;
}

}  // namespace

// The token half is made on first use and kept afterwards. The mutex is recursive because every
// caller already holds it when it calls here.
OpenSSLTokenEngine& OpenSSLEngine::tokenEngine() {
  TokenLock hold(tokenLock_);
  if (!tokenEngine_) tokenEngine_ = std::make_shared<OpenSSLTokenEngine>();
  return *tokenEngine_;
}

// Takes no token lock and does not touch the token half. The result of P11M_load is discarded.
void OpenSSLEngine::LoadModule(EngineRequest& request) {
  // The module's code is not reported: a library that cannot be loaded simply offers no
  // tokens.
  (void)P11M_load(request.modulePath.c_str());
}

// When the refresh fails or finds no token, the list stays empty and no store is looked up, so a
// request without a store is not refused.
void OpenSSLEngine::ListTokens(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  OpenSSLTokenEngine& tokens = tokenEngine();
  if (!tokens.Refresh() || tokens.tokens().entries().empty()) return;
  VorSession* session = SessionOf(request);
  // Each token becomes a VorToken of the request's session, keyed by its serial, and its facts are
  // written into the token's attributes.
  for (auto& entry : tokens.tokens().entries()) {
    const TokenFacts facts = OpenSSLTokenEngine::Facts(*entry);
    VorRef<VorToken> token = MakeVor<VorToken>(session, SecureBuffer::FromView(facts.serial));
    OpenSSLTokenEngine::Describe(facts, *token->attributes());
    request.tokens->Append(token.get());
  }
}

// The facts of the token named by tokenId go into the request's own attributes list.
void OpenSSLEngine::DescribeToken(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  OpenSSLTokenEngine::Describe(OpenSSLTokenEngine::Facts(token), *request.attributes);
}

void OpenSSLEngine::ListTokenCertificates(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  // Only X.509 certificate objects are taken. Each is appended with the token id, so it can sign
  // with that token.
  for (const auto& object : OpenSSLTokenEngine::Objects(token)) {
    if (object->kind != TokenObjectKind::kX509Certificate) continue;
    AppendTokenCertificate(*this, request, vor::CertificateDer(object->certificate),
                           request.tokenId);
  }
}

void OpenSSLEngine::Login(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  // The request's passPhrase is passed to P11T_login, and the result is checked under that
  // function's name.
  VOR_TOKEN_CHECK(P11T_login(token, request.passPhrase.c_str()), "P11T_login");
}

void OpenSSLEngine::Logout(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  VOR_TOKEN_CHECK(P11T_logout(token), "P11T_logout");
}

bool OpenSSLEngine::IsLoggedIn(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  return P11T_isLoggedIn(tokenEngine().FindToken(request.tokenId));
}

// With a token id, only that token is asked whether it holds a key with request.modulus. Without
// one, every token is scanned after a refresh, and a failed refresh answers false.
bool OpenSSLEngine::HasTokenKey(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  OpenSSLTokenEngine& tokens = tokenEngine();
  if (!request.tokenId.empty()) {
    return OpenSSLTokenEngine::HoldsKey(tokens.FindToken(request.tokenId), request.modulus);
  }
  if (!tokens.Refresh()) return false;
  for (auto& entry : tokens.tokens().entries()) {
    if (OpenSSLTokenEngine::HoldsKey(*entry, request.modulus)) return true;
  }
  return false;
}

void OpenSSLEngine::TokenSign(EngineRequest& request, int flags) {
  TokenLock hold(tokenLock_);
  // Filled by SigningKey and kept in scope until Sign returns.
  TokenObjectList objects;
  EVP_PKEY* key = tokenEngine().SigningKey(request.tokenId, request.modulus, objects);
  // Sign is the engine's common signing path. Each wrapper below passes its own flags constant.
  Sign(request, key, flags);
}

void OpenSSLEngine::TokenSignOpaque(EngineRequest& request) {
  TokenSign(request, kSignOpaqueFlags);
}
void OpenSSLEngine::TokenSignClear(EngineRequest& request) { TokenSign(request, kSignClearFlags); }
void OpenSSLEngine::TokenSignOpaqueMinimal(EngineRequest& request) {
  TokenSign(request, kSignOpaqueMinimalFlags);
}
void OpenSSLEngine::TokenSignClearMinimal(EngineRequest& request) {
  TokenSign(request, kSignClearMinimalFlags);
}

void OpenSSLEngine::ImportTokenKey(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = LoggedInToken(tokenEngine(), request.tokenId, kGetKey);
  vor::Pkcs12Contents contents =
      vor::OpenPkcs12(request.input, request.passPhrase, libraryContext_);
  // The number of extra certificates in the PKCS#12 contents. Each of them is filed as a root
  // below.
  const int extra_count = contents.extra_count();

  SecureBuffer der = vor::CertificateDer(contents.certificate.get());
  CertificateFields fields = DescribeCertificateWith(*this, der);
  // Read before der is moved into the certificate object, for use in the label below.
  const bool digital_signature = fields.digital_signature;
  const std::string issuer_serial(fields.issuer_serial_key.view());
  // A CA certificate from the file goes to the roots instead of being filed as a token
  // certificate. Its key is imported in either case.
  if (fields.is_ca) {
    AddRootCertificate(request, contents.certificate.get());
  } else {
    AppendTokenCertificate(*this, request, std::move(der), request.tokenId);
  }
  for (int i = 0; i < extra_count; ++i) {
    AddRootCertificate(request, sk_X509_value(contents.extras.get(), i));
  }
  // The label is built from the certificate, its issuer-serial key and its digital signature flag,
  // the same way as in ImportTokenCertificate.
  const std::string label =
      P11_objectLabel(contents.certificate.get(), issuer_serial, digital_signature);
  // Key and certificate go onto the token together under that label, in the engine's library
  // context.
  VOR_TOKEN_CHECK(P11O_importKey(token, contents.key.get(), contents.certificate.get(), label, true,
                                 libraryContext_),
                  "P11O_importKey");
}

void OpenSSLEngine::ImportTokenCertificate(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = LoggedInToken(tokenEngine(), request.tokenId, kGetKey);
  // Parsing comes first, so bad DER fails before anything is appended.
  X509Ptr certificate(vor::ParseCertificate(request.certificate.data(), request.certificate.size(),
                                            libraryContext_));
  CertificateFields fields = DescribeCertificateWith(*this, request.certificate);
  // CA certificates are refused with kVorInappropriateUsage.
  VOR_CHECK("OpenSSLTokenEngine::ImportCertificate", !fields.is_ca, kVorInappropriateUsage);
  const std::string label = P11_objectLabel(
      certificate.get(), std::string(fields.issuer_serial_key.view()), fields.digital_signature);
  // The object is appended before the token import, so request.certificates already holds it if
  // the import fails.
  AppendTokenCertificate(*this, request, request.certificate.Clone(), request.tokenId);
  VOR_TOKEN_CHECK(P11O_importCert(token, certificate.get(), label, libraryContext_),
                  "P11O_importCert");
}

void OpenSSLEngine::ChangePIN(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  // passPhrase and input are passed to P11T_changePIN in that order.
  VOR_TOKEN_CHECK(P11T_changePIN(token, request.passPhrase.c_str(), request.input.c_str()),
                  "P11T_changePIN");
}

// Removes the first certificate on a logged-in token whose issuer-serial key matches, then every
// RSA private key with the same modulus.
void OpenSSLEngine::RemoveCertificate(EngineRequest& request) {
  static constexpr const char* kFunction = "OpenSSLTokenEngine::RemoveCertificate";
  TokenLock hold(tokenLock_);
  TokenEntry& token = LoggedInToken(tokenEngine(), request.tokenId, kFunction);
  TokenObjectList objects;
  // A token whose object list cannot be read is reported as holding no certificate.
  VOR_CHECK(kFunction, P11O_getList(token, &objects) == CKR_OK, kVorNoCertificate);
  const TokenObject* certificate = nullptr;
  for (const auto& object : objects) {
    if (object->kind == TokenObjectKind::kX509Certificate &&
        IssuerSerialKeyOf(object->certificate) == request.issuerSerialKey.view()) {
      // The pointer refers to an element of objects, which stays alive until the function returns.
      certificate = object.get();
      break;
    }
  }
  VOR_CHECK(kFunction, certificate != nullptr, kVorNoCertificate);
  // Failures of the destroy calls are not reported: what could be removed is gone.
  (void)P11O_destroy(*certificate);
  // A certificate with no recorded modulus has no key to match, so only the certificate is
  // removed.
  if (certificate->modulus.empty()) return;
  for (const auto& object : objects) {
    if (object->kind == TokenObjectKind::kRsaPrivateKey &&
        object->modulus == certificate->modulus) {
      (void)P11O_destroy(*object);
    }
  }
}

void OpenSSLEngine::InitializeToken(EngineRequest& request) {
  TokenLock hold(tokenLock_);
  TokenEntry& token = tokenEngine().FindToken(request.tokenId);
  // Passes the request's soPIN, passPhrase and tokenLabel, in that order.
  VOR_TOKEN_CHECK(P11T_init(token, request.soPIN.c_str(), request.passPhrase.c_str(),
                            request.tokenLabel.c_str()),
                  "P11T_init");
}

// Returns null when FindCertificate finds nothing under issuerSerialKey. Otherwise certificate and
// tokenId are filled in, and the key FindCertificate set is returned.
EvpPkeyPtr OpenSSLEngine::FindTokenRecipient(const SecureBuffer& issuerSerialKey,
                                             SecureBuffer& certificate, SecureBuffer& tokenId) {
  TokenLock hold(tokenLock_);
  EvpPkeyPtr key;
  if (!tokenEngine().FindCertificate(issuerSerialKey, certificate, tokenId, &key)) {
    return nullptr;
  }
  return key;
}

bool OpenSSLEngine::FindTokenCertificate(const SecureBuffer& issuerSerialKey,
                                         SecureBuffer& certificate) {
  TokenLock hold(tokenLock_);
  SecureBuffer token_id;
  // The token id is discarded and no key is asked for.
  return tokenEngine().FindCertificate(issuerSerialKey, certificate, token_id, nullptr);
}
