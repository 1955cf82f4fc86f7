/*
 * Keeps a password-protected store in a record file reached through SQLiteDatabaseManager. A
 * password is first hashed by the engine; the hash seals a secret saved with its salt, and
 * unlocking that secret is how Connect checks a password. The last unlocked secret is cached under
 * a mutex, keyed by the pass, salt and sealed bytes, while Disconnect, ChangePassword and the
 * destructor drop it together with the opened private keys. Time stamps are records named by "A"
 * plus the attribute name and are loaded into the attribute list. Open leaves the store
 * unconnected; Create leaves it connected.
 */
#include "core/store.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/exception.h"
#include "core/result.h"
#include "core/token.h"
#include "provider/database/sqlite_database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/key_cache.h"
#include "provider/security/security_engine.h"

namespace {

// The longest password Connect hashes; longer ones are refused with code 5.
constexpr size_t kMaxConnectPassword = 1024;

// Built once on first use, these are the record keys of the salt and the sealed secret that
// Create, ChangePassword and UnlockWith read or write.
const SecureBuffer& SaltKey() {
  static const SecureBuffer key = SecureBuffer::FromText("S");
  return key;
}
const SecureBuffer& SecretKey() {
  static const SecureBuffer key = SecureBuffer::FromText("P");
  return key;
}

// A record key: the kind letter followed by the identifier bytes.
SecureBuffer RecordKey(char kind, const void* identifier, size_t length) {
  // For kind 'A' and the name "Created" the key is the byte 'A' followed by the seven name bytes;
  // LoadAttributes strips that first byte again.
  SecureBuffer key(&kind, 1);
  key.Append(identifier, length);
  return key;
}

// Local time as the store's attributes write it: "%b %d %H:%M:%S %Y" with English month names
// whatever the process locale.
std::string StoreTimeText(time_t now) {
  // The fixed table makes the month independent of the process locale, and tm_mon % 12 keeps the
  // index inside the table.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm local;
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof(text), "%s %02d %02d:%02d:%02d %d", kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  return text;
}

}  // namespace

// Both helpers exist from construction on; the destructor closes the database only once Open or
// Create has cleared no_file_.
VorStore::VorStore(VorSession* session)
    : VorContainer(kVorTypeStore, session),
      database_(new SQLiteDatabaseManager()),
      opened_keys_(new PrivateKeyCache()) {}

VorStore::~VorStore() {
  if (!no_file_) {
    try {
      database_->Close();
    } catch (const ComException&) {
      // Nothing to report to at destruction; the connection is released either way.
    }
  }
  pass_.Clear();
  ForgetSecrets();
}

// The file is opened first, so a failing open throws before no_file_ is cleared. Last-opened is
// stamped before LoadAttributes, so the loaded list carries the new time.
VorRef<VorStore> VorStore::Open(VorSession* session, const char* path) {
  VorRef<VorStore> store(new VorStore(session));
  store->database_->Open(path);
  store->no_file_ = false;
  store->RememberPath(path);
  store->attributes()->AddAttribute("File Name", path);
  LoadStoreModules(*store);
  store->StampAttribute(kLastOpened);
  store->LoadAttributes();
  return store;
}

// The password is checked before anything is built. Its hash is sealed by ProtectKeyPassword,
// which fills both the sealed output and the salt written below.
VorRef<VorStore> VorStore::Create(VorSession* session, const char* path, const char* password) {
  VerifyPassword(password);
  VorRef<VorStore> store(new VorStore(session));
  store->pass_ = store->HashPassword(SecureBuffer::FromText(password));

  EngineRequest request(store.get(), nullptr);
  request.passPhrase = store->pass_.Clone();
  session->engine().ProtectKeyPassword(request);

  store->attributes()->AddAttribute("File Name", path);
  store->database_->Create(path);
  store->no_file_ = false;
  store->RememberPath(path);
  try {
    store->database_->Insert(SecretKey(), request.output);
    store->database_->Insert(SaltKey(), request.salt);
    store->StampAttribute(kLastOpened);
    store->StampAttribute(kCreateOn);
    store->StampAttribute(kLastConnected);
    store->LoadAttributes();
  } catch (const ComException&) {
    // A store without its secret can never be connected: remove what was made.
    try {
      store->database_->Close();
    } catch (const ComException&) {
      // The file goes anyway; the original failure is the one to report.
    }
    // Set before unlinking, so the destructor does not close the database a second time.
    store->no_file_ = true;
    const std::string created = store->database_->GetPath().ToString();
    ::unlink(created.c_str());
    ::unlink((created + "-journal").c_str());
    throw;
  }
  // Only a fully written store is marked connected; pass_ already holds the hash.
  store->connected_ = true;
  return store;
}

