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
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "provider/security/openssl_support.h"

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

// Certificates and CRLs already parsed and described, found by the exact bytes given. Parsing
// (the public key decoding above all) and describing are the costly parts of every check, and
// a chain check or a signing meets the same few stored objects again and again. Both are
// functions of those bytes alone, so what the memo hands out is what a new parse or
// description of the same bytes gives; a failure is never remembered (the next call fails
// the same way). Parsed objects are shared: callers only read them (verify, sign with, add to
// a message), which OpenSSL allows from several threads at once.
//
// Holds the last kEntries certificates and CRLs (the oldest go first), none larger than
// kLargest bytes. Only public data is held. Thread-safe; one per engine. Certificates are
// remembered per library context (`context`: the engine's own, or null for OpenSSL's default
// one, which the issuer look-ups parse on); CRLs are parsed on the default context.
class ParsedObjects {
 public:
  // As ParseCertificate / ParseCrl, as a new reference the caller owns.
  openssl::X509Ptr Certificate(const uint8_t* der, size_t length, OSSL_LIB_CTX* context,
                               size_t* consumed = nullptr);
  openssl::X509CrlPtr Crl(const uint8_t* der, size_t length, size_t* consumed = nullptr);
  // As DescribeCertificateDer / DescribeCrlDer.
  CertificateDescription DescribeCertificate(const uint8_t* der, size_t length,
                                             OSSL_LIB_CTX* context);
  CrlDescription DescribeCrl(const uint8_t* der, size_t length, OSSL_LIB_CTX* context);

  // Whether the signature of the subject (a certificate, or a CRL with `crl`) verifies with
  // the public key of the certificate `issuer`, both on OpenSSL's default context: the answer
  // `verify` gives (above 0: verified), remembered per pair of encodings.
  bool Verified(const uint8_t* subject, size_t subjectLength, bool crl, const uint8_t* issuer,
                size_t issuerLength, const std::function<int()>& verify);

  static constexpr size_t kEntries = 32;
  static constexpr size_t kLargest = 256 * 1024;

 private:
  struct CertificateEntry {
    openssl::X509Ptr parsed;
    size_t consumed = 0;
    bool described = false;
    CertificateDescription description;
  };
  struct CrlEntry {
    openssl::X509CrlPtr parsed;
    size_t consumed = 0;
    bool described = false;
    CrlDescription description;
  };
  // Entries by DER, and the DER in the order the entries came. Used with the memo's lock held.
  template <typename Entry>
  struct Table {
    std::unordered_map<std::string, Entry> entries;
    std::deque<std::string> order;
    // The entry of `der`, or null.
    Entry* Find(const std::string& der);
    // The entry of `der`, made empty when missing; the oldest entry goes when the table is
    // full.
    Entry& Insert(const std::string& der);
  };

  struct VerifyEntry {
    bool verified = false;
  };

  // The parsed object of `key` in `table` (a new reference), else the one parse(&consumed)
  // gives, which is kept; `consumed` as in Certificate.
  template <typename Entry, typename Parse>
  auto Parsed(Table<Entry>& table, const std::string& key, size_t* consumed, Parse parse)
      -> decltype(parse(consumed));
  // The description of `key` in `table`, else the one describe() gives, which is kept.
  template <typename Entry, typename Describe>
  auto Described(Table<Entry>& table, const std::string& key, Describe describe)
      -> decltype(describe());

  std::mutex mutex_;
  Table<VerifyEntry> verifications_;
  Table<CertificateEntry> certificates_;
  Table<CrlEntry> crls_;
};

}  // namespace vor

#endif  // VOR_PROVIDER_SECURITY_DESCRIBE_H_
