// VorBase: the base of every object that crosses the PKI library's interface, its reference
// counts, its handle, and the whole vocabulary of virtual operations.
//
// Reference counting. Every object has a hold count (references held by other library
// objects: lists, results, stores, iterators, and the call guard of every exported call) and
// an open count (handles handed to the caller and not yet released). A new object starts with
// both at zero. After every decrement: when the open count is above zero nothing happens;
// otherwise, when the hold count is zero or below, the object deletes itself, which releases
// the references it holds on others. Both counts are read and changed under the object's own
// lock, so references may be added and released from several threads at once. Everything
// else about an object is unlocked: one object is used by one thread at a time.
//
// Library code keeps references with VorRef<T> (one hold reference, released by RAII). Create
// objects with MakeVor<T>(...), never keep a raw pointer to an object you do not hold.
//
// Handles. A handle is the address of the object's tag field. Every live object is entered in
// a process-wide registry at construction and removed at destruction; a handle is only read
// through after the registry knows it, so garbage, destroyed and foreign-build handles are
// rejected without being dereferenced (see frame.h for the checks and their codes).
//
// Operations. The virtual operations below, in this order, are the whole vocabulary of the
// library; each exported call runs exactly one of them on its first argument. An object kind
// overrides the operations it supports; the others keep the base behaviour: operations that
// "fail" throw VorException(kVorNotImplemented) with the function name "VorBase::<name>", the
// others return the value noted. Operations return a new result as VorRef<VorResult>; the
// object-returning getters (GetSession .. GetMimeMessage, GetAt, Next, GetIterator) return a
// raw pointer that already carries one open reference for the caller (or nullptr).
// Object arguments arrive already checked and guarded by the frame; criteria and attribute
// list arguments are null or a VorList.
#ifndef VOR_CORE_BASE_H_
#define VOR_CORE_BASE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/secure_buffer.h"
#include "vor/vor.h"

class VorResult;
class VorList;

// Type codes of the object kinds.
enum VorType : int32_t {
  kVorUntyped = -1,  // element type of a list that has not taken a type yet
  kVorTypeAttribute = 0,
  kVorTypeListNode = 1,
  kVorTypeList = 2,
  kVorTypeIterator = 3,
  kVorTypeResult = 4,
  kVorTypeMimeMessage = 6,
  kVorTypeMimePart = 7,
  kVorTypeSession = 8,
  kVorTypeStore = 9,
  kVorTypeToken = 10,
  kVorTypeModule = 11,
  kVorTypeCertificate = 12,
  kVorTypeUserCertificate = 13,
  kVorTypeCaCertificate = 14,
  kVorTypeRootCertificate = 15,
  kVorTypeTokenCertificate = 16,
  kVorTypeCrl = 17,
  kVorTypePrivateKey = 18,
  kVorTypeStoreSalt = 19,
  kVorTypeStoreKey = 20,
  kVorTypeStoreAttribute = 21,
  kVorTypeTokenLink = 22,
  kVorTypeSignature = 23,
  kVorTypeDefaultMarker = 24,
  kVorTypeMimeFactory = 25,
  kVorTypeDirectory = 26,
};

// One-letter record prefix of a stored kind ("M", "C", "R", "O", "L", "K", "S", "P", "A", "T",
// "D", "X"); "0" for every other code.
const char* VorRecordPrefix(int32_t type);

// Size of the tag field; the self field follows it directly.
inline constexpr size_t kVorTagSize = 256;

// The build tag: "VOR" + build date + build time, e.g. "VORNov 23 200412:01:35". One value
// per build of the library (all objects of a build share it).
const char* VorBuildTag();
// The build date ("Nov 23 2004") and time ("12:01:35") that the tag is made of.
const char* VorBuildDate();
const char* VorBuildTime();

