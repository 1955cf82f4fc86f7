#include "provider/security/openssl_engine.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

OpenSSLEngine::OpenSSLEngine() {
  libraryContext_ = OSSL_LIB_CTX_new();
  VOR_OPENSSL_CHECK(libraryContext_ != nullptr, "OSSL_LIB_CTX_new");
  defaultProvider_ = OSSL_PROVIDER_load(libraryContext_, "default");
  legacyProvider_ = defaultProvider_ ? OSSL_PROVIDER_load(libraryContext_, "legacy") : nullptr;
  if (legacyProvider_ == nullptr) {
    // Release what was made before reporting: the destructor does not run for a failed
    // constructor. Read the error first, since unloading may queue more.
    try {
      VOR_OPENSSL_FAIL("OSSL_PROVIDER_load");
    } catch (...) {
      if (defaultProvider_ != nullptr) OSSL_PROVIDER_unload(defaultProvider_);
      OSSL_LIB_CTX_free(libraryContext_);
      throw;
    }
  }
}

OpenSSLEngine::~OpenSSLEngine() {
  OSSL_PROVIDER_unload(legacyProvider_);
  OSSL_PROVIDER_unload(defaultProvider_);
  OSSL_LIB_CTX_free(libraryContext_);
  ERR_clear_error();
}
