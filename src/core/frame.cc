#include "core/frame.h"

#include "core/handle_registry.h"

VorRef<VorBase> VorUnwrap(VorHandle handle, const char* function) {
  VorBase* object = nullptr;
  const int32_t code = VorHandleRegistry::Check(handle, /*hold=*/true, &object);
  if (code != 0) VOR_FAIL(function, code);
  return VorRef<VorBase>::Adopt(object);
}

VorRef<VorList> VorUnwrapList(VorHandle handle, const char* function) {
  if (handle == nullptr) return nullptr;
  VorRef<VorBase> object = VorUnwrap(handle, function);
  VOR_CHECK(function, object->type() == kVorTypeList, kVorWrongObjectType);
  return VorRef<VorList>::Adopt(static_cast<VorList*>(object.Detach()));
}

bool VorIsLiveHandle(VorHandle handle) {
  VorBase* object = nullptr;
  return VorHandleRegistry::Check(handle, /*hold=*/false, &object) == 0;
}

VorHandle VorHandOut(VorBase* object) {
  if (object == nullptr) return nullptr;
  object->AddOpen();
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
