// Token objects: the store-side view of a hardware token. Every operation fills one engine
// request with the token identifier and its arguments and calls the token engine, which holds
// the token lock and raises the token layer's failures (17, 18, OpenSSLTokenException).
//
// Registration with a store writes, per certificate on the token:
//   "O" + issuer-serial key + token id    certificate DER
//   "T" + token id + issuer-serial key    the "O" record's key
#include "core/token.h"

#include "core/arguments.h"
#include "core/certificate.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/records.h"
#include "core/result.h"
#include "core/store.h"
#include "provider/database/database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

namespace {

// Accepts only a container that is a VorStore; a null pointer or any other container fails the
// check with kVorNoStore, reported under the caller's function name. Register and unregister
// therefore only work against a store.
VorStore& StoreOf(const char* function, VorBase* container) {
  auto* store = dynamic_cast<VorStore*>(container);
  VOR_CHECK(function, store != nullptr, kVorNoStore);
  return *store;
}

// Builds a new certificate-typed list holding the elements of `certificates` whose attribute list
// matches `criteria`, in the engine's order. Every element must be a VorComponent, because the
// cast does not check.
VorRef<VorList> Filtered(VorList& certificates, VorBase* criteria) {
  VorRef<VorList> found = MakeVor<VorList>(kVorTypeCertificate);
  for (const VorRef<VorBase>& element : certificates) {
    if (static_cast<VorComponent*>(element.get())->attributes()->Match(criteria)) {
      found->Append(element.get());
    }
  }
  return found;
}

}  // namespace

// Each engine request gets its own clone of token_id_, so the stored identifier is never handed
// over.
VorToken::VorToken(VorSession* session, SecureBuffer token_id)
    : VorContainer(kVorTypeToken, session), token_id_(std::move(token_id)) {}

// Both name calls copy the "Serial Number" attribute. The length variant passes a null buffer and
// size 0 to get only the size needed.
int32_t VorToken::GetName(char* buffer, int32_t size) {
  return CopyAttributeValue(*attributes(), "Serial Number", buffer, size);
}

int32_t VorToken::GetNameLength() {
  return CopyAttributeValue(*attributes(), "Serial Number", nullptr, 0);
}

// Success is returned only when Login does not throw. A wrong PIN or a locked token surfaces as
// the engine's exception, not as a failed result.
VorRefResult VorToken::Connect(const char* pin) {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.passPhrase = SecureBuffer::FromText(pin);
  engine().Login(request);
  return VorResult::Success();
}

VorRefResult VorToken::Disconnect() {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  engine().Logout(request);
  return VorResult::Success();
}

// Asks the engine every time rather than keeping a flag, so a logout made elsewhere is seen at
// once.
int32_t VorToken::IsConnected() {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  return engine().IsLoggedIn(request) ? 1 : 0;
}

// The engine reads the current PIN from passPhrase and the new one from input; swapping the two
// fields would set the old PIN again.
VorRefResult VorToken::ChangePassword(const char* old_pin, const char* new_pin) {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.passPhrase = SecureBuffer::FromText(old_pin);
  request.input = SecureBuffer::FromText(new_pin);
  engine().ChangePIN(request);
  return VorResult::Success();
}

// The security-officer PIN, the new user PIN and the label travel in three separate request
// fields.
VorRefResult VorToken::InitializeToken(const char* so_pin, const char* user_pin,
                                       const char* label) {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.soPIN = SecureBuffer::FromText(so_pin);
  request.passPhrase = SecureBuffer::FromText(user_pin);
  request.tokenLabel = SecureBuffer::FromText(label);
  engine().InitializeToken(request);
  return VorResult::Success();
}

// The PKCS#12 bytes are borrowed under this function's name for argument errors. The result lists
// the certificates the engine put into request.certificates.
VorRefResult VorToken::ImportP12(const unsigned char* data, int32_t length, const char* password) {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.input = BorrowedArgument("VorToken::ImportP12", data, length);
  request.passPhrase = SecureBuffer::FromText(password);
  engine().ImportTokenKey(request);
  return VorResult::WithList(request.certificates.get());
}

// The certificate bytes go in the certificate field, not in input, unlike ImportP12.
VorRefResult VorToken::ImportCertificate(const unsigned char* data, int32_t length) {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.certificate = BorrowedArgument("VorToken::ImportCertificate", data, length);
  engine().ImportTokenCertificate(request);
  return VorResult::WithList(request.certificates.get());
}

// Fetches a fresh list from the engine on each call; nothing is cached on the token.
VorRef<VorList> VorToken::EngineCertificates() {
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  engine().ListTokenCertificates(request);
  return request.certificates;
}

VorRefResult VorToken::ListCertificates() { return FindCertificates(nullptr); }

// Filters the engine's current list; ListCertificates passes null criteria.
VorRefResult VorToken::FindCertificates(VorBase* criteria) {
  VorRef<VorList> certificates = EngineCertificates();
  return VorResult::WithList(Filtered(*certificates, criteria).get());
}

// Only a VorCertificate can be removed. The engine gets both its DER and its issuer-serial key and
// answers with a certificates list.
VorRefResult VorToken::Remove(VorBase* object) {
  static constexpr const char* kFunction = "VorToken::Remove";
  auto* certificate = dynamic_cast<VorCertificate*>(object);
  VOR_CHECK(kFunction, certificate != nullptr, kVorWrongObjectType);
  EngineRequest request(this, &Finder());
  request.tokenId = token_id_.Clone();
  request.certificate = certificate->der().Clone();
  request.issuerSerialKey = certificate->fields().issuer_serial_key.Clone();
  engine().RemoveCertificate(request);
  return VorResult::WithList(request.certificates.get());
}

