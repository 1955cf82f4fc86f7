// What a store holds: user and root certificates with their private keys, token certificate
// records and CRLs. Import, export, removal, listing and finding on VorStore; preparation of
// certificates and CRLs on the session; the store's StoreFinder; and the members of the
// certificate kinds that work with a store or a token.
//
// Records written here (key = letter + identifier, data):
//   "C" + issuer-serial key                  user certificate DER
//   "R" + subject-serial key                 root certificate DER
//   "O" + issuer-serial key + token id       token certificate DER
//   "T" + token id + issuer-serial key       the "O" record's key
//   "K" + modulus                            encrypted private key (PKCS#8 DER)
//   "L" + issuer one-line name               CRL DER
//   "D" + marked record's key                the marked record's key
//
// Certificates and CRLs are kept as their own DER encoding: bytes that followed the object in
// the caller's input are neither stored nor exported.
#include <string>

#include "core/arguments.h"
#include "core/certificate.h"
#include "core/crl.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/records.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"
#include "core/token.h"
#include "provider/database/database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/key_cache.h"
#include "provider/security/security_engine.h"

namespace {

// The bytes of a certificate, CRL or PKCS#12 argument, borrowed for the call: nothing that
// outlives the call may keep them (objects copy their own encoding). A negative length is
// refused with 2, a null pointer with a positive length with 1, and empty input with 14 ("No
// Content supplied or in message") rather than left to the parser.
SecureBuffer ObjectInput(const char* function, const unsigned char* data, int32_t length) {
  SecureBuffer input = BorrowedArgument(function, data, length);
  VOR_CHECK(function, length > 0, kVorNoContent);
  return input;
}

// Name of the attribute a listing result carries for each record it could not read; the
// value is the record's key.
constexpr const char* kDamagedRecord = "Damaged Record";

VorCertificate* AsCertificate(const char* function, VorBase* object) {
  auto* certificate = dynamic_cast<VorCertificate*>(object);
  VOR_CHECK(function, certificate != nullptr, kVorWrongObjectType);
  return certificate;
}

VorRefResult CertificatesResult(VorCertificate* certificate) {
  VorRef<VorList> list = MakeVor<VorList>(kVorTypeCertificate);
  list->Append(certificate);
  return VorResult::WithList(list.get());
}

SecureBuffer Prefix(char letter) { return SecureBuffer(&letter, 1); }

// The one-line issuer name a CRL or certificate given in a request is filed under.
SecureBuffer SoughtIssuerName(SecurityEngine& engine, EngineRequest& request) {
  EngineRequest describe;
  if (!request.certificate.empty()) {
    describe.certificate =
        SecureBuffer::Borrow(request.certificate.data(), request.certificate.size());
    engine.DescribeCertificate(describe);
  } else {
    describe.crl = SecureBuffer::Borrow(request.crl.data(), request.crl.size());
    engine.DescribeCRL(describe);
  }
  return std::move(describe.issuerName);
}

// The store's answers to the engine. Stateless: the store is the request's `store`, which a
// request made for a store (and every request derived from it) carries.
class StoreRecordFinder final : public StoreFinder {
 public:
  static StoreRecordFinder& Instance() {
    static StoreRecordFinder finder;
    return finder;
  }

  bool FindSigner(EngineRequest& request) override {
    VorStore& store = StoreOf(request);
    SecureBuffer der;
    if (!store.ReadRecord(RecordKey('C', request.issuerSerialKey), der)) return false;
    CertificateFields fields = DescribeCertificateWith(store.engine(), der);
    if (!store.ReadRecord(PrivateKeyRecordKey(fields.modulus), request.privateKey)) return false;
    // The key is there but only a connected store may open it: 27, not a password failure.
    store.RequireConnected("VorStore::FindSigner");
    request.keyPassword = store.UnlockKeyPassword("VorStore::FindSigner");
    request.certificate = std::move(der);
    return true;
  }

