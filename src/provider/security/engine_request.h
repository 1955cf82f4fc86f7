// The request record of one engine operation, and the look-ups a store offers the engine.
//
// A caller makes one EngineRequest on its stack per engine call, fills the inputs the
// operation needs, calls the operation and reads the outputs back. A request is never shared
// between threads and never reused for a second operation.
//
// Ownership: the request holds one hold reference (VorRef) on every list, cursor and on
// `store` while it lives; byte buffers are SecureBuffers and are wiped
// when the request ends. `finder` is borrowed: the container that supplied it outlives the
// request.
#ifndef VOR_PROVIDER_SECURITY_ENGINE_REQUEST_H_
#define VOR_PROVIDER_SECURITY_ENGINE_REQUEST_H_

#include "core/base.h"
#include "core/secure_buffer.h"

class VorList;
class VorIterator;
class EngineRequest;
class PrivateKeyCache;

// Receives candidate certificates, one at a time, from a store walk.
class CertificateVisitor {
 public:
  virtual ~CertificateVisitor() = default;
  // `der` is one stored certificate. Returns true to be handed the next candidate, false to
  // stop the walk.
  virtual bool Visit(const SecureBuffer& der) = 0;
};

// A container's answers to the engine's questions while an operation works for it. Every
// look-up reads its argument from the request and, on success, fills the named output fields
// and answers true; "not there" is false, not a failure. Failures of the store file itself are
// thrown as usual.
class StoreFinder {
 public:
  virtual ~StoreFinder() = default;
  // Given issuerSerialKey: the user certificate with that key and its private key. Fills
  // certificate, privateKey and keyPassword (the unlocked store secret).
  virtual bool FindSigner(EngineRequest& request) = 0;
  // Given certificate (or, when that is empty, crl): hands every stored CA certificate filed
  // under its issuer name to the visitor, in store order, until the visitor answers false.
  virtual void VisitIssuers(EngineRequest& request, CertificateVisitor& visitor) = 0;
  // Given issuerName: the CRL filed under it. Fills crl.
  virtual bool FindCRL(EngineRequest& request) = 0;
  // Given issuerSerialKey: a user certificate, else a token certificate. Fills certificate.
  virtual bool FindCertificate(EngineRequest& request) = 0;
};

// The finder of a container that holds nothing the engine can look up (a token, or a request
// made outside any store): answers false to everything and visits nothing.
class NullStoreFinder final : public StoreFinder {
 public:
  bool FindSigner(EngineRequest&) override { return false; }
  void VisitIssuers(EngineRequest&, CertificateVisitor&) override {}
  bool FindCRL(EngineRequest&) override { return false; }
  bool FindCertificate(EngineRequest&) override { return false; }
  // One shared instance; it has no state.
  static NullStoreFinder& Instance();
};

class EngineRequest {
 public:
  // A request made outside any store: no store object, the null finder.
  EngineRequest();
  // A request made for a container: `store` (a store, token or session; may be null) is held
  // for the life of the request; `finder` is borrowed and must outlive it (null means the
  // null finder).
  EngineRequest(VorBase* store, StoreFinder* finder);
  // A request derived from another one (chain walks inside the engine): copies `store` and
  // `finder` from `parent`, everything else starts empty.
  struct DerivedFrom {
    const EngineRequest& parent;
  };
  explicit EngineRequest(DerivedFrom derived);
  ~EngineRequest();

  EngineRequest(const EngineRequest&) = delete;
  EngineRequest& operator=(const EngineRequest&) = delete;

  // Lists, created empty and typed at construction (certificates and roots for certificate
  // objects, containers for key records, crls, attributes, tokens, results for verification
  // results). Never null.
  VorRef<VorList> certificates;
  VorRef<VorList> roots;
  VorRef<VorList> containers;
  VorRef<VorList> crls;
  VorRef<VorList> attributes;
  VorRef<VorList> tokens;
  VorRef<VorList> results;

  // The object the request works for (owner of the certificate objects created); may be null.
  VorRef<VorBase> store;

  // Iterators over `certificates` and `roots`; null until an operation makes them with
  // WalkCertificates() / WalkRoots().
  VorRef<VorIterator> certificateCursor;
  VorRef<VorIterator> rootCursor;

  SecureBuffer input;
  SecureBuffer output;
  SecureBuffer content;
  SecureBuffer salt;
  SecureBuffer keyPassword;
  SecureBuffer modulus;
  SecureBuffer passPhrase;
  SecureBuffer issuerSerialKey;
  SecureBuffer subjectSerialKey;
  SecureBuffer subjectName;
  SecureBuffer issuerName;
  SecureBuffer certificate;
  SecureBuffer crl;
  SecureBuffer privateKey;
  SecureBuffer modulePath;
  SecureBuffer tokenId;
  SecureBuffer soPIN;
  SecureBuffer tokenLabel;

  // Never null: the container's finder, or the null finder.
  StoreFinder* finder = nullptr;
  // The keys the store keeps opened: signing with privateKey looks there before it decrypts
  // the container. Borrowed (the store outlives the request); null: always decrypt.
  PrivateKeyCache* keyCache = nullptr;

  // Outputs of DescribeCertificate.
  bool keyEncipherment = false;
  bool digitalSignature = false;

  // (Re)starts certificateCursor / rootCursor at the head of its list and returns it.
  VorIterator* WalkCertificates();
  VorIterator* WalkRoots();

 private:
  void CreateLists();
};

#endif  // VOR_PROVIDER_SECURITY_ENGINE_REQUEST_H_
