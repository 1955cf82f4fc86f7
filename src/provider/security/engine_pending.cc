// Engine operations whose implementation arrives with a later piece of work (hardware
// tokens). Each fails with VorException code 0
// ("Function not implemented or not applicable"), so callers see a clear, honest failure.
// The token operations already take the token lock, as their real versions will.
#include "core/exception.h"
#include "provider/security/openssl_engine.h"

#define VOR_ENGINE_NOT_BUILT(operation)                         \
  void OpenSSLEngine::operation(EngineRequest&) {               \
    VOR_FAIL("OpenSSLEngine::" #operation, kVorNotImplemented); \
  }

#define VOR_TOKEN_OPERATION_NOT_BUILT(operation)                \
  void OpenSSLEngine::operation(EngineRequest&) {               \
    std::lock_guard<std::recursive_mutex> hold(tokenLock_);     \
    VOR_FAIL("OpenSSLEngine::" #operation, kVorNotImplemented); \
  }

VOR_ENGINE_NOT_BUILT(LoadModule)

VOR_TOKEN_OPERATION_NOT_BUILT(ListTokens)
VOR_TOKEN_OPERATION_NOT_BUILT(DescribeToken)
VOR_TOKEN_OPERATION_NOT_BUILT(ListTokenCertificates)
VOR_TOKEN_OPERATION_NOT_BUILT(Login)
VOR_TOKEN_OPERATION_NOT_BUILT(Logout)
VOR_TOKEN_OPERATION_NOT_BUILT(TokenSignOpaque)
VOR_TOKEN_OPERATION_NOT_BUILT(TokenSignClear)
VOR_TOKEN_OPERATION_NOT_BUILT(TokenSignOpaqueMinimal)
VOR_TOKEN_OPERATION_NOT_BUILT(TokenSignClearMinimal)
VOR_TOKEN_OPERATION_NOT_BUILT(ImportTokenKey)
VOR_TOKEN_OPERATION_NOT_BUILT(ImportTokenCertificate)
VOR_TOKEN_OPERATION_NOT_BUILT(ChangePIN)
VOR_TOKEN_OPERATION_NOT_BUILT(RemoveCertificate)
VOR_TOKEN_OPERATION_NOT_BUILT(InitializeToken)

bool OpenSSLEngine::IsLoggedIn(EngineRequest&) {
  std::lock_guard<std::recursive_mutex> hold(tokenLock_);
  VOR_FAIL("OpenSSLEngine::IsLoggedIn", kVorNotImplemented);
}

// No token layer yet: no token holds a key or a certificate.
vor::openssl::EvpPkeyPtr OpenSSLEngine::FindTokenRecipient(const SecureBuffer&, SecureBuffer&,
                                                           SecureBuffer&) {
  return nullptr;
}

bool OpenSSLEngine::FindTokenCertificate(const SecureBuffer&, SecureBuffer&) { return false; }

bool OpenSSLEngine::HasTokenKey(EngineRequest&) {
  std::lock_guard<std::recursive_mutex> hold(tokenLock_);
  return false;
}
