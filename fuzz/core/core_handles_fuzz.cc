// Feeds call sequences to the exported calls: lists, attributes, iterators and results made
// and released in any order, with valid, released, forged, interior and arbitrary handle
// values mixed in. Every handle the sequence owns is released at its end, and the number of
// live objects must be back where it started (a reference counting fault shows as a leak or
// as a use of freed memory under the address sanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base.h"
#include "core/handle_registry.h"
#include "vor/vor.h"

namespace {

// Reads the fuzzer's bytes as a stream of small numbers and short texts.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint64_t Word() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | Byte();
    return value;
  }
  std::string Text() {
    const size_t length = Byte() % 24;
    std::string text;
    for (size_t i = 0; i < length && !empty(); ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

enum class Kind { kNone, kList, kAttribute, kIterator, kResult, kOther };

struct Slot {
  VorHandle handle = nullptr;
  Kind kind = Kind::kNone;
};

constexpr int kSlots = 16;

class Session {
 public:
  explicit Session(Input* in) : in_(in) {}
  ~Session() {
    for (Slot& slot : slots_) Drop(slot);
  }

  void Step() {
    switch (in_->Byte() % 16) {
      case 0:
        Put(VorNewList(), Kind::kList);
        break;
      case 1: {
        const std::string name = in_->Text(), value = in_->Text();
        Put(VorNewAttribute(name.c_str(), value.c_str()), Kind::kAttribute);
        break;
      }
      case 2: {
        // Lists take only attributes and elements here: a list holding its own holder (a
        // list, iterator or result) would be a cycle of holds that never dies.
        Slot& list = Pick();
        Slot& element = Pick();
        if (element.kind == Kind::kAttribute || element.kind == Kind::kOther)
          VorAdd(list.handle, element.handle);
        break;
      }
      case 3:
        Put(VorGetAt(Pick().handle, static_cast<int8_t>(in_->Byte())), Kind::kOther);
        break;
      case 4:
        Put(VorGetIterator(Pick().handle), Kind::kIterator);
        break;
      case 5:
        Put(VorNext(Pick().handle), Kind::kOther);
        break;
      case 6:
        Read(Pick().handle);
        break;
      case 7:
        Drop(Pick());
        break;
      case 8:
        Read(Arbitrary());
        break;
      case 9: {
        const std::string text = in_->Text();
        Put(VorConnect(Pick().handle, text.c_str()), Kind::kResult);
        break;
      }
      case 10:
        Put(VorListAttributes(Pick().handle), Kind::kResult);
        break;
      case 11:
        Put(VorFindCertificates(Pick().handle, Pick().handle), Kind::kResult);
        break;
      case 12:
        Put(VorGetAttributes(Pick().handle), Kind::kList);
        break;
      case 13: {
        // Stale: a handle released just now must fail every check.
        const VorHandle stale = VorNewList();
        VorRelease(stale);
        if (VorIsValid(stale) != 0) std::abort();
        Read(stale);
        break;
      }
      case 14: {
        // A copy of a live object's header, or an address inside the object.
        const VorHandle live = Pick().handle;
        if (live == nullptr) break;
        alignas(16) unsigned char copy[kVorTagSize + sizeof(void*)];
        std::memcpy(copy, live, sizeof copy);
        if (VorIsValid(reinterpret_cast<VorHandle>(copy)) != 0) std::abort();
        const VorHandle inside = reinterpret_cast<VorHandle>(reinterpret_cast<uintptr_t>(live) + 1 +
                                                             in_->Byte() % kVorTagSize);
        if (VorIsValid(inside) != 0) std::abort();
        Read(inside);
        break;
      }
      case 15:
        Put(VorRegister(Pick().handle, Arbitrary()), Kind::kResult);
        break;
    }
  }

 private:
  Slot& Pick() { return slots_[in_->Byte() % kSlots]; }

  // Stores a new handle in a slot, releasing what the slot held.
  void Put(VorHandle handle, Kind kind) {
    Slot& slot = Pick();
    Drop(slot);
    slot.handle = handle;
    slot.kind = handle != nullptr ? kind : Kind::kNone;
  }

  static void Drop(Slot& slot) {
    VorRelease(slot.handle);
    slot = Slot{};
  }

  // A handle value from the input: arbitrary, or near a live one.
  VorHandle Arbitrary() {
    const uint64_t word = in_->Word();
    if ((word & 1) == 0) return reinterpret_cast<VorHandle>(static_cast<uintptr_t>(word));
    const VorHandle live = slots_[(word >> 1) % kSlots].handle;
    return reinterpret_cast<VorHandle>(reinterpret_cast<uintptr_t>(live) + ((word >> 8) % 512) -
                                       256);
  }

  // Every read-only call, with a buffer size from the input.
  void Read(VorHandle handle) {
    char buffer[64];
    const int size = static_cast<int8_t>(in_->Byte()) % 80;
    char* target = size > static_cast<int>(sizeof buffer) ? nullptr : buffer;
    VorIsValid(handle);
    VorIsCallSuccessful(handle);
    VorGetMessageCode(handle);
    VorGetMessageText(handle, target, size);
    VorGetMessageTextLength(handle);
    VorSize(handle);
    VorHasNext(handle);
    VorGetName(handle, target, size);
    VorGetNameLength(handle);
    VorGetValue(handle, target, size);
    VorGetValueLength(handle);
    VorIsConnected(handle);
  }

  Input* in_;
  Slot slots_[kSlots];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t live_before = VorHandleRegistry::LiveCount();
  {
    Input in(data, size);
    Session session(&in);
    for (int steps = 0; steps < 400 && !in.empty(); ++steps) session.Step();
  }
  if (VorHandleRegistry::LiveCount() != live_before) std::abort();
  return 0;
}
