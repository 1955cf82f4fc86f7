/*
 * Supplies the shared base of the library's objects: a one-letter record prefix for each object
 * type, allocation through malloc with the frees held back in a fixed ring, registration in the
 * handle registry for the object's lifetime, and a lifetime kept by two counters, open and hold,
 * that deletes the object once a release leaves both at zero. Both counters share one mutex, and
 * the deletion itself runs after that mutex is unlocked. The remaining methods are defaults for
 * object kinds that do not implement an operation: they fail with kVorNotImplemented, or return -1
 * or nullptr.
 */
#include "core/base.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/exception.h"
#include "core/handle_registry.h"
#include "core/result.h"

// Maps each object type to one letter. The cases cover twelve types, each with its own letter.
const char* VorRecordPrefix(int32_t type) {
  switch (type) {
    case kVorTypeModule:
      return "M";
    case kVorTypeUserCertificate:
      return "C";
    case kVorTypeRootCertificate:
      return "R";
    case kVorTypeTokenCertificate:
      return "O";
    case kVorTypeCrl:
      return "L";
    case kVorTypePrivateKey:
      return "K";
    case kVorTypeStoreSalt:
      return "S";
    case kVorTypeStoreKey:
      return "P";
    case kVorTypeStoreAttribute:
      return "A";
    case kVorTypeTokenLink:
      return "T";
    case kVorTypeDefaultMarker:
      return "D";
    case kVorTypeDirectory:
      return "X";
    default:
      // Any type not listed in the cases, a negative one included, gets "0".
      return "0";
  }
}

namespace {

// Recently freed object blocks, freed for real only when they fall out of the ring.
class FreedBlockQuarantine {
 public:
  // A block handed to Add is freed only after 4096 later Adds. The ring starts all null, so the
  // first 4096 Adds free nothing, and the 4097th frees the first block added.
  static constexpr size_t kCapacity = 4096;

  void Add(void* block) {
    void* oldest;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The slot at next_ holds the oldest block because next_ moves one step on each Add and
      // wraps at kCapacity. For example, with next_ at 4095, slot 4095 is replaced and next_
      // becomes 0.
      oldest = blocks_[next_];
      blocks_[next_] = block;
      next_ = (next_ + 1) % kCapacity;
    }
    // The free happens outside the lock, so the mutex covers only the ring update. While the ring
    // is still filling, oldest is null and std::free(nullptr) does nothing.
    std::free(oldest);
  }

 private:
  std::mutex mutex_;
  void* blocks_[kCapacity] = {};
  size_t next_ = 0;
};

FreedBlockQuarantine& Quarantine() {
  // Never destroyed: objects may die during static destruction.
  static FreedBlockQuarantine* quarantine = new FreedBlockQuarantine();
  return *quarantine;
}

}  // namespace

