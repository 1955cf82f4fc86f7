// Test-time maker of certificates, CRLs and PKCS#12 files.
//
// Every fixture is generated with OpenSSL when a test asks for it: nothing is read from disk.
// Keys are cached per name for the life of the process (key generation dominates the cost),
// so two fixtures built with the same key name share one key pair.
//
// Not thread-safe: tests build fixtures from one thread.
#ifndef VOR_SRC_CORE_TESTS_CERT_FIXTURES_H_
#define VOR_SRC_CORE_TESTS_CERT_FIXTURES_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vortest {

using Bytes = std::vector<uint8_t>;

struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct X509CrlFree {
  void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;

// A shared key pair made once per name: RSA of `bits` (default 1024 for speed), or DSA when
// the name starts with "dsa".
EVP_PKEY* CachedKey(const std::string& name, int bits = 1024);

// RSA modulus of a key, big-endian without leading zeros.
Bytes RsaModulus(EVP_PKEY* key);

// One certificate with the key it certifies and the key that signed it.
struct TestCert {
  X509Ptr cert;
  EVP_PKEY* key = nullptr;  // borrowed from the key cache
  Bytes der;
};

// Builds one certificate. Names are (short name, value) pairs in encoded order.
// Extensions use OpenSSL's configuration syntax (name, value); `config_sections` holds extra
// sections such extensions refer to ("[pol]\npolicyIdentifier=...").
class CertBuilder {
 public:
  explicit CertBuilder(std::string key_name, int bits = 1024);
  CertBuilder& Subject(std::vector<std::pair<std::string, std::string>> entries);
  CertBuilder& IssuedBy(const TestCert& issuer);  // default: self-signed
  CertBuilder& Serial(long serial);
  CertBuilder& SerialHex(const std::string& hex);
  CertBuilder& Validity(const std::string& not_before, const std::string& not_after);
  CertBuilder& Version1();  // v1, no extensions allowed
  CertBuilder& Extension(std::string name, std::string value);
  CertBuilder& ConfigSections(std::string text);
  CertBuilder& Digest(const EVP_MD* md);
  TestCert Build() const;

 private:
  std::string key_name_;
  int bits_;
  std::vector<std::pair<std::string, std::string>> subject_;
  const TestCert* issuer_ = nullptr;
  std::string serial_hex_ = "01";
  std::string not_before_ = "20240101000000Z";
  std::string not_after_ = "20340101000000Z";
  bool v1_ = false;
  std::vector<std::pair<std::string, std::string>> extensions_;
  std::string sections_;
  const EVP_MD* md_ = nullptr;
};

struct RevokedEntry {
  std::string serial_hex;
  std::string date;  // ASN1 time text, e.g. "20240301120000Z"
};

// A CRL signed by `issuer` with the given entries in order.
Bytes MakeCrl(const TestCert& issuer, const std::vector<RevokedEntry>& revoked,
              const std::string& last_update = "20240201000000Z",
              const std::string& next_update = "20240301000000Z");

// A PKCS#12 file of key, certificate and extra certificates (in that order), made with
// PKCS12_create's defaults. `key` may be null (a file without keys); `cert` may be null.
Bytes MakeP12(EVP_PKEY* key, const TestCert* cert, const std::vector<const TestCert*>& extras,
              const std::string& password);

// The standard set of fixtures the certificate tests share, built on first use.
struct Fixtures {
  TestCert v1_root;         // self-signed v1, no extensions
  TestCert root;            // CA:TRUE, keyCertSign|cRLSign
  TestCert intermediate;    // CA:TRUE, issued by root
  TestCert user;            // key usage 0xA0, issued by intermediate, e-mail, EKU
  TestCert signer;          // digitalSignature only, issued by root
  TestCert encrypter;       // keyEncipherment only, issued by root
  TestCert encipher_only;   // encipherOnly only
  TestCert two_cns;         // subject with two CN entries
  TestCert private_ext;     // private IA5String extension "ABC123"
  TestCert private_ext_lf;  // the same extension holding a line feed
  TestCert policies;        // policies with CPS and user notice, CRL DP, AIA
  TestCert non_ca_extra;    // no basic constraints, key usage present (not a CA)
  Bytes crl_empty;          // root's CRL without entries
  Bytes crl_revoked;        // intermediate's CRL with two entries

  static const Fixtures& Get();
};

// Scratch folder of the running test program ($VOR_TEST_TMP or a mkdtemp folder).
std::string ScratchDir();
void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
// Runs a command through /bin/sh; returns its exit status, stdout in `out` when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Digest of `der` as "AA:BB:..." (upper-case hex, colon separated).
std::string FingerprintText(const Bytes& der, const EVP_MD* md);

}  // namespace vortest

#endif  // VOR_SRC_CORE_TESTS_CERT_FIXTURES_H_
