// Certificate objects: one class per kind, all made from DER and described by the engine.
//
//   type 12  VorStoreCertificate   prepared non-CA certificate (no record)
//   type 13  VorUserCertificate    user certificate of a store, record "C" + issuer-serial key
//   type 14  VorCaCertificate      prepared CA certificate (no record)
//   type 15  VorRootCertificate    root certificate of a store, record "R" + subject-serial key
//   type 16  VorTokenCertificate   certificate living on a token, record "O" + issuer-serial key
//                                  + token identifier
//
// Every certificate keeps its record key (with its kind letter; empty for prepared ones), its
// DER, and the fields of its description: modulus, one-line subject and issuer names, the
// issuer-serial and subject-serial keys and the key-encipherment and digital-signature flags.
// Its attribute list is the description's attributes followed, for stored kinds, by
// "Location" ("Store", or the token identifier for token certificates).
//
// Objects are immutable after construction; the reference counts are the only shared state.
// Construction describes the DER through the engine, so it raises what the description
// raises (OpenSSLException "d2i_X509_bio" for bytes that are not a certificate).
#ifndef VOR_CORE_CERTIFICATE_H_
#define VOR_CORE_CERTIFICATE_H_

#include <cstdint>

#include "core/component.h"
#include "core/list.h"
#include "core/records.h"
#include "core/secure_buffer.h"

class EngineRequest;
class SecurityEngine;

// The fields of a certificate description that a certificate object keeps.
struct CertificateFields {
  SecureBuffer modulus;
  SecureBuffer subject_name;
  SecureBuffer issuer_name;
  SecureBuffer issuer_serial_key;
  SecureBuffer subject_serial_key;
  bool key_encipherment = false;
  bool digital_signature = false;
  bool is_ca = false;          // "Is CA Cert" is "Yes"
  size_t der_length = 0;       // length of the certificate's own encoding in the DER described
  VorRef<VorList> attributes;  // the description's attributes, in order
};

// Describes the certificate at the start of `der` with the engine's DescribeCertificate.
CertificateFields DescribeCertificateWith(SecurityEngine& engine, const SecureBuffer& der);
// An owned copy of the certificate's own encoding: the first `fields.der_length` bytes of the
// `der` that `fields` describe. Certificate objects keep this, never bytes that followed it.
SecureBuffer OwnEncoding(const SecureBuffer& der, const CertificateFields& fields);

class VorCertificate : public VorComponent {
 public:
  const SecureBuffer& der() const { return der_; }
  const SecureBuffer& record_key() const { return key_; }
  const CertificateFields& fields() const { return fields_; }
  bool key_encipherment() const { return fields_.key_encipherment; }
  bool digital_signature() const { return fields_.digital_signature; }
  // Types 12, 13 and 16: certificates that may sign or be listed beside a signer.
  bool IsSigningKind() const;

  // Name: the "Subject" attribute value (-1 without one). Value: the DER bytes.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetValueLength() override;
  // A result whose data is the DER.
  VorRefResult ExportCertificate() override;
  // Verification by a store given as the argument: the store verifies this certificate.
  VorRefResult Verify(VorBase* store) override;

  SecureBuffer GetKey() override { return key_.Clone(); }
  SecureBuffer GetData() override { return der_.Clone(); }
  SecureBuffer GetCertificate() override { return der_.Clone(); }
  SecureBuffer GetModulus() override { return fields_.modulus.Clone(); }
  SecureBuffer GetIssuerName() override { return fields_.issuer_name.Clone(); }
  SecureBuffer GetIssuerSerialNumber() override { return fields_.issuer_serial_key.Clone(); }

 protected:
  // `location` null: no "Location" attribute.
  VorCertificate(int32_t type, SecureBuffer key, SecureBuffer der, CertificateFields fields,
                 const SecureBuffer* location);

 private:
  SecureBuffer key_;
  SecureBuffer der_;
  CertificateFields fields_;
};

// Prepared non-CA certificate (type 12), and base of the user certificate: a certificate whose
// private key may be held by a store (or a token, found by its modulus).
class VorStoreCertificate : public VorCertificate {
 public:
  VorStoreCertificate(SecureBuffer der, CertificateFields fields);
  // With a store: 1 when the store is connected and holds the key record "K" + modulus,
  // otherwise the engine's token key check decides. With a token: the engine's token key
  // check with the modulus and the token identifier. Any other container: -1.
  int32_t IsPrivateKeyAvailable(VorBase* container) override;
  // Signs `data` with the key the store `container` holds for this certificate, adding the
  // certificates of `others` (a list or null) to the message. Needs a store (26) that is
  // connected (27) and holds the key record (16); the engine does the signing.
  using VorBase::SignClear;
  using VorBase::SignOpaque;
  VorRefResult SignOpaque(VorBase* container, VorBase* others, const unsigned char* data,
                          int32_t length) override;
  VorRefResult SignClear(VorBase* container, VorBase* others, const unsigned char* data,
                         int32_t length) override;
  // The same without certificates and signed attributes (the Java bridge's forms).
  using VorBase::SignClearMinimal;
  using VorBase::SignOpaqueMinimal;
  VorRefResult SignOpaqueMinimal(VorBase* container, VorBase* others, const unsigned char* data,
                                 int32_t length) override;
  VorRefResult SignClearMinimal(VorBase* container, VorBase* others, const unsigned char* data,
                                int32_t length) override;