// strnlen reads at most 1025 characters, so a 1024-character password passes and a 1025-character
// one fails with kVorPasswordLength. A wrong password fails inside UnlockWith before any stamp or
// state change.
VorRefResult VorStore::Connect(const char* password) {
  VOR_CHECK("VorStore::Connect", password != nullptr, kVorPasswordLength);
  VOR_CHECK("VorStore::Connect", strnlen(password, kMaxConnectPassword + 1) <= kMaxConnectPassword,
            kVorPasswordLength);
  // The store changes only once the password is known to be right.
  SecureBuffer pass = HashPassword(SecureBuffer::FromText(password));
  (void)UnlockWith(pass, "VorStore::Connect");
  StampAttribute(kLastConnected);
  pass_ = std::move(pass);
  connected_ = true;
  return VorResult::Success();
}

VorRefResult VorStore::Disconnect() {
  connected_ = false;
  pass_.Clear();
  ForgetSecrets();
  return VorResult::Success();
}

// The old hash must equal pass_, and the secret is unlocked with the current pass before being
// resealed under the new hash. The salt is read and passed in but not rewritten, and ForgetSecrets
// drops the cache keyed to the old pass.
VorRefResult VorStore::ChangePassword(const char* old_password, const char* new_password) {
  RequireConnected("VorStore::ChangePassword");
  VerifyPassword(new_password);
  VOR_CHECK("VorStore::ChangePassword", old_password != nullptr, kVorArgumentNull);
  const SecureBuffer old_pass = HashPassword(SecureBuffer::FromText(old_password));
  VOR_CHECK("VorStore::ChangePassword", old_pass.view() == pass_.view(), kVorPasswordIncorrect);
  SecureBuffer new_pass = HashPassword(SecureBuffer::FromText(new_password));

  EngineRequest request(this, nullptr);
  request.salt = database_->Get(SaltKey());
  request.keyPassword = UnlockKeyPassword("VorStore::ChangePassword");
  request.passPhrase = new_pass.Clone();
  engine().ProtectKeyPassword(request);
  database_->Insert(SecretKey(), request.output);
  pass_ = std::move(new_pass);
  ForgetSecrets();
  return VorResult::Success();
}

// Register and Unregister need a connected store. Objects that are not components fail with
// kVorNotImplemented, reported under the component's function name.
VorRefResult VorStore::Register(VorBase* component) {
  RequireConnected("VorStore::Register");
  auto* registrant = dynamic_cast<VorComponent*>(component);
  VOR_CHECK("VorComponent::RegisterComponent", registrant != nullptr, kVorNotImplemented);
  return registrant->RegisterComponent(this);
}

VorRefResult VorStore::Unregister(VorBase* component) {
  RequireConnected("VorStore::Unregister");
  auto* registrant = dynamic_cast<VorComponent*>(component);
  VOR_CHECK("VorComponent::UnregisterComponent", registrant != nullptr, kVorNotImplemented);
  return registrant->UnregisterComponent(this);
}

// Needs no connection; it answers 1 when the 'D' marker record for the component's key exists,
// else 0.
int32_t VorStore::IsDefault(VorBase* component) {
  VOR_CHECK("VorStore::IsDefault", component != nullptr, kVorArgumentNull);
  const SecureBuffer key = component->GetKey();
  return database_->Exists(RecordKey('D', key.data(), key.size())) ? 1 : 0;
}

