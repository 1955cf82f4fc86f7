// Descriptions of DER certificates and CRLs: the ordered (name, value) attributes shown to
// callers and the derived identifiers a store files them under.
//
// Pure functions over OpenSSL: no engine, store or frame object is involved, so the engine
// operations DescribeCertificate and DescribeCRL, the PKCS#12 import and the store finder all
// share them. Thread-safe (no shared state beyond OpenSSL's own tables).
//
// Failures raise OpenSSLException named after the OpenSSL call that failed ("d2i_X509_bio",
// "d2i_X509_CRL_bio", "ASN1_TIME_print", "X509_digest", "X509_CRL_digest"). `context` is the
// OpenSSL library context parsing and digests use (null: OpenSSL's default context).
#ifndef VOR_PROVIDER_SECURITY_DESCRIBE_H_
#define VOR_PROVIDER_SECURITY_DESCRIBE_H_

#include <openssl/types.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vor {

// One attribute of a description. Values are bytes: name entries are copied as encoded.
struct DescribedAttribute {
  std::string name;
  std::string value;
  bool operator==(const DescribedAttribute&) const = default;
};

struct CertificateDescription {
  std::vector<DescribedAttribute> attributes;
  std::string modulus;             // RSA modulus, big-endian, no leading zeros; empty if not RSA
  std::string issuer_serial_key;   // one-line issuer + serial content bytes
  std::string subject_serial_key;  // one-line subject + serial content bytes
  std::string subject_name;        // one-line subject
  std::string issuer_name;         // one-line issuer
  bool key_encipherment = false;   // key usage bit 0x20
  bool digital_signature = false;  // key usage bit 0x80
  size_t der_length = 0;           // bytes of the input the certificate's own encoding takes
  bool is_ca = false;              // "Is CA Cert" == "Yes"
};

struct CrlDescription {
  std::vector<DescribedAttribute> attributes;
  std::string issuer_name;  // one-line issuer
  size_t der_length = 0;    // bytes of the input the CRL's own encoding takes
};

// Parses and describes a DER certificate (d2i_X509_bio).
CertificateDescription DescribeCertificateDer(const uint8_t* der, size_t length,
                                              OSSL_LIB_CTX* context = nullptr);
// Describes an already parsed certificate.
CertificateDescription DescribeCertificate(X509* cert, OSSL_LIB_CTX* context = nullptr);
// Parses and describes a DER CRL (d2i_X509_CRL_bio).
CrlDescription DescribeCrlDer(const uint8_t* der, size_t length, OSSL_LIB_CTX* context = nullptr);
CrlDescription DescribeCrl(X509_CRL* crl, OSSL_LIB_CTX* context = nullptr);

// DER readers of the object at the start of `der`; bytes after it are not read. The caller
// owns the object returned; `consumed`, when given, receives the length of the object's own
// encoding. Raise "d2i_X509_bio" / "d2i_X509_CRL_bio".
X509* ParseCertificate(const uint8_t* der, size_t length, OSSL_LIB_CTX* context = nullptr,
                       size_t* consumed = nullptr);
X509_CRL* ParseCrl(const uint8_t* der, size_t length, size_t* consumed = nullptr);

// The CA rule: basic constraints decide when present; otherwise a key usage extension means
// "not a CA"; a certificate with neither (an old self-signed root) is a CA.
bool IsCaCertificate(X509* cert);

// Display name: entries in reverse encoded order, "SN=value" joined by ", ".
std::string DisplayName(const X509_NAME* name);
// X509_NAME_oneline form, at most 2047 characters.
std::string OneLineName(const X509_NAME* name);
// One-line name of `name` followed by the content bytes of `serial`.
std::string NameSerialKey(const X509_NAME* name, const ASN1_INTEGER* serial);
// RSA modulus as BN_bn2bin bytes; empty when the key is not RSA.
std::string RsaModulusOf(const EVP_PKEY* key);
// "AA:BB:..." text of a digest.
std::string FingerprintText(const unsigned char* digest, unsigned int length);

}  // namespace vor

#endif  // VOR_PROVIDER_SECURITY_DESCRIBE_H_
