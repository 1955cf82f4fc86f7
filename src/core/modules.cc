// Modules and directories: the objects, their records in a store, the store's list and find
// calls for them and for tokens, and the session's preparation of modules and directories.
//
// Records:
//   "M" + module name    library name (the token engine loads it when the store opens)
//   "X" + issuer         URL
#include "core/exception.h"
#include "core/list.h"
#include "core/records.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"
#include "core/token.h"
#include "provider/database/database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

namespace {

// A null text fails with kVorArgumentNull under the caller's function name before any record
// object is built.
SecureBuffer Text(const char* function, const char* text) {
  VOR_CHECK(function, text != nullptr, kVorArgumentNull);
  return SecureBuffer::FromText(text);
}

// A one-byte key prefix, used to scan every record of one kind.
SecureBuffer Prefix(char letter) { return SecureBuffer(&letter, 1); }

// The part of a record key after its kind letter.
SecureBuffer KeyName(const SecureBuffer& key) {
  // Drops the kind letter: key "Mabc" gives "abc"; an empty key gives an empty buffer.
  return key.empty() ? SecureBuffer() : SecureBuffer(key.data() + 1, key.size() - 1);
}

// Wrapping the single object in a list of `type` makes the result file it in that type's slot.
VorRefResult WithOne(int32_t type, VorBase* object) {
  VorRef<VorList> list = MakeVor<VorList>(type);
  list->Append(object);
  return VorResult::WithList(list.get());
}

// Objects of every record with `letter`, in key order, that match `criteria`.
template <typename Entry>
VorRef<VorList> CollectEntries(VorStore& store, char letter, int32_t type, VorBase* criteria) {
  VorRef<VorList> found = MakeVor<VorList>(type);
  store.database().ScanWith(Prefix(letter), [&](const SecureBuffer& key, const SecureBuffer& data) {
    // Each record is rebuilt into an object from its key name and stored data and kept only when
    // its attributes match `criteria`; null criteria keeps every record.
    VorRef<Entry> entry = MakeVor<Entry>(KeyName(key), data);
    if (entry->attributes()->Match(criteria)) found->Append(entry.get());
    return true;
  });
  return found;
}

// Asks the token engine to load the library; its code is not looked at.
void LoadLibrary(SecurityEngine& engine, const SecureBuffer& library) {
  EngineRequest request;
  // The engine request gets its own clone of the library name.
  request.modulePath = library.Clone();
  engine.LoadModule(request);
}

}  // namespace

// ---- Objects ----

VorNamedRecord::VorNamedRecord(int32_t type, char letter, const char* name_attribute,
                               const char* value_attribute, const char* function, const char* name,
                               const char* value)
    : VorNamedRecord(type, letter, name_attribute, value_attribute, Text(function, name),
                     Text(function, value)) {}

VorNamedRecord::VorNamedRecord(int32_t type, char letter, const char* name_attribute,
                               const char* value_attribute, const SecureBuffer& name,
                               const SecureBuffer& value)
    : VorComponent(type), letter_(letter), name_(name.Clone()), value_(value.Clone()) {
  // Name and value are also exposed as attributes under the given attribute names, so Match and
  // GetAttributeByName can find them.
  attributes()->AddAttribute(name_attribute, name_.data(), name_.size());
  attributes()->AddAttribute(value_attribute, value_.data(), value_.size());
}

// The key is the kind letter followed by the raw name bytes: 'M' and "abc" give "Mabc".
SecureBuffer VorNamedRecord::GetKey() { return RecordKey(letter_, name_); }

VorModule::VorModule(const char* module_name, const char* library_name)
    : VorNamedRecord(kVorTypeModule, 'M', "Module Name", "Library Name", "VorModule::VorModule",
                     module_name, library_name) {}

VorModule::VorModule(const SecureBuffer& module_name, const SecureBuffer& library_name)
    : VorNamedRecord(kVorTypeModule, 'M', "Module Name", "Library Name", module_name,
                     library_name) {}