VorRefResult VorStore::Install(VorBase* object) {
  RequireConnected("VorStore::Install");
  VOR_CHECK("VorStore::Install", object != nullptr, kVorArgumentNull);
  database_->Insert(object->GetKey(), object->GetData());
  return VorResult::Success();
}

// Returns a clone, so the caller cannot alter the remembered path.
SecureBuffer VorStore::GetFile() { return absolute_path_.Clone(); }

void VorStore::RememberPath(const char* path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Without a working folder (removed, say) the path stays as given.
  absolute_path_ = error ? SecureBuffer::FromText(path) : SecureBuffer::FromView(absolute.native());
}

void VorStore::RequireConnected(const char* function) const {
  VOR_CHECK(function, connected_, kVorStoreNotConnected);
}

SecureBuffer VorStore::UnlockKeyPassword(const char* function) { return UnlockWith(pass_, function); }

// A ComException from any step, including a missing salt or secret record, becomes
// kVorPasswordIncorrect. The cache is compared under the lock, but the engine runs outside it, and
// the cache is filled only after a successful recovery.
SecureBuffer VorStore::UnlockWith(const SecureBuffer& pass, const char* function) {
  EngineRequest request(this, nullptr);
  try {
    request.passPhrase = pass.Clone();
    request.salt = database_->Get(SaltKey());
    request.input = database_->Get(SecretKey());
    {
      // The same pass string and the same records unlock to the same secret.
      std::lock_guard<std::mutex> hold(unlocked_lock_);
      if (!unlocked_.secret.empty() && unlocked_.pass.view() == pass.view() &&
          unlocked_.salt.view() == request.salt.view() &&
          unlocked_.sealed.view() == request.input.view()) {
        return unlocked_.secret.Clone();
      }
    }
    engine().RecoverKeyPassword(request);
  } catch (const ComException&) {
    // Whatever kept the secret from unlocking, the caller can only retry with a password.
    VOR_FAIL(function, kVorPasswordIncorrect);
  }
  std::lock_guard<std::mutex> hold(unlocked_lock_);
  unlocked_.pass = pass.Clone();
  unlocked_.salt = std::move(request.salt);
  unlocked_.sealed = std::move(request.input);
  unlocked_.secret = request.output.Clone();
  return std::move(request.output);
}

// Only kVorNotFound turns into false; every other failure propagates.
bool VorStore::ReadRecord(const SecureBuffer& key, SecureBuffer& data) {
  try {
    data = database_->Get(key);
  } catch (const VorException& failure) {
    if (failure.code() != kVorNotFound) throw;
    return false;
  }
  return true;
}

// Resetting the cache and clearing opened keys together means no secret unlocked under an earlier
// pass stays usable.
void VorStore::ForgetSecrets() {
  {
    std::lock_guard<std::mutex> hold(unlocked_lock_);
    unlocked_ = UnlockedSecret();
  }
  opened_keys_->Clear();
}

// The local time is written under 'A' plus the name, using the same key as earlier stamps of that
// name.
void VorStore::StampAttribute(const char* name) {
  const std::string value = StoreTimeText(std::time(nullptr));
  database_->Insert(RecordKey('A', name, std::strlen(name)),
                    SecureBuffer(value.data(), value.size()));
}

// The request carries no store, so hashing depends only on the password bytes and the engine.
SecureBuffer VorStore::HashPassword(const SecureBuffer& password) {
  EngineRequest request;
  request.input = password.Clone();
  engine().HashPassword(request);
  return std::move(request.output);
}

// The callback returns true so the scan covers every "A" record; each name is the key without its
// leading kind byte.
void VorStore::LoadAttributes() {
  database_->ScanWith(
      SecureBuffer::FromText("A"), [this](const SecureBuffer& key, const SecureBuffer& data) {
        attributes()->AddAttribute(key.data() + 1, key.size() - 1, data.data(), data.size());
        return true;
      });
}
