// The private keys a store has already opened, so that signing again with the same stored key
// skips the PKCS#8 decryption.
//
// An entry is found only by the exact bytes of the key container and of the key pass phrase
// it was opened with, so a key record that another process changed, or a pass phrase that
// would not open the record, never finds a key: the container is opened again and fails as it
// would have. Keys and the bytes they are found by are held only in memory (pass phrases and
// containers as SecureBuffers, wiped when dropped).
//
// Owned by one store object; Clear() drops every key (disconnect, password change, removal of
// a key record, release). Thread-safe: the library's handles may reach one store from several
// threads, so every member takes the cache's own lock.
#ifndef VOR_PROVIDER_SECURITY_KEY_CACHE_H_
#define VOR_PROVIDER_SECURITY_KEY_CACHE_H_

#include <functional>
#include <mutex>
#include <vector>

#include "core/secure_buffer.h"
#include "provider/security/openssl_support.h"

class PrivateKeyCache {
 public:
  using Opener = std::function<vor::openssl::EvpPkeyPtr(const SecureBuffer& container,
                                                        const SecureBuffer& keyPassword)>;

  // The key of `container` under `keyPassword` (a new reference the caller owns): the one
  // opened before with the same bytes, else the one `open` gives, which is then kept. Failures
  // of `open` propagate and keep nothing.
  vor::openssl::EvpPkeyPtr Open(const SecureBuffer& container, const SecureBuffer& keyPassword,
                                const Opener& open);
  // Drops every key.
  void Clear();

 private:
  // A store holds a handful of keys; the oldest entry goes first beyond this.
  static constexpr size_t kCapacity = 8;

  struct Entry {
    SecureBuffer container;
    SecureBuffer keyPassword;
    vor::openssl::EvpPkeyPtr key;
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

#endif  // VOR_PROVIDER_SECURITY_KEY_CACHE_H_
