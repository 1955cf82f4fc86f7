// The exported C functions of the PKI library. Each one checks its handle arguments, runs
// exactly one VorBase operation on its first argument inside the frame (core/frame.h), and
// hands the outcome back as a handle or a value. VorCreateSession lives with the session.
#include "core/frame.h"
#include "core/handle_registry.h"
#include "vor/vor.h"

namespace {

// The handle check (as VorCheckHandle), inlined into every export: the hot calls are mostly
// answered from the per-thread cache of live handles.
inline VorBase* Check(VorHandle handle, const char* function) {
  int32_t code = 0;
  // Find fills code when it returns null, and that code is what the failure reports.
  VorBase* object = VorHandleRegistry::Find(handle, &code);
  if (object == nullptr) VOR_FAIL(function, code);
  return object;
}

inline VorList* CheckList(VorHandle handle, const char* function) {
  // A null handle means no list and is passed on as null. A live handle to any other type fails
  // with kVorWrongObjectType.
  if (handle == nullptr) return nullptr;
  VorBase* object = Check(handle, function);
  VOR_CHECK(function, object->type() == kVorTypeList, kVorWrongObjectType);
  return static_cast<VorList*>(object);
}

// Hands out an object that already carries the caller's open reference.
inline VorHandle HandOutOpened(VorBase* object) {
  // A null object gives a null handle, not a failure. Otherwise the object is recorded with the
  // handle registry before its handle is returned.
  if (object == nullptr) return nullptr;
  VorHandleRegistry::Remember(object);
  return object->handle();
}

// Runs an object-returning `body` (the object carries an open reference already); null on
// any failure.
template <typename Body>
VorHandle ObjectFrame(Body&& body) noexcept {
  // Every exception is swallowed, so object-returning exports report failure only as a null
  // handle. No exception crosses the C boundary, and the error code is not kept.
  try {
    return HandOutOpened(body());
  } catch (...) {
    return nullptr;
  }
}

// Runs `operation` on the object behind `target` and hands out the result it returns.
template <typename Operation>
VorHandle ResultCall(const char* function, VorHandle target, Operation&& operation) {
  // The handle check runs inside VorResultFrame, so an invalid target throws inside the frame,
  // which then decides how the failure is reported.
  return VorResultFrame(function, [&] {
    VorBase* self = Check(target, function);
    return operation(self);
  });
}

// Same with one further object argument (handle check).
template <typename Operation>
VorHandle ResultCallWithObject(const char* function, VorHandle target, VorHandle argument,
                               Operation&& operation) {
  return VorResultFrame(function, [&] {
    // The target is checked before the argument, so when both are invalid, the target's code is
    // the one reported.
    VorBase* self = Check(target, function);
    VorBase* other = Check(argument, function);
    return operation(self, other);
  });
}

// Same with one further list argument (list check: null allowed).
template <typename Operation>
VorHandle ResultCallWithList(const char* function, VorHandle target, VorHandle list,
                             Operation&& operation) {
  return VorResultFrame(function, [&] {
    VorBase* self = Check(target, function);
    // Criteria may be null, and the operation then gets a null list. A non-null criteria handle
    // must be a VorList.
    VorList* criteria = CheckList(list, function);
    return operation(self, criteria);
  });
}

// Runs a value-returning `operation`; `failure_value` on any failure.
template <typename Operation>
int ValueCall(const char* function, int failure_value, VorHandle target, Operation&& operation) {
  // failure_value differs per export: 0 for VorIsCallSuccessful and VorSize, and -1 for the other
  // value calls.
  return VorValueFrame<int>(failure_value, [&] {
    VorBase* self = Check(target, function);
    return operation(self);
  });
}

// Runs an object-returning `operation` (the object carries an open reference already).
template <typename Operation>
VorHandle ObjectCall(const char* function, VorHandle target, Operation&& operation) {
  // The operation's object must already carry the caller's open reference. Nothing is added here.
  return ObjectFrame([&] {
    VorBase* self = Check(target, function);
    return operation(self);
  });
}

}  // namespace

