#include "core/handle_registry.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/exception.h"

namespace {

constexpr size_t kShardCount = 64;

struct Shard {
  std::mutex mutex;
  std::unordered_map<const void*, VorBase*> objects;
};

// Never destroyed: objects may be released from static destructors of the host program.
Shard* Shards() {
  static Shard* shards = new Shard[kShardCount];
  return shards;
}

Shard& ShardOf(const void* handle) {
  // Objects are at least 16-byte aligned; mix the higher bits so neighbours spread.
  const auto address = reinterpret_cast<uintptr_t>(handle);
  return Shards()[((address >> 4) ^ (address >> 12)) % kShardCount];
}

}  // namespace

namespace vor_handle_cache {
std::atomic<uint64_t> g_destructions{1};
thread_local Cache t_cache;
}  // namespace vor_handle_cache

VorBase* VorHandleRegistry::FindUncached(VorHandle handle, uint64_t destructions, int32_t* code,
                                         vor_handle_cache::Entry* entry) {
  VorBase* object = nullptr;
  *code = Check(handle, /*hold=*/false, &object);
  // `destructions` was read before the look-up: if anything died since, the entry is stale
  // from the start, which is only conservative.
  if (object != nullptr) *entry = vor_handle_cache::Entry{handle, object, destructions};
  return object;
}

void VorHandleRegistry::Add(VorBase* object) {
  const void* handle = object->handle();
  Shard& shard = ShardOf(handle);
  std::lock_guard<std::mutex> guard(shard.mutex);
  shard.objects[handle] = object;
}

void VorHandleRegistry::Remove(VorBase* object) {
  const void* handle = object->handle();
  Shard& shard = ShardOf(handle);
  std::lock_guard<std::mutex> guard(shard.mutex);
  auto it = shard.objects.find(handle);
  if (it != shard.objects.end() && it->second == object) shard.objects.erase(it);
}

int32_t VorHandleRegistry::Check(VorHandle handle, bool hold, VorBase** object) {
  *object = nullptr;
  if (handle == nullptr) return kVorArgumentNull;
  Shard& shard = ShardOf(handle);
  std::lock_guard<std::mutex> guard(shard.mutex);
  auto it = shard.objects.find(handle);
  if (it == shard.objects.end()) return kVorArgumentInvalid;
  VorBase* found = it->second;
  // The object is live while it is registered and the shard's mutex is held.
  if (found->self_ == nullptr) return kVorHeaderInvalid;
  if (std::strcmp(found->tag_, VorBuildTag()) != 0) return kVorArgumentInvalid;
  if (hold) {
    // Under the object's lock: an object already committed to deletion is not revived.
    std::lock_guard<std::mutex> object_guard(found->lock_);
    if (found->dying_) return kVorArgumentInvalid;
    ++found->hold_count_;
  }
  *object = found->self_;
  return 0;
}

size_t VorHandleRegistry::LiveCount() {
  size_t count = 0;
  for (size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard<std::mutex> guard(Shards()[i].mutex);
    count += Shards()[i].objects.size();
  }
  return count;
}