// The token plays no part: the certificate exports itself.
VorRefResult VorToken::ExportCertificate(VorBase* object) {
  auto* certificate = dynamic_cast<VorCertificate*>(object);
  VOR_CHECK("VorToken::ExportCertificate", certificate != nullptr, kVorWrongObjectType);
  return certificate->ExportCertificate();
}

// Dispatches to `other`, passing this token, so the object being asked decides how a token-held
// key is found.
int32_t VorToken::IsPrivateKeyAvailable(VorBase* other) {
  VOR_CHECK("VorToken::IsPrivateKeyAvailable", other != nullptr, kVorArgumentNull);
  return other->IsPrivateKeyAvailable(this);
}

// For each certificate the token reports, writes the "O" record and then its "T" link. The
// static_cast requires the engine to list only VorTokenCertificate objects. Each Insert commits on
// its own, so a failure partway leaves the certificates already handled registered.
VorRefResult VorToken::RegisterComponent(VorBase* container) {
  VorStore& store = StoreOf("VorToken::RegisterComponent", container);
  store.RequireConnected("VorStore::Register");
  VorRef<VorList> certificates = EngineCertificates();
  for (const VorRef<VorBase>& element : *certificates) {
    auto* certificate = static_cast<VorTokenCertificate*>(element.get());
    store.database().Insert(certificate->record_key(), certificate->der());
    store.database().Insert(TokenLinkKey(token_id_, certificate->fields().issuer_serial_key),
                            certificate->record_key());
  }
  return VorResult::WithList(certificates.get());
}

// Visits every "T" + id link through the store, deletes each one that belongs to this token, then
// deletes the "O" record it points to. Deleting inside the visitor relies on the manager's
// recursive lock.
VorRefResult VorToken::UnregisterComponent(VorBase* container) {
  VorStore& store = StoreOf("VorToken::UnregisterComponent", container);
  store.RequireConnected("VorStore::Unregister");
  SecureBuffer empty;
  // With an empty issuer-serial key the link key is just "T" + id, the prefix all of this token's
  // links share.
  const SecureBuffer prefix = TokenLinkKey(token_id_, empty);
  store.database().ScanWith(prefix, [&](const SecureBuffer& link, const SecureBuffer& target) {
    // The prefix also matches the links of a token whose identifier starts with this one's:
    // a link is this token's only when its "O" key is "O" + its issuer-serial key + this id.
    const SecureBuffer issuer_serial(link.data() + prefix.size(), link.size() - prefix.size());
    // For example, for id "AB", a link of token "ABC" with key "T" "ABC" s yields issuer_serial
    // "C" s. The rebuilt key "O" "C" s "AB" differs from its target "O" s "ABC", so that link is
    // skipped.
    if (RecordKey('O', issuer_serial, &token_id_).view() != target.view()) return true;
    store.database().Delete(link);
    // Delete of a missing key fails with 28, so the "O" record is checked first. A link whose
    // certificate record is already gone is still removed.
    if (store.database().Exists(target)) store.database().Delete(target);
    // Always continues, so every matching link is visited.
    return true;
  });
  return VorResult::Success();
}

// ---- Signing with a token certificate ----

namespace {

using EngineOperation = void (SecurityEngine::*)(EngineRequest&);

// The signing of a certificate whose key a token holds. No connection check: the engine
// requires the token to be logged in.
VorRefResult TokenSign(VorTokenCertificate& signer, const char* function, EngineOperation operation,
                       VorBase* container, VorBase* others, const unsigned char* data,
                       int32_t length) {
  // The container must be a VorContainer. Its finder and engine serve the request, so signing uses
  // the container's engine, not a token object's.
  auto* owner = dynamic_cast<VorContainer*>(container);
  VOR_CHECK(function, owner != nullptr, kVorNoStore);
  EngineRequest request(owner, &owner->Finder());
  request.input = BorrowedArgument(function, data, length);
  request.modulus = signer.fields().modulus.Clone();
  request.certificate = signer.der().Clone();
  request.tokenId = signer.token_id().Clone();
  // Extra certificates are added only when `others` is a list; any other object is ignored.
  if (auto* list = dynamic_cast<VorList*>(others)) {
    for (const VorRef<VorBase>& other : *list) request.certificates->Append(other.get());
  }
  (owner->engine().*operation)(request);
  // The signature bytes become the result's data, and the engine's per-signer results are filed
  // with it.
  VorRefResult result = VorResult::WithData(std::move(request.output));
  result->FileList(request.results.get());
  return result;
}

}  // namespace

VorRefResult VorTokenCertificate::SignOpaque(VorBase* container, VorBase* others,
                                             const unsigned char* data, int32_t length) {
  return TokenSign(*this, "VorTokenCertificate::SignOpaque", &SecurityEngine::TokenSignOpaque,
                   container, others, data, length);
}

VorRefResult VorTokenCertificate::SignClear(VorBase* container, VorBase* others,
                                            const unsigned char* data, int32_t length) {
  return TokenSign(*this, "VorTokenCertificate::SignClear", &SecurityEngine::TokenSignClear,
                   container, others, data, length);
}

VorRefResult VorTokenCertificate::SignOpaqueMinimal(VorBase* container, VorBase* others,
                                                    const unsigned char* data, int32_t length) {
  return TokenSign(*this, "VorTokenCertificate::SignOpaqueMinimal",
                   &SecurityEngine::TokenSignOpaqueMinimal, container, others, data, length);
}

VorRefResult VorTokenCertificate::SignClearMinimal(VorBase* container, VorBase* others,
                                                   const unsigned char* data, int32_t length) {
  return TokenSign(*this, "VorTokenCertificate::SignClearMinimal",
                   &SecurityEngine::TokenSignClearMinimal, container, others, data, length);
}
