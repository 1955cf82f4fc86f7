// The process-wide registry of live library objects, keyed by handle (the address of an
// object's tag). Objects enter it at construction and leave it at destruction, so a handle can
// be checked before anything reads through it.
//
// Thread-safe: the set is split into shards, each under its own mutex. Lock order: a shard's
// mutex before an object's lock (never the other way round).
#ifndef VOR_SRC_CORE_HANDLE_REGISTRY_H_
#define VOR_SRC_CORE_HANDLE_REGISTRY_H_

#include <cstdint>

#include "core/base.h"

class VorHandleRegistry {
 public:
  static void Add(VorBase* object);
  static void Remove(VorBase* object);

  // The handle check. Returns 0 and stores the object in `*object` when the handle is live,
  // carries this build's tag and has a self field; otherwise the failure code (1 null, 2
  // unknown, destroyed, dying or foreign, 3 null self). With `hold` set a hold reference is
  // added to the object under the shard's mutex, so it cannot die before the caller drops it.
  static int32_t Check(VorHandle handle, bool hold, VorBase** object);

  // Number of live objects (for tests and leak checks).
  static size_t LiveCount();
};

#endif  // VOR_SRC_CORE_HANDLE_REGISTRY_H_