extern "C" {

// ---- Handles and results ----

void VOR_API VorRelease(VorHandle object) {
  // Drops one open reference held by the caller. An invalid handle makes Check throw, and the
  // catch ignores it.
  try {
    VorBase* self = Check(object, "VorRelease");
    self->ReleaseOpen();
  } catch (...) {
    // An invalid handle is ignored.
  }
}

// Answers 1 or 0 straight from VorIsLiveHandle, without a frame or a handle check that could fail.
int VOR_API VorIsValid(VorHandle object) { return VorIsLiveHandle(object) ? 1 : 0; }

int VOR_API VorIsCallSuccessful(VorHandle result) {
  // Returns 0 on any failure, so an invalid result handle reads as unsuccessful.
  return ValueCall("VorIsCallSuccessful", 0, result,
                   [](VorBase* self) { return self->IsCallSuccessful(); });
}

int VOR_API VorGetMessageCode(VorHandle result) {
  // Returns -1 on failure. Calls that succeed return GetMessageCode's value, which for exceptions
  // includes the facility bits.
  return ValueCall("VorGetMessageCode", -1, result,
                   [](VorBase* self) { return self->GetMessageCode(); });
}

int VOR_API VorGetMessageText(VorHandle result, char* buffer, int size) {
  // buffer and size go to the object unchecked. The Length variant below asks for the same text's
  // length.
  return ValueCall("VorGetMessageText", -1, result,
                   [&](VorBase* self) { return self->GetMessageText(buffer, size); });
}

int VOR_API VorGetMessageTextLength(VorHandle result) {
  return ValueCall("VorGetMessageTextLength", -1, result,
                   [](VorBase* self) { return self->GetMessageTextLength(); });
}

// Each getter becomes a no-argument object accessor. The stringized export name is the function
// name used in failure reports.
#define VOR_OBJECT_GETTER(Export, Operation)                                             \
  VorHandle VOR_API Export(VorHandle result) {                                           \
    return ObjectCall(#Export, result, [](VorBase* self) { return self->Operation(); }); \
  }

VOR_OBJECT_GETTER(VorGetSession, GetSession)
VOR_OBJECT_GETTER(VorGetStore, GetStore)
VOR_OBJECT_GETTER(VorGetAttributes, GetAttributes)
VOR_OBJECT_GETTER(VorGetCertificates, GetCertificates)
VOR_OBJECT_GETTER(VorGetCRLs, GetCRLs)
VOR_OBJECT_GETTER(VorGetTokens, GetTokens)
VOR_OBJECT_GETTER(VorGetModules, GetModules)
VOR_OBJECT_GETTER(VorGetDirectories, GetDirectories)
VOR_OBJECT_GETTER(VorGetParts, GetParts)
VOR_OBJECT_GETTER(VorGetSignatures, GetSignatures)
VOR_OBJECT_GETTER(VorGetResults, GetResults)
VOR_OBJECT_GETTER(VorGetMimeMessage, GetMimeMessage)

#undef VOR_OBJECT_GETTER

// ---- Lists, iterators and attributes ----

VorHandle VOR_API VorNewList(void) {
  return ObjectFrame([] {
    // The new list starts with one open reference, owned by the caller and released through
    // VorRelease.
    auto* list = new VorList(kVorUntyped);
    list->AddOpen();
    return list;
  });
}

VorHandle VOR_API VorNewAttribute(const char* name, const char* value) {
  return ObjectFrame([&] {
    // Both strings must be non-null. Otherwise the check throws inside ObjectFrame and the export
    // returns null.
    VOR_CHECK("VorNewAttribute", name != nullptr && value != nullptr, kVorArgumentNull);
    auto* attribute = new VorAttribute(name, value);
    attribute->AddOpen();
    return attribute;
  });
}

int VOR_API VorAdd(VorHandle list, VorHandle object) {
  // Uses VorValueFrame directly because both handles need checking, list first. It returns -1 on
  // any failure, otherwise whatever Add returns.
  return VorValueFrame<int>(-1, [&] {
    VorBase* self = Check(list, "VorAdd");
    VorBase* element = Check(object, "VorAdd");
    return self->Add(element);
  });
}

VorHandle VOR_API VorGetAt(VorHandle list, int index) {
  // index is passed to GetAt unchanged. If GetAt fails, the caller gets null.
  return ObjectCall("VorGetAt", list, [&](VorBase* self) { return self->GetAt(index); });
}

int VOR_API VorSize(VorHandle list) {
  // Returns 0 on failure, so an invalid list reads as empty.
  return ValueCall("VorSize", 0, list, [](VorBase* self) { return self->Size(); });
}

VorHandle VOR_API VorGetIterator(VorHandle list) {
  // The live path runs outside any frame: a failing check or GetIterator lands in the catch below.
  try {
    VorBase* self = Check(list, "VorGetIterator");
    return HandOutOpened(self->GetIterator());
  } catch (...) {
    // A failed call still gives the caller something to loop over: an empty iterator.
    return ObjectFrame([] {
      auto* iterator = new VorIterator(nullptr);
      iterator->AddOpen();
      return iterator;
    });
  }
}

int VOR_API VorHasNext(VorHandle iterator) {
  // Returns -1 on any failure, including an invalid iterator handle.
  return ValueCall("VorHasNext", -1, iterator, [](VorBase* self) { return self->HasNext(); });
}

VorHandle VOR_API VorNext(VorHandle iterator) {
  return ObjectCall("VorNext", iterator, [](VorBase* self) { return self->Next(); });
}

int VOR_API VorGetName(VorHandle object, char* buffer, int size) {
  // Each object answers in its own way: a certificate from its Subject attribute, a CRL from its
  // Issuer, and a plain component from its first attribute.
  return ValueCall("VorGetName", -1, object,
                   [&](VorBase* self) { return self->GetName(buffer, size); });
}

int VOR_API VorGetNameLength(VorHandle object) {
  return ValueCall("VorGetNameLength", -1, object,
                   [](VorBase* self) { return self->GetNameLength(); });
}

int VOR_API VorGetValue(VorHandle object, char* buffer, int size) {
  // Returns -1 on failure. A certificate or a CRL answers with its DER, a plain component with its
  // second attribute.
  return ValueCall("VorGetValue", -1, object,
                   [&](VorBase* self) { return self->GetValue(buffer, size); });
}

int VOR_API VorGetValueLength(VorHandle object) {
  return ValueCall("VorGetValueLength", -1, object,
                   [](VorBase* self) { return self->GetValueLength(); });
}

VorHandle VOR_API VorListAttributes(VorHandle object) {
  // The result wraps the object's own attribute list.
  return ResultCall("VorListAttributes", object,
                    [](VorBase* self) { return self->ListAttributes(); });
}

// ---- Stores and tokens ----

VorHandle VOR_API VorOpenStore(VorHandle session, const char* path) {
  // path goes to the session's OpenStore unchanged, null included.
  return ResultCall("VorOpenStore", session, [&](VorBase* self) { return self->OpenStore(path); });
}

VorHandle VOR_API VorOpenDefaultStore(VorHandle session) {
  return ResultCall("VorOpenDefaultStore", session,
                    [](VorBase* self) { return self->OpenDefaultStore(); });
}

VorHandle VOR_API VorCreateStore(VorHandle session, const char* path, const char* password) {
  // Both strings go to CreateStore unchanged. Password length rules live in the operation, for
  // example VerifyPassword.
  return ResultCall("VorCreateStore", session,
                    [&](VorBase* self) { return self->CreateStore(path, password); });
}

VorHandle VOR_API VorConnect(VorHandle store_or_token, const char* password) {
  // The first handle may be a store or a token. Its own Connect decides what password means.
  return ResultCall("VorConnect", store_or_token,
                    [&](VorBase* self) { return self->Connect(password); });
}

VorHandle VOR_API VorDisconnect(VorHandle store_or_token) {
  return ResultCall("VorDisconnect", store_or_token,
                    [](VorBase* self) { return self->Disconnect(); });
}

int VOR_API VorIsConnected(VorHandle store_or_token) {
  // Returns -1 on failure, so callers must not treat any non-zero value as connected.
  return ValueCall("VorIsConnected", -1, store_or_token,
                   [](VorBase* self) { return self->IsConnected(); });
}

VorHandle VOR_API VorChangePassword(VorHandle store_or_token, const char* old_password,
                                    const char* new_password) {
  // Both passwords are passed on in order, old then new.
  return ResultCall("VorChangePassword", store_or_token, [&](VorBase* self) {
    return self->ChangePassword(old_password, new_password);
  });
}

VorHandle VOR_API VorRegister(VorHandle session_or_store, VorHandle object) {
  // The first handle's object decides how to register the second, through its own Register.
  return ResultCallWithObject("VorRegister", session_or_store, object,
                              [](VorBase* self, VorBase* other) { return self->Register(other); });
}

VorHandle VOR_API VorUnregister(VorHandle store, VorHandle object) {
  return ResultCallWithObject("VorUnregister", store, object, [](VorBase* self, VorBase* other) {
    return self->Unregister(other);
  });
}

int VOR_API VorIsDefault(VorHandle store, VorHandle object) {
  // Checks the store, then the object. Returns -1 on any failure.
  return VorValueFrame<int>(-1, [&] {
    VorBase* self = Check(store, "VorIsDefault");
    VorBase* other = Check(object, "VorIsDefault");
    return self->IsDefault(other);
  });
}

// ---- Store contents ----

VorHandle VOR_API VorImport(VorHandle store, VorHandle object) {
  return ResultCallWithObject("VorImport", store, object,
                              [](VorBase* self, VorBase* other) { return self->Import(other); });
}

VorHandle VOR_API VorImportP12(VorHandle store_or_token, const unsigned char* data, int length,
                               const char* password) {
  // data and length go to the operation unchecked. Unlike the decode calls, a zero length reaches
  // ImportP12.
  return ResultCall("VorImportP12", store_or_token,
                    [&](VorBase* self) { return self->ImportP12(data, length, password); });
}

VorHandle VOR_API VorImportCertificate(VorHandle store_or_token, const unsigned char* data,
                                       int length) {
  // Same as ImportP12 without a password. The bytes reach the object's ImportCertificate
  // unchanged.
  return ResultCall("VorImportCertificate", store_or_token,
                    [&](VorBase* self) { return self->ImportCertificate(data, length); });
}

VorHandle VOR_API VorImportCRL(VorHandle store, const unsigned char* data, int length) {
  return ResultCall("VorImportCRL", store,
                    [&](VorBase* self) { return self->ImportCRL(data, length); });
}

VorHandle VOR_API VorExportP12(VorHandle store, VorHandle certificate, const char* password) {
  // The certificate handle is checked before ExportP12 runs. The password is passed through.
  return ResultCallWithObject(
      "VorExportP12", store, certificate,
      [&](VorBase* self, VorBase* other) { return self->ExportP12(other, password); });
}

VorHandle VOR_API VorExportCertificate(VorHandle session_store_or_token, VorHandle certificate) {
  // The first handle may be a session, a store or a token. The certificate's handle is checked
  // after it.
  return ResultCallWithObject(
      "VorExportCertificate", session_store_or_token, certificate,
      [](VorBase* self, VorBase* other) { return self->ExportCertificate(other); });
}

VorHandle VOR_API VorRemove(VorHandle store_or_token, VorHandle object) {
  // Removes the second object from the store or token behind the first.
  return ResultCallWithObject("VorRemove", store_or_token, object,
                              [](VorBase* self, VorBase* other) { return self->Remove(other); });
}

VorHandle VOR_API VorPrepareCertificate(VorHandle session, const unsigned char* data, int length) {
  // The session parses the bytes into a certificate, which is not stored by this call.
  return ResultCall("VorPrepareCertificate", session,
                    [&](VorBase* self) { return self->PrepareCertificate(data, length); });
}

VorHandle VOR_API VorPrepareCRL(VorHandle session, const unsigned char* data, int length) {
  // Same for a CRL. VorCrl::Make trims the DER to the CRL's own encoding.
  return ResultCall("VorPrepareCRL", session,
                    [&](VorBase* self) { return self->PrepareCRL(data, length); });
}

VorHandle VOR_API VorListCertificates(VorHandle object) {
  return ResultCall("VorListCertificates", object,
                    [](VorBase* self) { return self->ListCertificates(); });
}

VorHandle VOR_API VorFindCertificates(VorHandle object, VorHandle criteria) {
  // A null criteria handle is allowed and reaches FindCertificates as a null list.
  return ResultCallWithList(
      "VorFindCertificates", object, criteria,
      [](VorBase* self, VorBase* list) { return self->FindCertificates(list); });
}

VorHandle VOR_API VorListCRLs(VorHandle store) {
  return ResultCall("VorListCRLs", store, [](VorBase* self) { return self->ListCRLs(); });
}

VorHandle VOR_API VorFindCRLs(VorHandle store, VorHandle criteria) {
  return ResultCallWithList("VorFindCRLs", store, criteria,
                            [](VorBase* self, VorBase* list) { return self->FindCRLs(list); });
}

int VOR_API VorIsPrivateKeyAvailable(VorHandle first, VorHandle second) {
  // Checks the first handle, then the second. Returns -1 on any failure.
  return VorValueFrame<int>(-1, [&] {
    VorBase* self = Check(first, "VorIsPrivateKeyAvailable");
    VorBase* other = Check(second, "VorIsPrivateKeyAvailable");
    return self->IsPrivateKeyAvailable(other);
  });
}

// ---- Modules, directories and tokens ----

VorHandle VOR_API VorAddModule(VorHandle store, const char* module_name, const char* library_name) {
  // Both names are passed in order to the store's AddModule.
  return ResultCall("VorAddModule", store,
                    [&](VorBase* self) { return self->AddModule(module_name, library_name); });
}

VorHandle VOR_API VorAddDirectory(VorHandle store, const char* issuer, const char* url) {
  // The issuer and url strings are passed in order.
  return ResultCall("VorAddDirectory", store,
                    [&](VorBase* self) { return self->AddDirectory(issuer, url); });
}

VorHandle VOR_API VorPrepareModule(VorHandle session, const char* module_name,
                                   const char* library_name) {
  // The session builds the module object without a store.
  return ResultCall("VorPrepareModule", session,
                    [&](VorBase* self) { return self->PrepareModule(module_name, library_name); });
}

VorHandle VOR_API VorPrepareDirectory(VorHandle session, const char* issuer, const char* url) {
  // The session builds the directory object without a store.
  return ResultCall("VorPrepareDirectory", session,
                    [&](VorBase* self) { return self->PrepareDirectory(issuer, url); });
}

VorHandle VOR_API VorListModules(VorHandle store) {
  return ResultCall("VorListModules", store, [](VorBase* self) { return self->ListModules(); });
}

VorHandle VOR_API VorFindModules(VorHandle store, VorHandle criteria) {
  // A null criteria handle is allowed, as in every Find export.
  return ResultCallWithList("VorFindModules", store, criteria,
                            [](VorBase* self, VorBase* list) { return self->FindModules(list); });
}

VorHandle VOR_API VorListDirectories(VorHandle store) {
  return ResultCall("VorListDirectories", store,
                    [](VorBase* self) { return self->ListDirectories(); });
}

VorHandle VOR_API VorFindDirectories(VorHandle store, VorHandle criteria) {
  return ResultCallWithList(
      "VorFindDirectories", store, criteria,
      [](VorBase* self, VorBase* list) { return self->FindDirectories(list); });
}

VorHandle VOR_API VorListTokens(VorHandle store) {
  return ResultCall("VorListTokens", store, [](VorBase* self) { return self->ListTokens(); });
}

VorHandle VOR_API VorFindTokens(VorHandle store, VorHandle criteria) {
  return ResultCallWithList("VorFindTokens", store, criteria,
                            [](VorBase* self, VorBase* list) { return self->FindTokens(list); });
}

VorHandle VOR_API VorInitializeToken(VorHandle token, const char* first, const char* second,
                                     const char* third) {
  // The three strings go to InitializeToken in the given order.
  return ResultCall("VorInitializeToken", token,
                    [&](VorBase* self) { return self->InitializeToken(first, second, third); });
}

// ---- Signing, enveloping, decoding and verification ----

VorHandle VOR_API VorSignOpaque(VorHandle store_or_token, VorHandle signers,
                                const unsigned char* data, int length) {
  // Any live object passes the check on signers, a single certificate or a list alike. The signer
  // argument's kind is left to SignOpaque.
  return ResultCallWithObject(
      "VorSignOpaque", store_or_token, signers,
      [&](VorBase* self, VorBase* list) { return self->SignOpaque(list, data, length); });
}

VorHandle VOR_API VorSignClear(VorHandle store_or_token, VorHandle signers,
                               const unsigned char* data, int length) {
  // Same shape as SignOpaque: both handles are checked, and data and length are passed on.
  return ResultCallWithObject(
      "VorSignClear", store_or_token, signers,
      [&](VorBase* self, VorBase* list) { return self->SignClear(list, data, length); });
}

VorHandle VOR_API VorEnvelope(VorHandle session_store_or_token, VorHandle recipients,
                              const unsigned char* data, int length) {
  // The recipients handle is only checked for liveness. Its kind is left to Envelope.
  return ResultCallWithObject(
      "VorEnvelope", session_store_or_token, recipients,
      [&](VorBase* self, VorBase* list) { return self->Envelope(list, data, length); });
}

// Empty data to decode is refused with 14 ("No Content supplied or in message") before the
// decoder would report an empty crypto library error.
VorHandle VOR_API VorDecodeOpaque(VorHandle store, const unsigned char* data, int length) {
  return ResultCall("VorDecodeOpaque", store, [&](VorBase* self) {
    // This runs after the store check, so an invalid store reports its handle error first. Only a
    // zero length is refused; a negative one is not.
    VOR_CHECK("VorDecodeOpaque", length != 0, kVorNoContent);
    return self->DecodeOpaque(data, length);
  });
}

VorHandle VOR_API VorDecodeClear(VorHandle store, const unsigned char* data, int length,
                                 const unsigned char* content, int content_length) {
  return ResultCall("VorDecodeClear", store, [&](VorBase* self) {
    // Only length is checked. A zero content_length still reaches DecodeClear.
    VOR_CHECK("VorDecodeClear", length != 0, kVorNoContent);
    return self->DecodeClear(data, length, content, content_length);
  });
}

VorHandle VOR_API VorVerify(VorHandle store, VorHandle certificate_or_crl) {
  // The second handle may be a certificate or a CRL, and the store's Verify chooses how to check
  // it.
  return ResultCallWithObject("VorVerify", store, certificate_or_crl,
                              [](VorBase* self, VorBase* other) { return self->Verify(other); });
}

VorHandle VOR_API VorListResults(VorHandle signature) {
  // The target is a signature object, which answers with its result list.
  return ResultCall("VorListResults", signature, [](VorBase* self) { return self->ListResults(); });
}

VorHandle VOR_API VorFindResults(VorHandle signature, VorHandle criteria) {
  // A null criteria handle is allowed and is passed on as null.
  return ResultCallWithList("VorFindResults", signature, criteria,
                            [](VorBase* self, VorBase* list) { return self->FindResults(list); });
}

// ---- S/MIME messages ----

VorHandle VOR_API VorMimeStart(VorHandle session_store_or_token, VorHandle attributes) {
  // attributes may be null, since it goes through the list check. A non-null handle must be a
  // list.
  return ResultCallWithList("VorMimeStart", session_store_or_token, attributes,
                            [](VorBase* self, VorBase* list) { return self->MimeStart(list); });
}

VorHandle VOR_API VorMimeAttach(VorHandle message, VorHandle attributes, const unsigned char* data,
                                int length) {
  // The attribute list may be null. The data bytes go to MimeAttach unchecked.
  return ResultCallWithList(
      "VorMimeAttach", message, attributes,
      [&](VorBase* self, VorBase* list) { return self->MimeAttach(list, data, length); });
}

VorHandle VOR_API VorMimeEnvelope(VorHandle message, VorHandle recipients) {
  // The recipients handle is only checked for liveness before MimeEnvelope runs.
  return ResultCallWithObject(
      "VorMimeEnvelope", message, recipients,
      [](VorBase* self, VorBase* other) { return self->MimeEnvelope(other); });
}

VorHandle VOR_API VorMimeSignClear(VorHandle message, VorHandle signers) {
  // Signers are passed as the object behind the handle. The message decides how to sign.
  return ResultCallWithObject(
      "VorMimeSignClear", message, signers,
      [](VorBase* self, VorBase* other) { return self->MimeSignClear(other); });
}

VorHandle VOR_API VorMimeSignOpaque(VorHandle message, VorHandle signers) {
  return ResultCallWithObject(
      "VorMimeSignOpaque", message, signers,
      [](VorBase* self, VorBase* other) { return self->MimeSignOpaque(other); });
}

VorHandle VOR_API VorMimeCompress(VorHandle message) {
  // Takes only the message handle.
  return ResultCall("VorMimeCompress", message, [](VorBase* self) { return self->MimeCompress(); });
}

VorHandle VOR_API VorMimeFinish(VorHandle session_store_or_token, VorHandle message) {
  // The message is the second argument, checked after the session, store or token.
  return ResultCallWithObject(
      "VorMimeFinish", session_store_or_token, message,
      [](VorBase* self, VorBase* other) { return self->MimeFinish(other); });
}

VorHandle VOR_API VorMimeDecode(VorHandle session_store_or_token, const unsigned char* data,
                                int length) {
  // Unlike the decode exports, a zero length is not refused here.
  return ResultCall("VorMimeDecode", session_store_or_token,
                    [&](VorBase* self) { return self->MimeDecode(data, length); });
}

VorHandle VOR_API VorListParts(VorHandle message) {
  return ResultCall("VorListParts", message, [](VorBase* self) { return self->ListParts(); });
}

VorHandle VOR_API VorFindParts(VorHandle message, VorHandle criteria) {
  // A null criteria handle is allowed.
  return ResultCallWithList("VorFindParts", message, criteria,
                            [](VorBase* self, VorBase* list) { return self->FindParts(list); });
}

VorHandle VOR_API VorListSignatures(VorHandle message) {
  return ResultCall("VorListSignatures", message,
                    [](VorBase* self) { return self->ListSignatures(); });
}

VorHandle VOR_API VorFindSignatures(VorHandle message, VorHandle criteria) {
  // A null criteria handle is allowed and is passed to FindSignatures as null.
  return ResultCallWithList(
      "VorFindSignatures", message, criteria,
      [](VorBase* self, VorBase* list) { return self->FindSignatures(list); });
}

}  // extern "C"