// Allocates with malloc because the quarantine later releases the block with std::free, so both
// sides of the pair match. A null result is turned into std::bad_alloc, as operator new requires.
void* VorBase::operator new(size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// The size argument is ignored. The block is not freed here; it goes into the quarantine ring, so
// the memory of a destroyed object stays allocated until 4096 more blocks have been deleted.
void VorBase::operator delete(void* memory, size_t) noexcept {
  if (memory != nullptr) Quarantine().Add(memory);
}

// Records the type, the creation time and self_ pointing at this object, then registers the object
// with the handle registry. As a result, any object built from this base is in the registry from
// construction on.
VorBase::VorBase(int32_t type) : type_(type), created_(std::time(nullptr)), self_(this) {
  // The tag is zeroed first, and strncpy copies at most sizeof tag_ - 1 bytes. This way a build
  // tag that is too long is cut short and still ends in a zero byte.
  std::memset(tag_, 0, sizeof tag_);
  std::strncpy(tag_, VorBuildTag(), sizeof tag_ - 1);
  VorHandleRegistry::Add(this);
}

// The registry hears of the destruction and drops the object before self_ is cleared.
VorBase::~VorBase() {
  VorHandleRegistry::NoteDestruction();
  VorHandleRegistry::Remove(this);
  self_ = nullptr;
}

// Uses the same truncation as the constructor. It also notes a destruction in the registry, as
// SetTagForTesting's sibling ClearSelfForTesting does.
void VorBase::SetTagForTesting(const char* tag) {
  std::memset(tag_, 0, sizeof tag_);
  std::strncpy(tag_, tag, sizeof tag_ - 1);
  VorHandleRegistry::NoteDestruction();
}

void VorBase::ClearSelfForTesting() {
  self_ = nullptr;
  VorHandleRegistry::NoteDestruction();
}

// Requires lock_ to be held by the caller. Returns true at most once per object: the first time
// both counts are zero, and dying_ then blocks any later call. For example, with open 1 and hold
// 0, ReleaseOpen brings open to 0 and returns true; with hold still 1, it returns false.
bool VorBase::ShouldDestroyLocked() {
  if (open_count_ > 0 || hold_count_ > 0 || dying_) return false;
  dying_ = true;
  return true;
}

// The increment is made under lock_, so it is ordered with the decrement-and-check in Decrement.
void VorBase::Increment(int32_t* count) {
  std::lock_guard<std::mutex> guard(lock_);
  ++*count;
}

// The count is lowered and the destroy decision is made together under the lock, so two releases
// racing to zero delete the object only once. The delete runs after the guard's scope has ended,
// because delete this destroys lock_, which must not still be locked. The caller must not touch
// the object after this call returns.
void VorBase::Decrement(int32_t* count) {
  bool destroy;
  {
    std::lock_guard<std::mutex> guard(lock_);
    --*count;
    destroy = ShouldDestroyLocked();
  }
  if (destroy) {
    VorHandleRegistry::NoteDestruction();
    delete this;
  }
}

// Holds and opens are separate counts, but both feed the same zero check. An object therefore
// lives while either count is positive.
void VorBase::AddHold() { Increment(&hold_count_); }
void VorBase::ReleaseHold() { Decrement(&hold_count_); }
void VorBase::AddOpen() { Increment(&open_count_); }
void VorBase::ReleaseOpen() { Decrement(&open_count_); }

// Both readers take the lock, but the value they return may change as soon as the lock is
// released.
int32_t VorBase::hold_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hold_count_;
}

int32_t VorBase::open_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_count_;
}

// Base behaviours: the operations an object kind does not implement.
#define VOR_BASE_FAILS(name) VOR_FAIL("VorBase::" #name, kVorNotImplemented)