  void VisitIssuers(EngineRequest& request, CertificateVisitor& visitor) override {
    VorStore& store = StoreOf(request);
    SecureBuffer issuer = SoughtIssuerName(store.engine(), request);
    store.database().ScanWith(
        RecordKey('R', issuer),
        [&](const SecureBuffer&, const SecureBuffer& data) { return visitor.Visit(data); });
  }

  bool FindCRL(EngineRequest& request) override {
    return StoreOf(request).ReadRecord(RecordKey('L', request.issuerName), request.crl);
  }

  bool FindCertificate(EngineRequest& request) override {
    VorStore& store = StoreOf(request);
    DatabaseManager& file = store.database();
    SecureBuffer user_key = RecordKey('C', request.issuerSerialKey);
    if (file.Exists(user_key)) {
      request.certificate = file.Get(user_key);
      return true;
    }
    // Token certificates carry the token identifier after the issuer-serial key, so they are
    // found by prefix; a candidate counts only when its own issuer-serial key is the one
    // sought (another serial may begin with the same bytes).
    bool found = false;
    file.ScanWith(RecordKey('O', request.issuerSerialKey),
                  [&](const SecureBuffer&, const SecureBuffer& data) {
                    CertificateFields fields = DescribeCertificateWith(store.engine(), data);
                    if (fields.issuer_serial_key.view() != request.issuerSerialKey.view()) {
                      return true;
                    }
                    request.certificate = data.Clone();
                    found = true;
                    return false;
                  });
    return found;
  }

 private:
  static VorStore& StoreOf(EngineRequest& request) {
    auto* store = dynamic_cast<VorStore*>(request.store.get());
    VOR_CHECK("VorStore::Finder", store != nullptr, kVorNoStore);
    return *store;
  }
};

// A listing: the objects found, and one "Damaged Record" attribute per record whose data could
// not be read as its kind (one damaged record must not hide the sound ones).
struct Listing {
  VorRef<VorList> found;
  VorRef<VorList> damaged = MakeVor<VorList>(kVorTypeAttribute);

  // A successful result with the objects and, when there were any, the damaged records.
  VorRefResult ToResult() const {
    VorRefResult result = VorResult::WithList(found.get());
    if (!damaged->empty()) result->FileList(damaged.get());
    return result;
  }
};

// Hands `make` (which builds an object from a record, or raises) every record with `prefix`;
// a record it cannot build is reported in `listing` and skipped.
template <typename Make>
void CollectRecords(VorStore& store, char prefix, Listing& listing, VorBase* criteria,
                    Make make) {
  store.database().ScanWith(Prefix(prefix), [&](const SecureBuffer& key,
                                                const SecureBuffer& data) {
    VorRef<VorComponent> object;
    try {
      object = make(key, data);
    } catch (const ComException&) {
      listing.damaged->AddAttribute(kDamagedRecord, key.data(), key.size());
      return true;
    }
    if (object->attributes()->Match(criteria)) listing.found->Append(object.get());
    return true;
  });
}

// The certificate objects of every record with one of the prefixes, in that order and in key
// order within each, keeping those whose attributes match `criteria`.
Listing CollectCertificates(VorStore& store, VorBase* criteria) {
  Listing listing{MakeVor<VorList>(kVorTypeCertificate)};
  for (char letter : {'C', 'R', 'O'}) {
    CollectRecords(store, letter, listing, criteria,
                   [&](const SecureBuffer& key, const SecureBuffer& data) {
                     return VorRef<VorComponent>(CertificateFromRecord(store.engine(), key, data));
                   });
  }
  return listing;
}

Listing CollectCrls(VorStore& store, VorBase* criteria) {
  Listing listing{MakeVor<VorList>(kVorTypeCrl)};
  CollectRecords(store, 'L', listing, criteria, [&](const SecureBuffer&, const SecureBuffer& data) {
    return VorRef<VorComponent>(VorCrl::Make(store.engine(), data.Clone()));
  });
  return listing;
}

// True when a stored user certificate other than the one filed under `own_key` uses the key
// with `modulus` (a renewed certificate keeps its key).
bool KeySharedWithAnotherCertificate(VorStore& store, const SecureBuffer& own_key,
                                     const SecureBuffer& modulus) {
  bool shared = false;
  store.database().ScanWith(Prefix('C'), [&](const SecureBuffer& key, const SecureBuffer& data) {
    if (key.view() == own_key.view()) return true;
    CertificateFields fields = DescribeCertificateWith(store.engine(), data);
    shared = fields.modulus.view() == modulus.view();
    return !shared;
  });
  return shared;
}

// The engine's token key check for `modulus` (and a token identifier, possibly empty).
int32_t TokenHoldsKey(SecurityEngine& engine, const SecureBuffer& modulus,
                      const SecureBuffer& token_id) {
  EngineRequest request;
  request.modulus = modulus.Clone();
  request.tokenId = token_id.Clone();
  return engine.HasTokenKey(request) ? 1 : 0;
}

}  // namespace