 protected:
  VorStoreCertificate(int32_t type, SecureBuffer key, SecureBuffer der, CertificateFields fields,
                      const SecureBuffer* location);

 private:
  // The store checks, then the engine's signing `operation`; the result holds the message
  // and the signer's check results. Defined in signing.cc.
  VorRefResult BuildMessage(const char* function, void (SecurityEngine::*operation)(EngineRequest&),
                            VorBase* container, VorBase* others, const unsigned char* data,
                            int32_t length);
};

// User certificate of a store (type 13).
class VorUserCertificate final : public VorStoreCertificate {
 public:
  VorUserCertificate(SecureBuffer key, SecureBuffer der, CertificateFields fields);
  // Writes the default marker "D" + key (data: the key) into the store.
  VorRefResult RegisterComponent(VorBase* container) override;
  // Removes the default marker; code 28 when there is none.
  VorRefResult UnregisterComponent(VorBase* container) override;
  // Deletes the key record "K" + modulus when the store holds the private key.
  void OnRemove(VorBase* container) override;
};

// Prepared CA certificate (type 14).
class VorCaCertificate final : public VorCertificate {
 public:
  VorCaCertificate(SecureBuffer der, CertificateFields fields);
};

// Root certificate of a store (type 15).
class VorRootCertificate final : public VorCertificate {
 public:
  VorRootCertificate(SecureBuffer key, SecureBuffer der, CertificateFields fields);
};

// Certificate recorded for a token (type 16). Its key is "O" + issuer-serial key + token
// identifier; the identifier (possibly empty) is its "Location".
class VorTokenCertificate final : public VorCertificate {
 public:
  VorTokenCertificate(SecureBuffer key, SecureBuffer der, CertificateFields fields,
                      const SecureBuffer& token_id);
  const SecureBuffer& token_id() const { return token_id_; }
  // The engine's token key check with the modulus and the token identifier.
  int32_t IsPrivateKeyAvailable(VorBase* container) override;
  // Signs with the key of this certificate's modulus on the token named by its identifier
  // (the token must be logged in: 18; no such key: 16). `container` is the store or token
  // the call came through.
  using VorBase::SignClear;
  using VorBase::SignOpaque;
  VorRefResult SignOpaque(VorBase* container, VorBase* others, const unsigned char* data,
                          int32_t length) override;
  VorRefResult SignClear(VorBase* container, VorBase* others, const unsigned char* data,
                         int32_t length) override;
  using VorBase::SignClearMinimal;
  using VorBase::SignOpaqueMinimal;
  VorRefResult SignOpaqueMinimal(VorBase* container, VorBase* others, const unsigned char* data,
                                 int32_t length) override;
  VorRefResult SignClearMinimal(VorBase* container, VorBase* others, const unsigned char* data,
                                int32_t length) override;
  // Deletes the token link record "T" + token identifier + issuer-serial key.
  void OnRemove(VorBase* container) override;

 private:
  SecureBuffer token_id_;
};

// Record keys of the stored certificate kinds (see records.h for the others).
SecureBuffer UserCertificateKey(const CertificateFields& fields);
SecureBuffer RootCertificateKey(const CertificateFields& fields);
SecureBuffer TokenCertificateKey(const CertificateFields& fields, const SecureBuffer& token_id);

// Certificate objects made from DER (described by `engine`):
// a prepared certificate: CA (type 14) or not (type 12) by the CA rule;
VorRef<VorCertificate> PrepareCertificateObject(SecurityEngine& engine, const SecureBuffer& der);
// a stored certificate from its record (key with its kind letter "C", "R" or "O", and DER).
// Throws VorException 2 for a key of another kind.
VorRef<VorCertificate> CertificateFromRecord(SecurityEngine& engine, const SecureBuffer& key,
                                             const SecureBuffer& der);
// Both keep the certificate's own encoding (OwnEncoding), whatever followed it in `der`.

// The outcome of splitting a signer argument: the certificate that signs and the others
// (a list typed for certificates, possibly empty).
struct SortedCertificates {
  VorRef<VorCertificate> signer;
  VorRef<VorList> others;
};
// Splits the signer argument of a signing call. A single certificate of type 12, 13 or 16 is
// the signer. Otherwise `signers` must be a list (8) with elements (12); the first element
// with the digital-signature flag signs; every other element must be a certificate of type
// 12, 13 or 16 (13) with the key-encipherment flag (33). No signer: 32. Function name of the
// failures: "VorContainer::SortCertificates".
SortedCertificates SortCertificates(VorBase* signers);

#endif  // VOR_CORE_CERTIFICATE_H_
