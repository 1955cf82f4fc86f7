// The process-wide registry of live library objects, keyed by handle (the address of an
// object's tag). Objects enter it at construction and leave it at destruction, so a handle can
// be checked before anything reads through it.
//
// Thread-safe: the set is split into shards, each under its own mutex. Lock order: a shard's
// mutex before an object's lock (never the other way round).
//
// In front of it sits a small per-thread cache of handles known live. A counter of object
// destructions guards it: an entry made while the counter had a value stays true while the
// counter keeps that value (nothing has died since, so the object still lives). Any
// destruction therefore retires every entry of every thread's cache at once.
#ifndef VOR_SRC_CORE_HANDLE_REGISTRY_H_
#define VOR_SRC_CORE_HANDLE_REGISTRY_H_

#include <atomic>
#include <cstdint>

#include "core/base.h"
#include "core/exception.h"

namespace vor_handle_cache {

// One handle found live while the destruction counter had the value `destructions`.
struct Entry {
  const void* handle;
  VorBase* object;
  uint64_t destructions;
};

// Trivial type, zero at thread start (the counter starts at 1, so a zero entry never counts).
struct Cache {
  static constexpr int kEntries = 64;
  Entry entries[kEntries];

  Entry& EntryFor(const void* handle) {
    // Fibonacci hashing: the top bits of address * 2^64/phi spread neighbouring objects.
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    return entries[(address * 0x9E3779B97F4A7C15ull) >> 58];
  }
};

extern std::atomic<uint64_t> g_destructions;
extern thread_local Cache t_cache;

inline uint64_t Destructions() { return g_destructions.load(std::memory_order_acquire); }

}  // namespace vor_handle_cache

class VorHandleRegistry {
 public:
  static void Add(VorBase* object);
  static void Remove(VorBase* object);

  // The handle check. Returns 0 and stores the object in `*object` when the handle is live,
  // carries this build's tag and has a self field; otherwise the failure code (1 null, 2
  // unknown, destroyed, dying or foreign, 3 null self). With `hold` set a hold reference is
  // added to the object under the shard's mutex, so it cannot die before the caller drops it.
  static int32_t Check(VorHandle handle, bool hold, VorBase** object);

  // The handle check of the exported calls: the object, or nullptr with the failure code in
  // `*code`. Adds no reference. Answered from this thread's cache when it can be.
  static VorBase* Find(VorHandle handle, int32_t* code) {
    if (handle == nullptr) {
      *code = kVorArgumentNull;
      return nullptr;
    }
    const uint64_t destructions = vor_handle_cache::Destructions();
    vor_handle_cache::Entry& entry = vor_handle_cache::t_cache.EntryFor(handle);
    if (entry.handle == handle && entry.destructions == destructions) return entry.object;
    return FindUncached(handle, destructions, code, &entry);
  }

  // Notes that `object` is live and is being handed to the caller on this thread, so the
  // caller's next calls with its handle (typically its release) are answered from the cache.
  static void Remember(VorBase* object) {
    const void* handle = object->handle();
    vor_handle_cache::t_cache.EntryFor(handle) =
        vor_handle_cache::Entry{handle, object, vor_handle_cache::Destructions()};
  }

  // Called whenever an object is about to be destroyed or its header changes.
  static void NoteDestruction() {
    vor_handle_cache::g_destructions.fetch_add(1, std::memory_order_acq_rel);
  }

  // Number of live objects (for tests and leak checks).
  static size_t LiveCount();

 private:
  // The registry look-up behind Find; fills `entry` (read under `destructions`) on success.
  static VorBase* FindUncached(VorHandle handle, uint64_t destructions, int32_t* code,
                               vor_handle_cache::Entry* entry);
};

#endif  // VOR_SRC_CORE_HANDLE_REGISTRY_H_