// ---- Imports ----

VorRefResult VorStore::ImportP12(const unsigned char* data, int32_t length, const char* password) {
  static constexpr const char* kFunction = "VorStore::ImportP12";
  RequireConnected(kFunction);
  EngineRequest request(this, &Finder());
  request.input = ObjectInput(kFunction, data, length);
  request.passPhrase = SecureBuffer::FromText(password);
  request.keyPassword = UnlockKeyPassword(kFunction);
  engine().ImportP12(request);

  VorRef<VorList> certificates = MakeVor<VorList>(kVorTypeCertificate);
  for (VorList* produced : {request.certificates.get(), request.roots.get()}) {
    for (const VorRef<VorBase>& element : *produced) {
      auto* certificate = static_cast<VorCertificate*>(element.get());
      database().Insert(certificate->record_key(), certificate->der());
      certificates->Append(certificate);
    }
  }
  for (const VorRef<VorBase>& element : *request.containers) {
    auto* container = static_cast<VorKeyContainer*>(element.get());
    database().Insert(container->record_key(), container->encrypted_key());
  }
  return VorResult::WithList(certificates.get());
}

VorRefResult VorStore::ImportCertificate(const unsigned char* data, int32_t length) {
  static constexpr const char* kFunction = "VorStore::ImportCertificate";
  RequireConnected(kFunction);
  const SecureBuffer input = ObjectInput(kFunction, data, length);
  CertificateFields fields = DescribeCertificateWith(engine(), input);
  SecureBuffer der = OwnEncoding(input, fields);
  VorRef<VorCertificate> certificate;
  if (fields.is_ca) {
    SecureBuffer key = RootCertificateKey(fields);
    certificate = MakeVor<VorRootCertificate>(std::move(key), std::move(der), std::move(fields));
  } else {
    SecureBuffer key = UserCertificateKey(fields);
    certificate = MakeVor<VorUserCertificate>(std::move(key), std::move(der), std::move(fields));
  }
  database().Insert(certificate->record_key(), certificate->der());
  return CertificatesResult(certificate.get());
}

VorRefResult VorStore::ImportCRL(const unsigned char* data, int32_t length) {
  static constexpr const char* kFunction = "VorStore::ImportCRL";
  RequireConnected(kFunction);
  VorRef<VorCrl> crl = VorCrl::Make(engine(), ObjectInput(kFunction, data, length));
  database().Insert(crl->record_key(), crl->der());
  VorRef<VorList> list = MakeVor<VorList>(kVorTypeCrl);
  list->Append(crl.get());
  return VorResult::WithList(list.get());
}

