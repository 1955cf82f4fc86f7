// VorContainer: the base of the store and the token. Holds its session for its whole life
// and offers the engine its StoreFinder, the look-ups the engine makes in this container
// while an operation works for it.
#ifndef VOR_CORE_CONTAINER_H_
#define VOR_CORE_CONTAINER_H_

#include <cstdint>

#include "core/component.h"
#include "core/session.h"

class StoreFinder;

class VorContainer : public VorComponent {
 public:
  ~VorContainer() override;

  VorSession* session() const { return session_.get(); }
  SecurityEngine& engine() const { return session_->engine(); }

  // The engine's look-ups in this container. The base answers false to everything (a token,
  // a container that holds nothing the engine can look up); a container with records
  // overrides it.
  virtual StoreFinder& Finder();

  // The rule for a new password (store creation, password change, PKCS#12 export): non-null
  // (1, "VorContainer::VerifyPassword") and 4 to 255 bytes long (5, "VerifyPassword").
  static void VerifyPassword(const char* password);

  // Enveloping is the session's work: the container hands it on (signing.cc).
  VorRefResult Envelope(VorBase* recipients, const unsigned char* data, int32_t length) override;

  // Splits the signer argument (SortCertificates) and lets the signer sign with this container
  // (a store's key or a token's; signing.cc).
  using VorBase::SignClear;
  using VorBase::SignOpaque;
  VorRefResult SignOpaque(VorBase* signers, const unsigned char* data, int32_t length) override;
  VorRefResult SignClear(VorBase* signers, const unsigned char* data, int32_t length) override;
  using VorBase::SignClearMinimal;
  using VorBase::SignOpaqueMinimal;
  VorRefResult SignOpaqueMinimal(VorBase* signers, const unsigned char* data,
                                 int32_t length) override;
  VorRefResult SignClearMinimal(VorBase* signers, const unsigned char* data,
                                int32_t length) override;

  // Defined in smime_factory.cc: S/MIME messages started, finished and decoded with this
  // container as the store for keys.
  VorRefResult MimeStart(VorBase* attributes) override;
  VorRefResult MimeFinish(VorBase* message) override;
  VorRefResult MimeDecode(const unsigned char* data, int32_t length) override;

 protected:
  // `session` must not be null; it is held until the container dies.
  VorContainer(int32_t type, VorSession* session);

 private:
  VorRef<VorSession> session_;
};

#endif  // VOR_CORE_CONTAINER_H_
