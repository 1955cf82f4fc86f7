// Certificate objects: construction from DER through the engine's description, the name and
// value calls, record keys, preparation and the split of a signer argument. The members that
// work with a store or a token (key availability, register, remove) are in store_contents.cc.
#include "core/certificate.h"

#include <algorithm>
#include <cstring>

#include "core/exception.h"
#include "core/result.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

namespace {

// Location attribute value given to user and root certificates read from store records; token
// certificates carry their token identifier as Location instead, and prepared and CA certificates
// get no Location.
const SecureBuffer kStoreLocation = SecureBuffer::FromView("Store");

}  // namespace

// Asks the engine to describe one DER certificate and moves its outputs from the request into a
// CertificateFields. The request only borrows der's bytes, so der must stay alive until
// DescribeCertificate returns. is_ca is true only when the description holds an "Is CA Cert"
// attribute whose value is exactly "Yes"; a missing attribute counts as not CA.
CertificateFields DescribeCertificateWith(SecurityEngine& engine, const SecureBuffer& der) {
  EngineRequest request;
  request.certificate = SecureBuffer::Borrow(der.data(), der.size());
  engine.DescribeCertificate(request);
  CertificateFields fields;
  fields.modulus = std::move(request.modulus);
  fields.subject_name = std::move(request.subjectName);
  fields.issuer_name = std::move(request.issuerName);
  fields.issuer_serial_key = std::move(request.issuerSerialKey);
  fields.subject_serial_key = std::move(request.subjectSerialKey);
  fields.key_encipherment = request.keyEncipherment;
  fields.digital_signature = request.digitalSignature;
  const VorAttribute* ca = request.attributes->GetAttributeByName("Is CA Cert", false);
  fields.is_ca = ca != nullptr && ca->value().view() == "Yes";
  fields.attributes = request.attributes;
  // The description narrowed request.certificate to the certificate's own encoding.
  fields.der_length = request.certificate.size();
  return fields;
}

// Keeps the first der_length bytes, capped at der's size, so trailing bytes after the certificate
// are dropped. For example, a 1200-byte input holding a 1100-byte certificate gives 1100 bytes. A
// der_length of 1500 against the same input still gives only 1200.
SecureBuffer OwnEncoding(const SecureBuffer& der, const CertificateFields& fields) {
  return SecureBuffer(der.data(), std::min(fields.der_length, der.size()));
}

// Appends the engine's description attributes to this object's own attribute list in description
// order. Location is added last, and only when location is non-null.
VorCertificate::VorCertificate(int32_t type, SecureBuffer key, SecureBuffer der,
                               CertificateFields fields, const SecureBuffer* location)
    : VorComponent(type), key_(std::move(key)), der_(std::move(der)), fields_(std::move(fields)) {
  if (fields_.attributes) {
    for (const VorRef<VorBase>& attribute : *fields_.attributes) {
      attributes()->Append(attribute.get());
    }
  }
  if (location != nullptr) {
    attributes()->AddAttribute("Location", location->data(), location->size());
  }
}

// Plain, user and token certificates count as signing kinds; CA and root certificates do not.
// SortCertificates relies on this split.
bool VorCertificate::IsSigningKind() const {
  return type() == kVorTypeCertificate || type() == kVorTypeUserCertificate ||
         type() == kVorTypeTokenCertificate;
}

// Unlike VorComponent, the name is the Subject attribute's value, not the first attribute. The
// length call asks the same with a null buffer and size 0.
int32_t VorCertificate::GetName(char* buffer, int32_t size) {
  return CopyAttributeValue(*attributes(), "Subject", buffer, size);
}

int32_t VorCertificate::GetNameLength() {
  return CopyAttributeValue(*attributes(), "Subject", nullptr, 0);
}

// The value is the certificate's own DER encoding, already trimmed by OwnEncoding.
int32_t VorCertificate::GetValue(char* buffer, int32_t size) { return der_.CopyOut(buffer, size); }

int32_t VorCertificate::GetValueLength() { return der_.CopyOut(nullptr, 0); }

VorRefResult VorCertificate::ExportCertificate() { return VorResult::WithData(der_.Clone()); }

// A certificate that was prepared, not read from a store. It has an empty key and no Location
// attribute.
VorStoreCertificate::VorStoreCertificate(SecureBuffer der, CertificateFields fields)
    : VorCertificate(kVorTypeCertificate, SecureBuffer(), std::move(der), std::move(fields),
                     nullptr) {}

VorStoreCertificate::VorStoreCertificate(int32_t type, SecureBuffer key, SecureBuffer der,
                                         CertificateFields fields, const SecureBuffer* location)
    : VorCertificate(type, std::move(key), std::move(der), std::move(fields), location) {}

// Store-kept user certificate. It carries its record key and a Location of Store.
VorUserCertificate::VorUserCertificate(SecureBuffer key, SecureBuffer der, CertificateFields fields)
    : VorStoreCertificate(kVorTypeUserCertificate, std::move(key), std::move(der),
                          std::move(fields), &kStoreLocation) {}

// CA certificates have no record key and no Location. They derive straight from VorCertificate, so
// they are not VorStoreCertificate objects.
VorCaCertificate::VorCaCertificate(SecureBuffer der, CertificateFields fields)
    : VorCertificate(kVorTypeCaCertificate, SecureBuffer(), std::move(der), std::move(fields),
                     nullptr) {}