VorRefResult VorStore::ImportTokenCertificate(const char* token_label, const unsigned char* data,
                                              int32_t length) {
  static constexpr const char* kFunction = "VorStore::TokenImportCertificate";
  RequireConnected(kFunction);
  const SecureBuffer input = ObjectInput(kFunction, data, length);
  CertificateFields fields = DescribeCertificateWith(engine(), input);
  SecureBuffer der = OwnEncoding(input, fields);
  VOR_CHECK(kFunction, !fields.is_ca, kVorRootToToken);
  SecureBuffer token_id = SecureBuffer::FromText(token_label);
  SecureBuffer key = TokenCertificateKey(fields, token_id);
  SecureBuffer link_key = TokenLinkKey(token_id, fields.issuer_serial_key);
  VorRef<VorTokenCertificate> certificate =
      MakeVor<VorTokenCertificate>(key.Clone(), std::move(der), std::move(fields), token_id);
  database().Insert(key, certificate->der());
  database().Insert(link_key, key);
  return CertificatesResult(certificate.get());
}

VorRefResult VorStore::Import(VorBase* object) {
  if (auto* certificate = dynamic_cast<VorCertificate*>(object)) {
    const SecureBuffer& der = certificate->der();
    return ImportCertificate(der.data(), static_cast<int32_t>(der.size()));
  }
  if (auto* crl = dynamic_cast<VorCrl*>(object)) {
    return ImportCRL(crl->der().data(), static_cast<int32_t>(crl->der().size()));
  }
  if (VorRefResult added = ImportStoreEntry(*this, object)) return added;
  VOR_FAIL("VorStore::Import", kVorWrongObjectType);
}

// ---- Exports ----

VorRefResult VorStore::ExportP12(VorBase* certificate_object, const char* password) {
  static constexpr const char* kFunction = "VorStore::ExportP12";
  RequireConnected(kFunction);
  VerifyPassword(password);
  VorCertificate* certificate = AsCertificate(kFunction, certificate_object);
  EngineRequest request(this, &Finder());
  request.keyPassword = UnlockKeyPassword(kFunction);
  SecureBuffer key_record = PrivateKeyRecordKey(certificate->fields().modulus);
  VOR_CHECK(kFunction, !certificate->fields().modulus.empty() && database().Exists(key_record),
            kVorNoMatchingKey);
  request.privateKey = database().Get(key_record);
  request.certificate = certificate->der().Clone();
  request.passPhrase = SecureBuffer::FromText(password);
  engine().EncodeP12(request);
  return VorResult::WithData(std::move(request.output));
}

VorRefResult VorStore::ExportCertificate(VorBase* certificate) {
  return AsCertificate("VorStore::ExportCertificate", certificate)->ExportCertificate();
}

VorRefResult VorSession::ExportCertificate(VorBase* certificate) {
  return AsCertificate("VorSession::ExportCertificate", certificate)->ExportCertificate();
}

// ---- Remove ----

VorRefResult VorStore::Remove(VorBase* object) {
  static constexpr const char* kFunction = "VorStore::Remove";
  RequireConnected(kFunction);
  VOR_CHECK(kFunction, object != nullptr, kVorArgumentNull);
  SecureBuffer key = object->GetKey();
  // A missing record is reported before anything that hangs on it is touched.
  VOR_CHECK(kFunction, !key.empty() && database().Exists(key), kVorNotFound);
  object->OnRemove(this);
  SecureBuffer marker = DefaultMarkerKey(key);
  if (database().Exists(marker)) database().Delete(marker);
  database().Delete(key);
  // The removal may have taken a key record with it (a certificate's own key, or the record
  // itself): keys opened from it are dropped too.
  openedKeys().Clear();
  return VorResult::Success();
}

void VorUserCertificate::OnRemove(VorBase* container) {
  auto* store = dynamic_cast<VorStore*>(container);
  if (store == nullptr || !store->connected() || fields().modulus.empty()) return;
  SecureBuffer key_record = PrivateKeyRecordKey(fields().modulus);
  if (!store->database().Exists(key_record)) return;
  if (KeySharedWithAnotherCertificate(*store, record_key(), fields().modulus)) return;
  store->database().Delete(key_record);
}

void VorTokenCertificate::OnRemove(VorBase* container) {
  auto* store = dynamic_cast<VorStore*>(container);
  if (store == nullptr) return;
  SecureBuffer link = TokenLinkKey(token_id_, fields().issuer_serial_key);
  if (store->database().Exists(link)) store->database().Delete(link);
}