VorDirectory::VorDirectory(const char* issuer, const char* url)
    : VorNamedRecord(kVorTypeDirectory, 'X', "Issuer", "URL", "VorDirectory::VorDirectory", issuer,
                     url) {}

VorDirectory::VorDirectory(const SecureBuffer& issuer, const SecureBuffer& url)
    : VorNamedRecord(kVorTypeDirectory, 'X', "Issuer", "URL", issuer, url) {}

// ---- Store ----

VorRefResult VorStore::AddModule(const char* module_name, const char* library_name) {
  // The record is inserted before its library is loaded; AddDirectory writes a record only.
  RequireConnected("VorStore::AddModule");
  VorRef<VorModule> module = MakeVor<VorModule>(module_name, library_name);
  database().Insert(module->GetKey(), module->value());
  LoadLibrary(engine(), module->value());
  return WithOne(kVorTypeModule, module.get());
}

VorRefResult VorStore::AddDirectory(const char* issuer, const char* url) {
  RequireConnected("VorStore::AddDirectory");
  VorRef<VorDirectory> directory = MakeVor<VorDirectory>(issuer, url);
  database().Insert(directory->GetKey(), directory->value());
  return WithOne(kVorTypeDirectory, directory.get());
}

// Listing is finding with null criteria, which keeps every record.
VorRefResult VorStore::ListModules() { return FindModules(nullptr); }

VorRefResult VorStore::FindModules(VorBase* criteria) {
  return VorResult::WithList(CollectEntries<VorModule>(*this, 'M', kVorTypeModule, criteria).get());
}

VorRefResult VorStore::ListDirectories() { return FindDirectories(nullptr); }

VorRefResult VorStore::FindDirectories(VorBase* criteria) {
  return VorResult::WithList(
      CollectEntries<VorDirectory>(*this, 'X', kVorTypeDirectory, criteria).get());
}

VorRefResult VorStore::ListTokens() { return FindTokens(nullptr); }

VorRefResult VorStore::FindTokens(VorBase* criteria) {
  // The engine fills request.tokens; each token is kept when its attribute list matches
  // `criteria`.
  EngineRequest request(this, &Finder());
  engine().ListTokens(request);
  VorRef<VorList> found = MakeVor<VorList>(kVorTypeToken);
  for (const VorRef<VorBase>& token : *request.tokens) {
    if (static_cast<VorToken*>(token.get())->attributes()->Match(criteria)) {
      found->Append(token.get());
    }
  }
  return VorResult::WithList(found.get());
}

void LoadStoreModules(VorStore& store) {
  // The keys are ignored; each module record's data, its library name, is handed to the engine.
  store.database().ScanWith(Prefix('M'), [&](const SecureBuffer&, const SecureBuffer& data) {
    LoadLibrary(store.engine(), data);
    return true;
  });
}

// Only modules and directories are imported, through the same add calls that write records and
// load module libraries; any other object gives a null result.
VorRefResult ImportStoreEntry(VorStore& store, VorBase* object) {
  if (auto* module = dynamic_cast<VorModule*>(object)) {
    return store.AddModule(module->name().c_str(), module->value().c_str());
  }
  if (auto* directory = dynamic_cast<VorDirectory*>(object)) {
    return store.AddDirectory(directory->name().c_str(), directory->value().c_str());
  }
  return nullptr;
}

// ---- Session ----

VorRefResult VorSession::PrepareModule(const char* module_name, const char* library_name) {
  // Preparing builds the object in a result without writing any store record or loading any
  // library.
  return WithOne(kVorTypeModule, MakeVor<VorModule>(module_name, library_name).get());
}

VorRefResult VorSession::PrepareDirectory(const char* issuer, const char* url) {
  return WithOne(kVorTypeDirectory, MakeVor<VorDirectory>(issuer, url).get());
}
