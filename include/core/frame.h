// The frame of every exported C call: handle checks, and the catch-all that turns failures
// into a failed result or a fixed failure value. Nothing thrown inside the library leaves an
// exported function.
//
// An export is written as:
//
//   VorHandle VOR_API VorConnect(VorHandle target, const char* password) {
//     return VorResultFrame("VorConnect", [&] {
//       VorBase* self = VorCheckHandle(target, "VorConnect");
//       return self->Connect(password);
//     });
//   }
//
// During a call the object is kept alive by the caller's own open reference on the handle it
// passed: a handle is only valid while the caller holds it, and one object is used by one
// thread at a time. Library code that needs an object beyond that uses VorUnwrap, which adds
// a hold reference.
#ifndef VOR_CORE_FRAME_H_
#define VOR_CORE_FRAME_H_

#include <cstdint>
#include <new>
#include <utility>

#include "core/base.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/result.h"
#include "vor/vor.h"

// The handle check. Throws VorException with `function` as function name:
//   kVorArgumentNull (1) for a null handle;
//   kVorArgumentInvalid (2) for a handle the registry of live objects does not know (garbage,
//     a destroyed object, another build's object) or whose tag differs from this build's;
//   kVorHeaderInvalid (3) for a live object whose self field is null.
// Unknown handles are never dereferenced. Returns the object (never null); adds no reference.
VorBase* VorCheckHandle(VorHandle handle, const char* function);

// The list check: a null handle gives nullptr ("no list"); otherwise the handle check, then
// kVorWrongObjectType (8) unless the object is a list. Adds no reference.
VorList* VorCheckList(VorHandle handle, const char* function);

// The same checks, returning the object with a hold reference.
VorRef<VorBase> VorUnwrap(VorHandle handle, const char* function);
VorRef<VorList> VorUnwrapList(VorHandle handle, const char* function);

// True when the handle passes the handle check; never throws, adds no reference.
bool VorIsLiveHandle(VorHandle handle);

// Hands an object to the caller: adds one open reference and returns its handle.
VorHandle VorHandOut(VorBase* object);
// Hands out an object that already carries the caller's open reference (nullptr gives null).
VorHandle VorHandOutOpened(VorBase* object);

// Hands out a failed result made from `failure` (nullptr when even that cannot be built).
VorHandle VorHandOutFailure(const ComException& failure) noexcept;
// Same for a VorException with `code` raised by the frame of `function` itself.
VorHandle VorHandOutFailure(const char* function, int32_t code) noexcept;

// Runs `body` (returning VorRef<VorResult>) and hands its result to the caller; any failure
// becomes a failed result. A body that returns no result gives a null handle.
template <typename Body>
VorHandle VorResultFrame(const char* function, Body&& body) noexcept {
  try {
    VorRef<VorResult> result = body();
    return VorHandOut(result.get());
  } catch (const ComException& failure) {
    return VorHandOutFailure(failure);
  } catch (const std::bad_alloc&) {
    return VorHandOutFailure(function, kVorOutOfMemory);
  } catch (...) {
    return VorHandOutFailure(function, kVorNotImplemented);
  }
}

// Runs `body` (returning a value) and returns its value, or `failure_value` on any failure.
template <typename T, typename Body>
T VorValueFrame(T failure_value, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure_value;
  }
}

// Runs `body` (returning a VorBase* that already carries one open reference for the caller,
// or nullptr) and returns its handle; nullptr on any failure.
template <typename Body>
VorHandle VorObjectFrame(Body&& body) noexcept {
  try {
    return VorHandOutOpened(body());
  } catch (...) {
    return nullptr;
  }
}

#endif  // VOR_CORE_FRAME_H_
