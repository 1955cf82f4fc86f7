// Signing, enveloping, decoding and verification on the core objects. Each operation fills
// one EngineRequest for its store (or session), runs one engine operation and turns the
// request's outputs into the result:
//
//   VorContainer      SignOpaque / SignClear (+ the minimal forms), for stores and tokens:
//                     split the signer argument, let the signer sign; Envelope: handed to the
//                     session
//   VorStore          DecodeOpaque / DecodeClear; Verify
//   VorStoreCertificate  signing with the key the store holds (BuildMessage)
//   VorSession        Envelope
//   VorCertificate, VorCrl  Verify with the store given: the store verifies them
//
// Nothing here writes to a store: a failed call leaves every store as it was.
#include "core/arguments.h"
#include "core/certificate.h"
#include "core/container.h"
#include "core/crl.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/records.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

namespace {

using EngineOperation = void (SecurityEngine::*)(EngineRequest&);

// A result with the request's output as data and its attributes, certificates and results.
VorRefResult ResultOf(EngineRequest& request) {
  // The output buffer is moved into the result, and the request's attribute, certificate and
  // result lists are each passed to FileList.
  VorRefResult result = VorResult::WithData(std::move(request.output));
  result->FileList(request.attributes.get());
  result->FileList(request.certificates.get());
  result->FileList(request.results.get());
  return result;
}

}  // namespace

// ---- Signing ----

VorRefResult VorContainer::SignOpaque(VorBase* signers, const unsigned char* data, int32_t length) {
  // The container hands itself over as `container`; when the signer is a VorStoreCertificate,
  // BuildMessage then requires it to be a VorStore.
  SortedCertificates sorted = SortCertificates(signers);
  return sorted.signer->SignOpaque(this, sorted.others.get(), data, length);
}

VorRefResult VorContainer::SignClear(VorBase* signers, const unsigned char* data, int32_t length) {
  SortedCertificates sorted = SortCertificates(signers);
  return sorted.signer->SignClear(this, sorted.others.get(), data, length);
}

VorRefResult VorContainer::SignOpaqueMinimal(VorBase* signers, const unsigned char* data,
                                             int32_t length) {
  SortedCertificates sorted = SortCertificates(signers);
  return sorted.signer->SignOpaqueMinimal(this, sorted.others.get(), data, length);
}

VorRefResult VorContainer::SignClearMinimal(VorBase* signers, const unsigned char* data,
                                            int32_t length) {
  SortedCertificates sorted = SortCertificates(signers);
  return sorted.signer->SignClearMinimal(this, sorted.others.get(), data, length);
}

// Shared by the four signing forms, which differ only in the SecurityEngine member passed as
// `operation` and the name used for failures. The result carries only the output and the engine's
// results, not attributes or certificates.
VorRefResult VorStoreCertificate::BuildMessage(const char* function, EngineOperation operation,
                                               VorBase* container, VorBase* others,
                                               const unsigned char* data, int32_t length) {
  auto* store = dynamic_cast<VorStore*>(container);
  // Signing needs a store, since the key password and the private key record come from it.
  VOR_CHECK(function, store != nullptr, kVorNoStore);
  store->RequireConnected(function);
  EngineRequest request(store, &store->Finder());
  request.input = BorrowedArgument(function, data, length);
  // The signer's own certificate goes into the request as a DER copy.
  request.certificate = der().Clone();
  // A null or non-list `others` adds no extra certificates.
  if (auto* list = dynamic_cast<VorList*>(others)) {
    for (const VorRef<VorBase>& other : *list) request.certificates->Append(other.get());
  }
  request.keyPassword = store->UnlockKeyPassword(function);
  // An empty modulus fails here without reading the store; otherwise the store must hold a private
  // key record for that modulus.
  VOR_CHECK("VorUserCertificate::BuildMessage",
            !fields().modulus.empty() &&
                store->ReadRecord(PrivateKeyRecordKey(fields().modulus), request.privateKey),
            kVorNoPrivateKey);
  // The store's openedKeys() is handed to the engine as the request's keyCache.
  request.keyCache = &store->openedKeys();
  (store->engine().*operation)(request);
  VorRefResult result = VorResult::WithData(std::move(request.output));
  result->FileList(request.results.get());
  return result;
}

VorRefResult VorStoreCertificate::SignOpaque(VorBase* container, VorBase* others,
                                             const unsigned char* data, int32_t length) {
  // Each wrapper passes its own name for failure reports and the matching engine operation.
  return BuildMessage("VorStoreCertificate::SignOpaque", &SecurityEngine::SignOpaque, container,
                      others, data, length);
}