// Each VorRefResult default fails through VOR_FAIL with kVorNotImplemented and names the operation
// as "VorBase::" followed by the operation name.
VorRefResult VorBase::OpenStore(const char*) { VOR_BASE_FAILS(OpenStore); }
VorRefResult VorBase::OpenDefaultStore() { VOR_BASE_FAILS(OpenDefaultStore); }
VorRefResult VorBase::CreateStore(const char*, const char*) { VOR_BASE_FAILS(CreateStore); }
VorRefResult VorBase::ListAttributes() { VOR_BASE_FAILS(ListAttributes); }
VorRefResult VorBase::ListParts() { VOR_BASE_FAILS(ListParts); }
VorRefResult VorBase::ListSignatures() { VOR_BASE_FAILS(ListSignatures); }
VorRefResult VorBase::ListCertificates() { VOR_BASE_FAILS(ListCertificates); }
VorRefResult VorBase::ListTokens() { VOR_BASE_FAILS(ListTokens); }
VorRefResult VorBase::ListModules() { VOR_BASE_FAILS(ListModules); }
VorRefResult VorBase::ListCRLs() { VOR_BASE_FAILS(ListCRLs); }
VorRefResult VorBase::ListDirectories() { VOR_BASE_FAILS(ListDirectories); }
VorRefResult VorBase::ListResults() { VOR_BASE_FAILS(ListResults); }
VorRefResult VorBase::FindCertificates(VorBase*) { VOR_BASE_FAILS(FindCertificates); }
VorRefResult VorBase::FindDirectories(VorBase*) { VOR_BASE_FAILS(FindDirectories); }
VorRefResult VorBase::FindModules(VorBase*) { VOR_BASE_FAILS(FindModules); }
VorRefResult VorBase::FindTokens(VorBase*) { VOR_BASE_FAILS(FindTokens); }
VorRefResult VorBase::FindCRLs(VorBase*) { VOR_BASE_FAILS(FindCRLs); }
VorRefResult VorBase::FindSignatures(VorBase*) { VOR_BASE_FAILS(FindSignatures); }
VorRefResult VorBase::FindParts(VorBase*) { VOR_BASE_FAILS(FindParts); }
VorRefResult VorBase::FindResults(VorBase*) { VOR_BASE_FAILS(FindResults); }
// The name and value defaults return -1 and leave the caller's buffer untouched.
int32_t VorBase::GetName(char*, int32_t) { return -1; }
int32_t VorBase::GetValue(char*, int32_t) { return -1; }
int32_t VorBase::GetNameLength() { return -1; }
int32_t VorBase::GetValueLength() { return -1; }
VorRefResult VorBase::Connect(const char*) { VOR_BASE_FAILS(Connect); }
VorRefResult VorBase::Disconnect() { VOR_BASE_FAILS(Disconnect); }
int32_t VorBase::IsConnected() { return -1; }
int32_t VorBase::IsDefault(VorBase*) { return -1; }
VorRefResult VorBase::Register(VorBase*) { VOR_BASE_FAILS(Register); }
VorRefResult VorBase::Unregister(VorBase*) { VOR_BASE_FAILS(Unregister); }
int32_t VorBase::IsPrivateKeyAvailable(VorBase*) { return -1; }
int32_t VorBase::HasStoredPrivateKey(VorBase*) { return -1; }
VorRefResult VorBase::Import(VorBase*) { VOR_BASE_FAILS(Import); }
VorRefResult VorBase::ImportP12(const unsigned char*, int32_t, const char*) {
  VOR_BASE_FAILS(ImportP12);
}
VorRefResult VorBase::ImportCertificate(const unsigned char*, int32_t) {
  VOR_BASE_FAILS(ImportCertificate);
}
VorRefResult VorBase::ImportCRL(const unsigned char*, int32_t) { VOR_BASE_FAILS(ImportCRL); }
VorRefResult VorBase::ImportTokenCertificate(const char*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(ImportTokenCertificate);
}
VorRefResult VorBase::Install(VorBase*) { VOR_BASE_FAILS(Install); }
VorRefResult VorBase::ExportP12(VorBase*, const char*) { VOR_BASE_FAILS(ExportP12); }
VorRefResult VorBase::ExportCertificate() { VOR_BASE_FAILS(ExportCertificate); }
VorRefResult VorBase::ExportCertificate(VorBase*) { VOR_BASE_FAILS(ExportCertificate); }
VorRefResult VorBase::ChangePassword(const char*, const char*) { VOR_BASE_FAILS(ChangePassword); }
VorRefResult VorBase::AddDirectory(const char*, const char*) { VOR_BASE_FAILS(AddDirectory); }
VorRefResult VorBase::AddModule(const char*, const char*) { VOR_BASE_FAILS(AddModule); }
VorRefResult VorBase::PrepareCertificate(const unsigned char*, int32_t) {
  VOR_BASE_FAILS(PrepareCertificate);
}
VorRefResult VorBase::PrepareCRL(const unsigned char*, int32_t) { VOR_BASE_FAILS(PrepareCRL); }
VorRefResult VorBase::PrepareDirectory(const char*, const char*) {
  VOR_BASE_FAILS(PrepareDirectory);
}
VorRefResult VorBase::PrepareModule(const char*, const char*) { VOR_BASE_FAILS(PrepareModule); }
VorRefResult VorBase::Remove(VorBase*) { VOR_BASE_FAILS(Remove); }
VorRefResult VorBase::SignOpaque(VorBase*, VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignOpaque);
}
VorRefResult VorBase::SignOpaque(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignOpaque);
}
VorRefResult VorBase::SignClear(VorBase*, VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignClear);
}
VorRefResult VorBase::SignClear(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignClear);
}
VorRefResult VorBase::SignOpaqueMinimal(VorBase*, VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignOpaqueMinimal);
}
VorRefResult VorBase::SignOpaqueMinimal(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignOpaqueMinimal);
}
VorRefResult VorBase::SignClearMinimal(VorBase*, VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignClearMinimal);
}
VorRefResult VorBase::SignClearMinimal(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(SignClearMinimal);
}
VorRefResult VorBase::Envelope(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(Envelope);
}
VorRefResult VorBase::DecodeOpaque(const unsigned char*, int32_t) { VOR_BASE_FAILS(DecodeOpaque); }
VorRefResult VorBase::DecodeClear(const unsigned char*, int32_t, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(DecodeClear);
}
// These getters return nullptr by default, meaning the object kind has no such part.
VorBase* VorBase::GetSession() { return nullptr; }
VorBase* VorBase::GetStore() { return nullptr; }
VorBase* VorBase::GetAttributes() { return nullptr; }
VorBase* VorBase::GetCertificates() { return nullptr; }
VorBase* VorBase::GetTokens() { return nullptr; }
VorBase* VorBase::GetModules() { return nullptr; }
VorBase* VorBase::GetCRLs() { return nullptr; }
VorBase* VorBase::GetDirectories() { return nullptr; }
VorBase* VorBase::GetParts() { return nullptr; }
VorBase* VorBase::GetSignatures() { return nullptr; }
VorBase* VorBase::GetResults() { return nullptr; }
VorBase* VorBase::GetMimeMessage() { return nullptr; }
// These int32_t queries answer -1 by default rather than failing.
int32_t VorBase::IsCallSuccessful() { return -1; }
int32_t VorBase::GetMessageCode() { return -1; }
int32_t VorBase::GetMessageText(char*, int32_t) { return -1; }
int32_t VorBase::GetMessageTextLength() { return -1; }
VorRefResult VorBase::Verify(VorBase*) { VOR_BASE_FAILS(Verify); }
// The collection defaults also report -1 or nullptr instead of failing: Add, Size and HasNext give
// -1, while GetAt, GetIterator and Next give null.
int32_t VorBase::Add(VorBase*) { return -1; }
VorBase* VorBase::GetAt(int32_t) { return nullptr; }
VorBase* VorBase::GetIterator() { return nullptr; }
int32_t VorBase::HasNext() { return -1; }
VorBase* VorBase::Next() { return nullptr; }
int32_t VorBase::Size() { return -1; }
VorRefResult VorBase::MimeDecode(const unsigned char*, int32_t) { VOR_BASE_FAILS(MimeDecode); }
VorRefResult VorBase::MimeStart(VorBase*) { VOR_BASE_FAILS(MimeStart); }
VorRefResult VorBase::MimeAttach(VorBase*, const unsigned char*, int32_t) {
  VOR_BASE_FAILS(MimeAttach);
}
// These three report their bare operation names.
VorRefResult VorBase::MimeEnvelope(VorBase*) { VOR_FAIL("MimeEnvelope", kVorNotImplemented); }
VorRefResult VorBase::MimeSignClear(VorBase*) { VOR_FAIL("MimeSignClear", kVorNotImplemented); }
VorRefResult VorBase::MimeSignOpaque(VorBase*) { VOR_FAIL("MimeSignOpaque", kVorNotImplemented); }
VorRefResult VorBase::MimeCompress() { VOR_BASE_FAILS(MimeCompress); }
VorRefResult VorBase::MimeFinish(VorBase*) { VOR_BASE_FAILS(MimeFinish); }
VorRefResult VorBase::InitializeToken(const char*, const char*, const char*) {
  VOR_BASE_FAILS(InitializeToken);
}
// The SecureBuffer getters fail with kVorNotImplemented instead of returning an empty buffer. A
// caller can therefore tell an unsupported call from empty data.
SecureBuffer VorBase::GetKey() { VOR_BASE_FAILS(GetKey); }
SecureBuffer VorBase::GetData() { VOR_BASE_FAILS(GetData); }
SecureBuffer VorBase::GetCertificate() { VOR_BASE_FAILS(GetCertificate); }
SecureBuffer VorBase::GetModulus() { VOR_BASE_FAILS(GetModulus); }
SecureBuffer VorBase::GetIssuerName() { VOR_BASE_FAILS(GetIssuerName); }
SecureBuffer VorBase::GetSerialNumber() { VOR_BASE_FAILS(GetSerialNumber); }
SecureBuffer VorBase::GetIssuerSerialNumber() { VOR_BASE_FAILS(GetIssuerSerialNumber); }
SecureBuffer VorBase::GetFile() { VOR_BASE_FAILS(GetFile); }
// A no-op by default. Object kinds that must react when another object is removed override it.
void VorBase::OnRemove(VorBase*) {}