// Root certificates keep their record key and a Location of Store, but derive from VorCertificate,
// not VorStoreCertificate.
VorRootCertificate::VorRootCertificate(SecureBuffer key, SecureBuffer der, CertificateFields fields)
    : VorCertificate(kVorTypeRootCertificate, std::move(key), std::move(der), std::move(fields),
                     &kStoreLocation) {}

// The token identifier serves twice: as the Location attribute value, and as token_id_, which
// holds its own clone.
VorTokenCertificate::VorTokenCertificate(SecureBuffer key, SecureBuffer der,
                                         CertificateFields fields, const SecureBuffer& token_id)
    : VorCertificate(kVorTypeTokenCertificate, std::move(key), std::move(der), std::move(fields),
                     &token_id),
      token_id_(token_id.Clone()) {}

// Each record key starts with one kind letter, which CertificateFromRecord reads back. User
// certificates (C) and token certificates (O) use the issuer-serial key; root certificates (R) use
// the subject-serial key.
SecureBuffer UserCertificateKey(const CertificateFields& fields) {
  return RecordKey('C', fields.issuer_serial_key);
}

SecureBuffer RootCertificateKey(const CertificateFields& fields) {
  return RecordKey('R', fields.subject_serial_key);
}

// The token identifier goes after the issuer-serial key, which is why CertificateFromRecord can
// split it off by that key's length.
SecureBuffer TokenCertificateKey(const CertificateFields& fields, const SecureBuffer& token_id) {
  return RecordKey('O', fields.issuer_serial_key, &token_id);
}

// CA certificates become VorCaCertificate. Every other certificate becomes a plain
// certificate-type VorStoreCertificate, whatever its key usage.
VorRef<VorCertificate> PrepareCertificateObject(SecurityEngine& engine, const SecureBuffer& der) {
  CertificateFields fields = DescribeCertificateWith(engine, der);
  SecureBuffer own = OwnEncoding(der, fields);
  if (fields.is_ca) return MakeVor<VorCaCertificate>(std::move(own), std::move(fields));
  return MakeVor<VorStoreCertificate>(std::move(own), std::move(fields));
}

VorRef<VorCertificate> CertificateFromRecord(SecurityEngine& engine, const SecureBuffer& key,
                                             const SecureBuffer& record) {
  // An empty key gives kind '\0', which the check below rejects, as it does any letter other than
  // C, R or O. Both fail before the engine is asked.
  const char kind = key.empty() ? '\0' : static_cast<char>(key.data()[0]);
  VOR_CHECK("VorStore::CertificateFromRecord", kind == 'C' || kind == 'R' || kind == 'O',
            kVorArgumentInvalid);
  CertificateFields fields = DescribeCertificateWith(engine, record);
  SecureBuffer der = OwnEncoding(record, fields);
  if (kind == 'C')
    return MakeVor<VorUserCertificate>(key.Clone(), std::move(der), std::move(fields));
  if (kind == 'R')
    return MakeVor<VorRootCertificate>(key.Clone(), std::move(der), std::move(fields));
  // "O" + issuer-serial key + token identifier: the identifier is what follows the
  // issuer-serial key. A key too short to hold that key (not written by this library) gives an
  // empty identifier.
  const size_t prefix = 1 + fields.issuer_serial_key.size();
  SecureBuffer token_id;
  // With a 20-byte issuer-serial key, prefix is 21. A 29-byte key then gives an 8-byte token
  // identifier starting at offset 21.
  if (key.size() > prefix) token_id.Assign(key.data() + prefix, key.size() - prefix);
  return MakeVor<VorTokenCertificate>(key.Clone(), std::move(der), std::move(fields), token_id);
}

// Splits a signer argument into one signing certificate and a list of the others. A single
// certificate of a signing kind becomes the signer, and the others list stays empty. Anything else
// must be a non-empty VorList.
SortedCertificates SortCertificates(VorBase* signers) {
  static constexpr const char* kFunction = "VorContainer::SortCertificates";
  SortedCertificates sorted;
  sorted.others = MakeVor<VorList>(kVorTypeCertificate);
  if (auto* single = dynamic_cast<VorCertificate*>(signers);
      single != nullptr && single->IsSigningKind()) {
    sorted.signer = VorRef<VorCertificate>(single);
    return sorted;
  }
  // A lone CA or root certificate is not a list either, so it fails here with kVorWrongObjectType.
  auto* list = dynamic_cast<VorList*>(signers);
  VOR_CHECK(kFunction, list != nullptr, kVorWrongObjectType);
  VOR_CHECK(kFunction, !list->empty(), kVorListNoCertificates);
  for (const VorRef<VorBase>& element : *list) {
    auto* certificate = dynamic_cast<VorCertificate*>(element.get());
    // The first element with the digital-signature usage becomes the signer, whatever its kind.
    // Every other element must be a signing-kind certificate with key encipherment. For example,
    // [A signing, B signing without encipherment] fails on B with kVorSingleSigner.
    if (!sorted.signer && certificate != nullptr && certificate->digital_signature()) {
      sorted.signer = VorRef<VorCertificate>(certificate);
      continue;
    }
    VOR_CHECK(kFunction, certificate != nullptr && certificate->IsSigningKind(),
              kVorListOnlyCertificates);
    VOR_CHECK(kFunction, certificate->key_encipherment(), kVorSingleSigner);
    sorted.others->Append(certificate);
  }
  // A list with no digital-signature certificate fails here, even when every element passed the
  // checks above.
  VOR_CHECK(kFunction, static_cast<bool>(sorted.signer), kVorNoSigningCertificate);
  return sorted;
}
