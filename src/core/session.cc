#include "core/session.h"

#include <atomic>
#include <mutex>

#include "core/frame.h"
#include "core/result.h"
#include "core/store.h"
#include "platform/registry.h"
#include "provider/security/openssl_engine.h"

namespace {

using vor::platform::Hive;
using vor::platform::Registry;

// The living session, if any. Not a reference: the session lives only as long as others hold
// it, and clears this slot as it dies.
std::mutex session_slot_lock;
VorSession* session_slot = nullptr;
std::atomic<VorInterfaceBuild> interface_build{VorInterfaceBuild::kC};

}  // namespace

VorRef<VorSession> VorSession::Acquire() {
  std::lock_guard<std::mutex> hold(session_slot_lock);
  if (session_slot != nullptr) return VorRef<VorSession>(session_slot);
  VorRef<VorSession> session(new VorSession());
  session_slot = session.get();
  return session;
}

void VorSession::SetInterfaceBuild(VorInterfaceBuild build) { interface_build = build; }

VorSession::VorSession() : VorComponent(kVorTypeSession), engine_(new OpenSSLEngine()) {
  VorAddVersionAttributes(attributes(), interface_build.load());
}

VorSession::~VorSession() {
  std::lock_guard<std::mutex> hold(session_slot_lock);
  if (session_slot == this) session_slot = nullptr;
}

VorRefResult VorSession::OpenStore(const char* path) {
  VorRef<VorStore> store = VorStore::Open(this, path);
  VorRefResult result = VorResult::Success();
  result->SetStore(store.get());
  return result;
}

VorRefResult VorSession::OpenDefaultStore() {
  // The key is opened with full access, which creates it when it is missing.
  Registry::CreateKey(Hive::kCurrentUser, kDefaultStoreKey);
  const std::optional<std::string> path =
      Registry::ReadString(Hive::kCurrentUser, kDefaultStoreKey, kDefaultStoreValue);
  VOR_CHECK("VorSession::OpenDefaultStore", path.has_value(), kVorNoDefaultStore);
  return OpenStore(path->c_str());
}

VorRefResult VorSession::CreateStore(const char* path, const char* password) {
  VorRef<VorStore> store = VorStore::Create(this, path, password);
  VorRefResult result = VorResult::Success();
  result->SetStore(store.get());
  return result;
}

VorRefResult VorSession::Register(VorBase* component) {
  VOR_CHECK("VorSession::Register", component != nullptr, kVorArgumentNull);
  const SecureBuffer path = component->GetFile();
  // Whether the registry could be written is not reported: the call succeeds either way.
  (void)Registry::WriteString(Hive::kCurrentUser, kDefaultStoreKey, kDefaultStoreValue,
                              path.view());
  return VorResult::Success();
}

VorHandle VOR_API VorCreateSession(void) {
  return VorResultFrame("VorCreateSession", [] {
    VorRef<VorSession> session = VorSession::Acquire();
    VorRefResult result = VorResult::Success();
    result->SetSession(session.get());
    return result;
  });
}