VorRefResult VorStoreCertificate::SignClear(VorBase* container, VorBase* others,
                                            const unsigned char* data, int32_t length) {
  return BuildMessage("VorStoreCertificate::SignClear", &SecurityEngine::SignClear, container,
                      others, data, length);
}

VorRefResult VorStoreCertificate::SignOpaqueMinimal(VorBase* container, VorBase* others,
                                                    const unsigned char* data, int32_t length) {
  return BuildMessage("VorStoreCertificate::SignOpaqueMinimal",
                      &SecurityEngine::SignOpaqueMinimal, container, others, data, length);
}

VorRefResult VorStoreCertificate::SignClearMinimal(VorBase* container, VorBase* others,
                                                   const unsigned char* data, int32_t length) {
  return BuildMessage("VorStoreCertificate::SignClearMinimal", &SecurityEngine::SignClearMinimal,
                      container, others, data, length);
}

// ---- Enveloping ----

VorRefResult VorContainer::Envelope(VorBase* recipients, const unsigned char* data,
                                    int32_t length) {
  // Enveloping is carried out by the session, whatever container it is called on.
  return session()->Envelope(recipients, data, length);
}

VorRefResult VorSession::Envelope(VorBase* recipients, const unsigned char* data, int32_t length) {
  static constexpr const char* kFunction = "VorSession::Envelope";
  // No finder is given: the recipients come only from the argument.
  EngineRequest request(this, nullptr);
  request.input = BorrowedArgument(kFunction, data, length);
  // A list must be non-empty and every element a certificate; the first non-certificate fails
  // before the engine runs. A null `recipients` is neither list nor certificate, so it fails with
  // kVorListOnlyCertificates.
  if (auto* list = dynamic_cast<VorList*>(recipients)) {
    VOR_CHECK("VorCertificateList::AddCertificates", !list->empty(), kVorListNoCertificates);
    for (const VorRef<VorBase>& element : *list) {
      VOR_CHECK("VorSession::CheckCertificates",
                dynamic_cast<VorCertificate*>(element.get()) != nullptr, kVorListOnlyCertificates);
      request.certificates->Append(element.get());
    }
  } else {
    // A single certificate stands for a list of one.
    VOR_CHECK("VorSession::CheckCertificates", dynamic_cast<VorCertificate*>(recipients) != nullptr,
              kVorListOnlyCertificates);
    request.certificates->Append(recipients);
  }
  engine().Envelope(request);
  // Only the output is returned; certificates or results the engine put in the request are not
  // passed on.
  return VorResult::WithData(std::move(request.output));
}

// ---- Decoding ----

VorRefResult VorStore::DecodeOpaque(const unsigned char* data, int32_t length) {
  EngineRequest request(this, &Finder());
  // The input is the whole encoded message; ResultOf adds the request's attributes, certificates
  // and results to the output.
  request.input = BorrowedArgument("VorStore::DecodeOpaque", data, length);
  engine().Decode(request);
  return ResultOf(request);
}

VorRefResult VorStore::DecodeClear(const unsigned char* data, int32_t length,
                                   const unsigned char* content, int32_t content_length) {
  static constexpr const char* kFunction = "VorStore::DecodeClear";
  EngineRequest request(this, &Finder());
  request.input = BorrowedArgument(kFunction, data, length);
  // The detached content travels in request.content beside the signature, and the same Decode
  // operation runs.
  request.content = BorrowedArgument(kFunction, content, content_length);
  engine().Decode(request);
  return ResultOf(request);
}

// ---- Verification ----

VorRefResult VorStore::Verify(VorBase* object) {
  EngineRequest request(this, &Finder());
  // Certificates are tried first, then CRLs; any other object, null included, fails with
  // kVorWrongObjectType.
  if (auto* certificate = dynamic_cast<VorCertificate*>(object)) {
    request.certificate = certificate->der().Clone();
    engine().CheckCertificate(request);
  } else if (auto* crl = dynamic_cast<VorCrl*>(object)) {
    request.crl = crl->der().Clone();
    engine().CheckCRL(request);
  } else {
    VOR_FAIL("VorStore::Verify", kVorWrongObjectType);
  }
  // Only the engine's results are returned, with no data.
  return VorResult::WithList(request.results.get());
}

VorRefResult VorCertificate::Verify(VorBase* store) {
  // Only the store check happens here; the checking itself is left to the store's Verify with this
  // certificate.
  VOR_CHECK("VorCertificate::Verify", dynamic_cast<VorStore*>(store) != nullptr, kVorNoStore);
  return store->Verify(this);
}

VorRefResult VorCrl::Verify(VorBase* store) {
  // As for certificates: the store given does the checking of this CRL.
  VOR_CHECK("VorCrl::Verify", dynamic_cast<VorStore*>(store) != nullptr, kVorNoStore);
  return store->Verify(this);
}