// One hold reference on a library object, released on destruction (RAII). Copying adds a
// hold reference, moving transfers it. Not thread-safe itself; the counts it changes are.
template <typename T>
class VorRef {
 public:
  VorRef() = default;
  VorRef(std::nullptr_t) {}
  // Adds a hold reference on `object` (which may be null).
  explicit VorRef(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddHold();
  }
  // Takes over a hold reference the caller already added.
  static VorRef Adopt(T* object) {
    VorRef ref;
    ref.object_ = object;
    return ref;
  }
  VorRef(const VorRef& other) : VorRef(other.object_) {}
  template <typename U>
  VorRef(const VorRef<U>& other) : VorRef(other.get()) {}
  VorRef(VorRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  VorRef(VorRef<U>&& other) noexcept : object_(other.Detach()) {}
  VorRef& operator=(VorRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~VorRef() { reset(); }

  // Releases the hold reference (the object may die).
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->ReleaseHold();
  }
  // Gives up the hold reference without releasing it; the caller now owns it.
  T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

class VorResult;
using VorRefResult = VorRef<VorResult>;

class VorBase {
 public:
  VorBase(const VorBase&) = delete;
  VorBase& operator=(const VorBase&) = delete;

  // Objects are allocated through these so that the memory of a destroyed object is not
  // reused at once (it waits in a bounded quarantine of recently freed blocks): a stale handle
  // then keeps failing the handle check instead of reaching a newer object at the same address.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size) noexcept;

  int32_t type() const { return type_; }
  time_t created() const { return created_; }
  const char* tag() const { return tag_; }

  // Reference counts (thread-safe). The Release functions may delete the object.
  void AddHold();
  void ReleaseHold();
  void AddOpen();
  void ReleaseOpen();
  // Snapshot of the counts, for tests and diagnostics.
  int32_t hold_count() const;
  int32_t open_count() const;

  // The handle of this object (the address of its tag).
  VorHandle handle() const { return reinterpret_cast<VorHandle>(const_cast<char*>(tag_)); }

  // ---- The operations, in order (1 is the destructor). ----
  virtual ~VorBase();
  virtual VorRefResult OpenStore(const char* path);                          // 2
  virtual VorRefResult OpenDefaultStore();                                   // 3
  virtual VorRefResult CreateStore(const char* path, const char* password);  // 4
  virtual VorRefResult ListAttributes();                                     // 5
  virtual VorRefResult ListParts();                                          // 6
  virtual VorRefResult ListSignatures();                                     // 7
  virtual VorRefResult ListCertificates();                                   // 8
  virtual VorRefResult ListTokens();                                         // 9
  virtual VorRefResult ListModules();                                        // 10
  virtual VorRefResult ListCRLs();                                           // 11
  virtual VorRefResult ListDirectories();                                    // 12
  virtual VorRefResult ListResults();                                        // 13
  virtual VorRefResult FindCertificates(VorBase* criteria);                  // 14
  virtual VorRefResult FindDirectories(VorBase* criteria);                   // 15
  virtual VorRefResult FindModules(VorBase* criteria);                       // 16
  virtual VorRefResult FindTokens(VorBase* criteria);                        // 17
  virtual VorRefResult FindCRLs(VorBase* criteria);                          // 18
  virtual VorRefResult FindSignatures(VorBase* criteria);                    // 19
  virtual VorRefResult FindParts(VorBase* criteria);                         // 20
  virtual VorRefResult FindResults(VorBase* criteria);                       // 21
  // Name and value bytes under the copy rule (SecureBuffer::CopyOut). Base: -1.
  virtual int32_t GetName(char* buffer, int32_t size);    // 22
  virtual int32_t GetValue(char* buffer, int32_t size);   // 23
  virtual int32_t GetNameLength();                        // 24
  virtual int32_t GetValueLength();                       // 25
  virtual VorRefResult Connect(const char* password);     // 26
  virtual VorRefResult Disconnect();                      // 27
  virtual int32_t IsConnected();                          // 28: base -1
  virtual int32_t IsDefault(VorBase* component);          // 29: base -1
  virtual VorRefResult Register(VorBase* component);      // 30
  virtual VorRefResult Unregister(VorBase* component);    // 31
  virtual int32_t IsPrivateKeyAvailable(VorBase* other);  // 32: base -1
  virtual int32_t HasStoredPrivateKey(VorBase* other);    // 33: base -1
  virtual VorRefResult Import(VorBase* object);           // 34
  virtual VorRefResult ImportP12(const unsigned char* data, int32_t length,
                                 const char* password);                               // 35
  virtual VorRefResult ImportCertificate(const unsigned char* data, int32_t length);  // 36
  virtual VorRefResult ImportCRL(const unsigned char* data, int32_t length);          // 37
  virtual VorRefResult ImportTokenCertificate(const char* token_label, const unsigned char* data,
                                              int32_t length);                              // 38
  virtual VorRefResult Install(VorBase* object);                                            // 39
  virtual VorRefResult ExportP12(VorBase* certificate, const char* password);               // 40
  virtual VorRefResult ExportCertificate();                                                 // 41
  virtual VorRefResult ExportCertificate(VorBase* certificate);                             // 42
  virtual VorRefResult ChangePassword(const char* old_password, const char* new_password);  // 43
  virtual VorRefResult AddDirectory(const char* issuer, const char* url);                   // 44
  virtual VorRefResult AddModule(const char* module_name, const char* library_name);        // 45
  virtual VorRefResult PrepareCertificate(const unsigned char* data, int32_t length);       // 46
  virtual VorRefResult PrepareCRL(const unsigned char* data, int32_t length);               // 47
  virtual VorRefResult PrepareDirectory(const char* issuer, const char* url);               // 48
  virtual VorRefResult PrepareModule(const char* module_name, const char* library_name);    // 49
  virtual VorRefResult Remove(VorBase* object);                                             // 50
  // Signing by a certificate (51, 53, 55, 57): `container` is the store or token holding the
  // key, `others` the further certificates to include (or null).
  virtual VorRefResult SignOpaque(VorBase* container, VorBase* others, const unsigned char* data,
                                  int32_t length);  // 51
  virtual VorRefResult SignOpaque(VorBase* signers, const unsigned char* data,
                                  int32_t length);  // 52
  virtual VorRefResult SignClear(VorBase* container, VorBase* others, const unsigned char* data,
                                 int32_t length);  // 53
  virtual VorRefResult SignClear(VorBase* signers, const unsigned char* data,
                                 int32_t length);  // 54
  virtual VorRefResult SignOpaqueMinimal(VorBase* container, VorBase* others,
                                         const unsigned char* data, int32_t length);  // 55
  virtual VorRefResult SignOpaqueMinimal(VorBase* signers, const unsigned char* data,
                                         int32_t length);  // 56
  virtual VorRefResult SignClearMinimal(VorBase* container, VorBase* others,
                                        const unsigned char* data, int32_t length);  // 57
  virtual VorRefResult SignClearMinimal(VorBase* signers, const unsigned char* data,
                                        int32_t length);  // 58
  virtual VorRefResult Envelope(VorBase* recipients, const unsigned char* data,
                                int32_t length);                                 // 59
  virtual VorRefResult DecodeOpaque(const unsigned char* data, int32_t length);  // 60
  virtual VorRefResult DecodeClear(const unsigned char* data, int32_t length,
                                   const unsigned char* content, int32_t content_length);  // 61
  // Getters 62..73: the object with one open reference added for the caller, or nullptr.
  virtual VorBase* GetSession();                                               // 62
  virtual VorBase* GetStore();                                                 // 63
  virtual VorBase* GetAttributes();                                            // 64
  virtual VorBase* GetCertificates();                                          // 65
  virtual VorBase* GetTokens();                                                // 66
  virtual VorBase* GetModules();                                               // 67
  virtual VorBase* GetCRLs();                                                  // 68
  virtual VorBase* GetDirectories();                                           // 69
  virtual VorBase* GetParts();                                                 // 70
  virtual VorBase* GetSignatures();                                            // 71
  virtual VorBase* GetResults();                                               // 72
  virtual VorBase* GetMimeMessage();                                           // 73
  virtual int32_t IsCallSuccessful();                                          // 74: base -1
  virtual int32_t GetMessageCode();                                            // 75: base -1
  virtual int32_t GetMessageText(char* buffer, int32_t size);                  // 76: base -1
  virtual int32_t GetMessageTextLength();                                      // 77: base -1
  virtual VorRefResult Verify(VorBase* object);                                // 78
  virtual int32_t Add(VorBase* object);                                        // 79: base -1
  virtual VorBase* GetAt(int32_t index);                                       // 80: base nullptr
  virtual VorBase* GetIterator();                                              // 81: base nullptr
  virtual int32_t HasNext();                                                   // 82: base -1
  virtual VorBase* Next();                                                     // 83: base nullptr
  virtual int32_t Size();                                                      // 84: base -1
  virtual VorRefResult MimeDecode(const unsigned char* data, int32_t length);  // 85
  virtual VorRefResult MimeStart(VorBase* attributes);                         // 86
  virtual VorRefResult MimeAttach(VorBase* attributes, const unsigned char* data,
                                  int32_t length);         // 87
  virtual VorRefResult MimeEnvelope(VorBase* recipients);  // 88
  virtual VorRefResult MimeSignClear(VorBase* signers);    // 89
  virtual VorRefResult MimeSignOpaque(VorBase* signers);   // 90
  virtual VorRefResult MimeCompress();                     // 91
  virtual VorRefResult MimeFinish(VorBase* message);       // 92
  virtual VorRefResult InitializeToken(const char* first, const char* second,
                                       const char* third);  // 93
  // Internal byte accessors 94..101 (never exported); the base fails.
  virtual SecureBuffer GetKey();                 // 94
  virtual SecureBuffer GetData();                // 95
  virtual SecureBuffer GetCertificate();         // 96
  virtual SecureBuffer GetModulus();             // 97
  virtual SecureBuffer GetIssuerName();          // 98
  virtual SecureBuffer GetSerialNumber();        // 99
  virtual SecureBuffer GetIssuerSerialNumber();  // 100
  virtual SecureBuffer GetFile();                // 101: the store file's path
  virtual void OnRemove(VorBase* container);     // 102: base does nothing

 protected:
  // Constructs with both counts at zero and enters the object in the handle registry.
  explicit VorBase(int32_t type);

  // For tests of the handle check only: clears the self field or replaces the tag text, so
  // that the object looks damaged or foreign to the handle check.
  void ClearSelfForTesting();
  void SetTagForTesting(const char* tag);

 private:
  friend class VorHandleRegistry;

  // Applies the destruction rule after a decrement made under lock_; true when this call
  // must delete the object (the object is then marked dying under the lock).
  bool ShouldDestroyLocked();
  // Change one of the counts under lock_; Decrement applies the destruction rule.
  void Increment(int32_t* count);
  void Decrement(int32_t* count);

  const int32_t type_;
  int32_t hold_count_ = 0;
  int32_t open_count_ = 0;
  bool dying_ = false;  // set under lock_ once the object is committed to deletion
  const time_t created_;
  char tag_[kVorTagSize];
  VorBase* self_;  // directly after the tag: the handle reaches the object through it
  mutable std::mutex lock_;
};

// Creates a library object held by the returned reference.
template <typename T, typename... Args>
VorRef<T> MakeVor(Args&&... args) {
  return VorRef<T>(new T(std::forward<Args>(args)...));
}

// Handing out and taking back handles.
//
// VorWrap: the handle of an object (nullptr for nullptr); adds no reference.
inline VorHandle VorWrap(const VorBase* object) {
  return object != nullptr ? object->handle() : nullptr;
}

#endif  // VOR_CORE_BASE_H_
