// VorSession: the process-wide entry point of the PKI library (type 8). It owns the security
// engine, carries the version attributes, opens and creates stores, and names the default
// store in the registry.
//
// There is at most one session per process. VorSession::Acquire() (behind VorCreateSession)
// returns the living one or makes a new one; the session dies with the last reference held on
// it (results, stores, caller handles), after which the next Acquire makes a new one. The
// first creation is meant to happen before the caller starts threads that use the library;
// Acquire itself is serialised, but a release of the last reference racing with Acquire is a
// caller error.
//
// The default store is the string value "Store" under HKEY_CURRENT_USER\SOFTWARE\Vor\Default
// of the registry layer.
#ifndef VOR_CORE_SESSION_H_
#define VOR_CORE_SESSION_H_

#include <memory>

#include "core/component.h"

class SecurityEngine;

class VorSession final : public VorComponent {
 public:
  static constexpr const char* kDefaultStoreKey = "SOFTWARE\\Vor\\Default";
  static constexpr const char* kDefaultStoreValue = "Store";

  // The living session, or a new one (with a new engine). Raises the engine's failure when
  // the crypto library cannot be set up.
  static VorRef<VorSession> Acquire();
  // Which interface this copy of the library serves; decides the version attributes of
  // sessions made afterwards. The C interface build is the default.
  static void SetInterfaceBuild(VorInterfaceBuild build);

  ~VorSession() override;

  // The engine every store, certificate and message of this session works through.
  SecurityEngine& engine() const { return *engine_; }

  // A result holding a new store opened on the existing file at `path` (not connected).
  VorRefResult OpenStore(const char* path) override;
  // Opens the store named by the registry value; 36 when there is none.
  VorRefResult OpenDefaultStore() override;
  // A result holding a new store file at `path`, connected with `password`.
  VorRefResult CreateStore(const char* path, const char* password) override;
  // Makes `component` (a store) the default store: writes its path to the registry value.
  // Succeeds even when the registry cannot be written.
  VorRefResult Register(VorBase* component) override;

  // Defined in store_contents.cc: certificate (type 12 or 14) and CRL objects outside any
  // store, and the DER of a certificate.
  VorRefResult PrepareCertificate(const unsigned char* data, int32_t length) override;
  VorRefResult PrepareCRL(const unsigned char* data, int32_t length) override;
  using VorBase::ExportCertificate;
  VorRefResult ExportCertificate(VorBase* certificate) override;
  // Defined in modules.cc: a module or directory object outside any store.
  VorRefResult PrepareModule(const char* module_name, const char* library_name) override;
  VorRefResult PrepareDirectory(const char* issuer, const char* url) override;

  // Defined in signing.cc: an envelope (Triple-DES) of `data` for the recipients, a
  // certificate or a list of certificates (12 when empty, 13 for anything else in it).
  VorRefResult Envelope(VorBase* recipients, const unsigned char* data, int32_t length) override;
  // Defined in smime_factory.cc: S/MIME messages started, finished and decoded without a
  // store (signing, enveloping and decrypting then fail with 26).
  VorRefResult MimeStart(VorBase* attributes) override;
  VorRefResult MimeFinish(VorBase* message) override;
  VorRefResult MimeDecode(const unsigned char* data, int32_t length) override;

 private:
  VorSession();

  std::unique_ptr<SecurityEngine> engine_;
};

#endif  // VOR_CORE_SESSION_H_
