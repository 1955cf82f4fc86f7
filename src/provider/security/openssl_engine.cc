#include "provider/security/openssl_engine.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <mutex>
#include <vector>

namespace {

// OpenSSL 3.0 keeps per-thread state for each library context a thread has used (the random
// generator's, among others) and runs its clean-up when the thread exits, reading the
// context. A context freed while a thread that used it still lives makes that thread's exit
// read freed memory; the threads of a Java host come and go at any time. So contexts are never
// freed: an engine gives its context (providers loaded) back to this pool and the next engine
// takes it. The pool holds at most as many contexts as engines ever lived at once; it is never
// destroyed (threads may still exit while the process ends).
struct IdleContext {
  OSSL_LIB_CTX* context;
  OSSL_PROVIDER* defaultProvider;
  OSSL_PROVIDER* legacyProvider;
};

struct ContextPool {
  std::mutex mutex;
  std::vector<IdleContext> idle;
};

ContextPool& Pool() {
  static ContextPool* pool = new ContextPool;
  return *pool;
}

}  // namespace

OpenSSLEngine::OpenSSLEngine() {
  {
    ContextPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.idle.empty()) {
      libraryContext_ = pool.idle.back().context;
      defaultProvider_ = pool.idle.back().defaultProvider;
      legacyProvider_ = pool.idle.back().legacyProvider;
      pool.idle.pop_back();
      return;
    }
  }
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
  ERR_clear_error();
  ContextPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  try {
    pool.idle.push_back({libraryContext_, defaultProvider_, legacyProvider_});
  } catch (...) {
    // Out of memory: the context stays allocated and unused (never freed, as above).
  }
}