// ---- List and find ----

VorRefResult VorStore::ListCertificates() { return FindCertificates(nullptr); }

VorRefResult VorStore::FindCertificates(VorBase* criteria) {
  return CollectCertificates(*this, criteria).ToResult();
}

VorRefResult VorStore::ListCRLs() { return FindCRLs(nullptr); }

VorRefResult VorStore::FindCRLs(VorBase* criteria) {
  return CollectCrls(*this, criteria).ToResult();
}

// ---- Private keys ----

int32_t VorStore::IsPrivateKeyAvailable(VorBase* other) {
  VOR_CHECK("VorStore::IsPrivateKeyAvailable", other != nullptr, kVorArgumentNull);
  return other->IsPrivateKeyAvailable(this);
}

int32_t VorStoreCertificate::IsPrivateKeyAvailable(VorBase* container) {
  if (auto* store = dynamic_cast<VorStore*>(container)) {
    if (store->connected() && !fields().modulus.empty() &&
        store->database().Exists(PrivateKeyRecordKey(fields().modulus))) {
      return 1;
    }
    return TokenHoldsKey(store->engine(), fields().modulus, SecureBuffer());
  }
  if (auto* token = dynamic_cast<VorContainer*>(container);
      token != nullptr && token->type() == kVorTypeToken) {
    char id[256] = {0};
    const int32_t length = token->GetName(id, sizeof id - 1);
    SecureBuffer token_id(id, length > 0 ? static_cast<size_t>(length) : 0);
    return TokenHoldsKey(token->engine(), fields().modulus, token_id);
  }
  return -1;
}

int32_t VorTokenCertificate::IsPrivateKeyAvailable(VorBase* container) {
  auto* owner = dynamic_cast<VorContainer*>(container);
  if (owner == nullptr) return -1;
  return TokenHoldsKey(owner->engine(), fields().modulus, token_id_);
}

// ---- Default marker ----

VorRefResult VorUserCertificate::RegisterComponent(VorBase* container) {
  static constexpr const char* kFunction = "VorUserCertificate::RegisterComponent";
  auto* store = dynamic_cast<VorStore*>(container);
  VOR_CHECK(kFunction, store != nullptr, kVorNoStore);
  // Only a certificate this store holds can be its default: the record must be there and
  // begin with this certificate's encoding (not another one filed under the same issuer and
  // serial; records written by older versions may carry bytes after the certificate).
  SecureBuffer stored;
  VOR_CHECK(kFunction,
            !record_key().empty() && store->ReadRecord(record_key(), stored) &&
                stored.view().substr(0, der().size()) == der().view(),
            kVorNotFound);
  store->database().Insert(DefaultMarkerKey(record_key()), record_key());
  return VorResult::Success();
}

VorRefResult VorUserCertificate::UnregisterComponent(VorBase* container) {
  auto* store = dynamic_cast<VorStore*>(container);
  VOR_CHECK("VorUserCertificate::UnregisterComponent", store != nullptr, kVorNoStore);
  store->database().Delete(DefaultMarkerKey(record_key()));
  return VorResult::Success();
}

// ---- The engine's look-ups ----

StoreFinder& VorStore::Finder() { return StoreRecordFinder::Instance(); }

// ---- Preparation on the session ----

VorRefResult VorSession::PrepareCertificate(const unsigned char* data, int32_t length) {
  VorRef<VorCertificate> certificate = PrepareCertificateObject(
      engine(), ObjectInput("VorSession::PrepareCertificate", data, length));
  return CertificatesResult(certificate.get());
}

VorRefResult VorSession::PrepareCRL(const unsigned char* data, int32_t length) {
  VorRef<VorCrl> crl = VorCrl::Make(engine(), ObjectInput("VorSession::PrepareCRL", data, length));
  VorRef<VorList> list = MakeVor<VorList>(kVorTypeCrl);
  list->Append(crl.get());
  return VorResult::WithList(list.get());
}
