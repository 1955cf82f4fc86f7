/*
 * Turns handles from exported calls into library objects and back. VorCheckHandle and VorCheckList
 * look a handle up through the registry's per-thread-cached Find and add no reference. VorUnwrap
 * and VorUnwrapList take a hold reference under the shard lock and adopt it into a VorRef. The
 * hand-out functions put the object in this thread's cache so the caller's next call with that
 * handle skips the shared look-up. The failure variants turn an error into a result handle, or
 * nullptr if that throws.
 */
#include "core/frame.h"

#include "core/handle_registry.h"

VorBase* VorCheckHandle(VorHandle handle, const char* function) {
  int32_t code = 0;
  VorBase* object = VorHandleRegistry::Find(handle, &code);
  if (object == nullptr) VOR_FAIL(function, code);
  return object;
}

VorList* VorCheckList(VorHandle handle, const char* function) {
  // A null list handle is allowed and gives nullptr, while VorCheckHandle fails on null with
  // kVorArgumentNull.
  if (handle == nullptr) return nullptr;
  VorBase* object = VorCheckHandle(handle, function);
  VOR_CHECK(function, object->type() == kVorTypeList, kVorWrongObjectType);
  return static_cast<VorList*>(object);
}

VorRef<VorBase> VorUnwrap(VorHandle handle, const char* function) {
  VorBase* object = nullptr;
  const int32_t code = VorHandleRegistry::Check(handle, /*hold=*/true, &object);
  if (code != 0) VOR_FAIL(function, code);
  // Check has already added the hold reference, so Adopt takes it over rather than adding a second
  // one.
  return VorRef<VorBase>::Adopt(object);
}

VorRef<VorList> VorUnwrapList(VorHandle handle, const char* function) {
  if (handle == nullptr) return nullptr;
  VorRef<VorBase> object = VorUnwrap(handle, function);
  VOR_CHECK(function, object->type() == kVorTypeList, kVorWrongObjectType);
  // Detach passes the hold reference on to the list-typed VorRef without dropping it.
  return VorRef<VorList>::Adopt(static_cast<VorList*>(object.Detach()));
}

bool VorIsLiveHandle(VorHandle handle) {
  int32_t code = 0;
  return VorHandleRegistry::Find(handle, &code) != nullptr;
}

VorHandle VorHandOut(VorBase* object) {
  if (object == nullptr) return nullptr;
  object->AddOpen();
  VorHandleRegistry::Remember(object);
  return object->handle();
}

VorHandle VorHandOutOpened(VorBase* object) {
  if (object == nullptr) return nullptr;
  // Unlike VorHandOut, no open reference is added here; the object must already carry the one the
  // caller will release.
  VorHandleRegistry::Remember(object);
  return object->handle();
}

VorHandle VorHandOutFailure(const ComException& failure) noexcept {
  try {
    VorRef<VorResult> result = VorResult::FromException(failure);
    return VorHandOut(result.get());
  } catch (...) {
    return nullptr;
  }
}

VorHandle VorHandOutFailure(const char* function, int32_t code) noexcept {
  try {
    return VorHandOutFailure(VorException(VOR_WHERE(function), code));
  } catch (...) {
    return nullptr;
  }
}
