/*
 * Generates X.509 test material in memory with OpenSSL: key pairs, certificates, CRLs and PKCS#12
 * blobs, plus small file, process and fingerprint helpers. CertBuilder collects settings through
 * chained setters and does all the work in Build. Build takes a key from the process-wide cache in
 * CachedKey, fills and signs a fresh X509, and returns it together with its DER. Fixtures::Get
 * builds a fixed set once, each issuer before its subjects, because IssuedBy keeps a pointer to a
 * TestCert that is already built. OpenSSL failures go through Require or Fail, which throw
 * std::runtime_error carrying the earliest queued OpenSSL error text.
 */
#include "cert_fixtures.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace vortest {
namespace {

// Pops the earliest entry from OpenSSL's per-thread error queue, so the exception names the
// library's own reason next to the step that failed. Any later entries stay queued.
[[noreturn]] void Fail(const std::string& what) {
  char text[256] = {0};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("fixture: " + what + ": " + text);
}

// Turns an OpenSSL status check into an exception, so builders can chain steps without checking
// return codes; `what` names the step in the message.
void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// One-shot RSA key generation in the default library context. `bits` passes through unchanged, so
// the caller picks the size (1024 by default through CachedKey).
PKeyPtr GenerateRsa(int bits) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  Require(key != nullptr, "RSA keygen");
  return PKeyPtr(key);
}

// DSA needs domain parameters first. A 1024-bit parameter set is generated, then a key context
// built from those parameters makes the key.
PKeyPtr GenerateDsa() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
  Require(pctx != nullptr, "DSA ctx");
  Require(EVP_PKEY_paramgen_init(pctx.get()) > 0, "DSA paramgen init");
  Require(EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) > 0, "DSA bits");
  EVP_PKEY* params = nullptr;
  Require(EVP_PKEY_paramgen(pctx.get(), &params) > 0, "DSA paramgen");
  // Wrapped right after creation, so the parameters are released on every exit, including a throw
  // from the keygen steps below.
  PKeyPtr owned_params(params);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(
      EVP_PKEY_CTX_new(params, nullptr), EVP_PKEY_CTX_free);
  Require(kctx != nullptr && EVP_PKEY_keygen_init(kctx.get()) > 0, "DSA keygen init");
  EVP_PKEY* key = nullptr;
  Require(EVP_PKEY_keygen(kctx.get(), &key) > 0, "DSA keygen");
  return PKeyPtr(key);
}

// Two-pass encoding: the first i2d_X509 call, with a null output, only reports the length. The
// second call writes into the sized buffer and advances p past the bytes it wrote.
Bytes DerOf(X509* cert) {
  int len = i2d_X509(cert, nullptr);
  Require(len > 0, "i2d_X509");
  Bytes out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  i2d_X509(cert, &p);
  return out;
}

// BN_hex2bn returns how many hex digits it read, so an empty or non-hex string gives 0 and throws.
// For example, "1001" becomes the integer 0x1001. The caller owns the returned integer and frees
// it after copying it into a certificate or CRL entry.
ASN1_INTEGER* IntegerFromHex(const std::string& hex) {
  BIGNUM* bn = nullptr;
  Require(BN_hex2bn(&bn, hex.c_str()) > 0, "BN_hex2bn");
  ASN1_INTEGER* value = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  Require(value != nullptr, "BN_to_ASN1_INTEGER");
  return value;
}

// Writes time text such as "20240101000000Z" into an existing time slot. Text the library rejects
// throws instead of leaving the slot unset.
void SetTime(ASN1_TIME* slot, const std::string& text) {
  Require(ASN1_TIME_set_string_X509(slot, text.c_str()) == 1, "ASN1_TIME_set_string");
}

}  // namespace

// Keys live in a function-local map for the whole process. The returned raw pointer stays valid
// because moving the unique_ptr into the map keeps the same object. A name seen before returns its
// cached key whatever `bits` is, so the first request fixes the size. rfind at position 0 is a
// prefix test: names starting with "dsa" get DSA keys, and bits is then ignored.
EVP_PKEY* CachedKey(const std::string& name, int bits) {
  static std::map<std::string, PKeyPtr> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second.get();
  PKeyPtr key = name.rfind("dsa", 0) == 0 ? GenerateDsa() : GenerateRsa(bits);
  EVP_PKEY* raw = key.get();
  cache.emplace(name, std::move(key));
  return raw;
}

// Reads n through the provider parameter interface, so a key without an RSA modulus throws.
// BN_bn2bin writes big-endian in exactly BN_num_bytes bytes, which leaves no leading zero byte.
Bytes RsaModulus(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  Require(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1, "modulus");
  Bytes out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  BN_free(n);
  return out;
}

CertBuilder::CertBuilder(std::string key_name, int bits)
    : key_name_(std::move(key_name)), bits_(bits) {}

CertBuilder& CertBuilder::Subject(std::vector<std::pair<std::string, std::string>> entries) {
  subject_ = std::move(entries);
  return *this;
}
// Stores only the address. The issuer must stay alive until Build, and by then it must already
// hold its certificate and key.
CertBuilder& CertBuilder::IssuedBy(const TestCert& issuer) {
  issuer_ = &issuer;
  return *this;
}
// Formats as upper-case hex without leading zeros. For example, Serial(0x0123456789AB) stores
// "123456789AB", which Build turns back into the six bytes 01 23 45 67 89 AB.
CertBuilder& CertBuilder::Serial(long serial) {
  char text[32];
  std::snprintf(text, sizeof text, "%lX", serial);
  serial_hex_ = text;
  return *this;
}
CertBuilder& CertBuilder::SerialHex(const std::string& hex) {
  serial_hex_ = hex;
  return *this;
}
CertBuilder& CertBuilder::Validity(const std::string& not_before, const std::string& not_after) {
  not_before_ = not_before;
  not_after_ = not_after;
  return *this;
}
// A fresh X509 object is v1 until a version is set, so Build simply skips X509_set_version when
// this flag is on.
CertBuilder& CertBuilder::Version1() {
  v1_ = true;
  return *this;
}
CertBuilder& CertBuilder::Extension(std::string name, std::string value) {
  extensions_.emplace_back(std::move(name), std::move(value));
  return *this;
}
// Text in OpenSSL config syntax, parsed in Build only when at least one extension is set.
// Extension values refer to its sections with @name.
CertBuilder& CertBuilder::ConfigSections(std::string text) {
  sections_ = std::move(text);
  return *this;
}
// Null keeps Build's SHA-256 default.
CertBuilder& CertBuilder::Digest(const EVP_MD* md) {
  md_ = md;
  return *this;
}

// Order matters here. Subject entries go in before the issuer name is copied, because a
// self-signed certificate copies its own subject. The public key is set before extensions are
// made, so the extension context sees the certificate's key. Signing comes last because any later
// change would no longer match the signature.
TestCert CertBuilder::Build() const {
  EVP_PKEY* key = CachedKey(key_name_, bits_);
  X509Ptr cert(X509_new());
  Require(cert != nullptr, "X509_new");
  if (!v1_) Require(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");

  ASN1_INTEGER* serial = IntegerFromHex(serial_hex_);
  X509_set_serialNumber(cert.get(), serial);
  ASN1_INTEGER_free(serial);

  X509_NAME* subject = X509_get_subject_name(cert.get());
  // Entries are appended in the given order, which becomes the encoded order. Length -1 takes the
  // value as NUL-terminated, and location -1 with set 0 appends each entry as a new RDN.
  for (const auto& [field, value] : subject_) {
    Require(X509_NAME_add_entry_by_txt(subject, field.c_str(), MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                       -1, 0) == 1,
            "X509_NAME_add_entry_by_txt");
  }
  // Without IssuedBy the certificate is its own issuer: its subject becomes the issuer name and
  // its own key signs it. With an issuer, the issuer's key signs, but the certificate still
  // carries the builder's own public key.
  X509* issuer_cert = issuer_ ? issuer_->cert.get() : cert.get();
  EVP_PKEY* signing_key = issuer_ ? issuer_->key : key;
  Require(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert)) == 1,
          "X509_set_issuer_name");
  SetTime(X509_getm_notBefore(cert.get()), not_before_);
  SetTime(X509_getm_notAfter(cert.get()), not_after_);
  Require(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");

  // A config object is made only when extensions exist. An empty sections string leaves it without
  // sections, which is enough for plain values such as keyUsage.
  if (!extensions_.empty()) {
    CONF* conf = NCONF_new(nullptr);
    if (!sections_.empty()) {
      BIO* text = BIO_new_mem_buf(sections_.data(), static_cast<int>(sections_.size()));
      long error_line = 0;
      Require(NCONF_load_bio(conf, text, &error_line) == 1, "NCONF_load_bio");
      BIO_free(text);
    }
    X509V3_CTX ctx;
    // The context gets both the issuer and the subject certificate, so extensions that refer to
    // either one can be made. There is no request or CRL, and the flags are 0.
    X509V3_set_ctx(&ctx, issuer_cert, cert.get(), nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf);
    for (const auto& [name, value] : extensions_) {
      // An unknown name or a bad value gives null and throws, naming the extension. Extensions are
      // added to the certificate in list order.
      X509_EXTENSION* ext = X509V3_EXT_nconf(conf, &ctx, name.c_str(), value.c_str());
      if (ext == nullptr) Fail("extension " + name);
      X509_add_ext(cert.get(), ext, -1);
      X509_EXTENSION_free(ext);
    }
    NCONF_free(conf);
  }
  const EVP_MD* md = md_ != nullptr ? md_ : EVP_sha256();
  Require(X509_sign(cert.get(), signing_key, md) > 0, "X509_sign");
  // der is taken before the certificate is moved into the result. key is the certificate's own
  // key, not the signing key, and it is borrowed from the cache.
  TestCert out;
  out.der = DerOf(cert.get());
  out.cert = std::move(cert);
  out.key = key;
  return out;
}

// Version value 1 is the zero-based encoding of a v2 CRL. An empty next_update leaves that field
// out. Revoked entries keep the given order, and add0 hands each entry to the CRL. The CRL is
// signed with SHA-256 by issuer.key and returned as DER by the same two-pass encoding as DerOf.
Bytes MakeCrl(const TestCert& issuer, const std::vector<RevokedEntry>& revoked,
              const std::string& last_update, const std::string& next_update) {
  X509CrlPtr crl(X509_CRL_new());
  Require(X509_CRL_set_version(crl.get(), 1) == 1, "X509_CRL_set_version");
  Require(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert.get())) == 1,
          "X509_CRL_set_issuer_name");
  ASN1_TIME* last = ASN1_TIME_new();
  SetTime(last, last_update);
  X509_CRL_set1_lastUpdate(crl.get(), last);
  ASN1_TIME_free(last);
  if (!next_update.empty()) {
    ASN1_TIME* next = ASN1_TIME_new();
    SetTime(next, next_update);
    X509_CRL_set1_nextUpdate(crl.get(), next);
    ASN1_TIME_free(next);
  }
  for (const RevokedEntry& entry : revoked) {
    X509_REVOKED* item = X509_REVOKED_new();
    ASN1_INTEGER* serial = IntegerFromHex(entry.serial_hex);
    X509_REVOKED_set_serialNumber(item, serial);
    ASN1_INTEGER_free(serial);
    ASN1_TIME* when = ASN1_TIME_new();
    SetTime(when, entry.date);
    X509_REVOKED_set_revocationDate(item, when);
    ASN1_TIME_free(when);
    X509_CRL_add0_revoked(crl.get(), item);
  }
  Require(X509_CRL_sign(crl.get(), issuer.key, EVP_sha256()) > 0, "X509_CRL_sign");
  int len = i2d_X509_CRL(crl.get(), nullptr);
  Require(len > 0, "i2d_X509_CRL");
  Bytes out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  i2d_X509_CRL(crl.get(), &p);
  return out;
}

// The stack only lends the extra certificates: sk_X509_free releases the stack itself, not the
// certificates, which the TestCerts still own. The trailing zeros ask PKCS12_create for its
// default algorithms, iteration counts and key type.
Bytes MakeP12(EVP_PKEY* key, const TestCert* cert, const std::vector<const TestCert*>& extras,
              const std::string& password) {
  STACK_OF(X509)* chain = sk_X509_new_null();
  for (const TestCert* extra : extras) sk_X509_push(chain, extra->cert.get());
  PKCS12* p12 = PKCS12_create(password.c_str(), nullptr, key, cert ? cert->cert.get() : nullptr,
                              chain, 0, 0, 0, 0, 0);
  sk_X509_free(chain);
  Require(p12 != nullptr, "PKCS12_create");
  int len = i2d_PKCS12(p12, nullptr);
  Bytes out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  i2d_PKCS12(p12, &p);
  PKCS12_free(p12);
  return out;
}

// The lambda runs once, on the first call. The object is allocated on the heap and kept for the
// whole process, so the returned reference and the issuer pointers stored by IssuedBy stay valid.
const Fixtures& Fixtures::Get() {
  static const Fixtures* fixtures = [] {
    auto* f = new Fixtures;
    // SHA-1 and version 1, with no extensions. Without IssuedBy it is self-signed.
    f->v1_root = CertBuilder("v1root")
                     .Subject({{"C", "DE"}, {"O", "Vor Test"}, {"CN", "Old Root"}})
                     .Serial(0x1001)
                     .Version1()
                     .Digest(EVP_sha1())
                     .Build();
    f->root = CertBuilder("root")
                  .Subject({{"C", "DE"}, {"O", "Vor Test"}, {"CN", "Test Root CA"}})
                  .Serial(0x2001)
                  .Extension("basicConstraints", "critical,CA:TRUE")
                  .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                  .Build();
    // Must come after root, because Build reads f->root's certificate and key through the pointer
    // that IssuedBy stored.
    f->intermediate = CertBuilder("intermediate")
                          .Subject({{"C", "DE"}, {"O", "Vor Test"}, {"CN", "Test Issuing CA"}})
                          .Serial(0x3001)
                          .IssuedBy(f->root)
                          .Extension("basicConstraints", "critical,CA:TRUE,pathlen:0")
                          .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                          .Build();
    f->user = CertBuilder("user")
                  .Subject({{"C", "DE"},
                            {"O", "Praxis Muster"},
                            {"OU", "Abrechnung"},
                            {"CN", "Dr. Erika Muster"},
                            {"emailAddress", "erika@praxis.example"}})
                  .Serial(0x0123456789ABLL)
                  .IssuedBy(f->intermediate)
                  .Extension("keyUsage", "critical,digitalSignature,keyEncipherment")
                  .Extension("subjectAltName", "email:abrechnung@praxis.example")
                  .Extension("extendedKeyUsage", "clientAuth,emailProtection")
                  .Build();
    f->signer = CertBuilder("signer")
                    .Subject({{"C", "DE"}, {"O", "Praxis Muster"}, {"CN", "Signing Only"}})
                    .Serial(0x4001)
                    .IssuedBy(f->root)
                    .Extension("keyUsage", "critical,digitalSignature,nonRepudiation")
                    .Build();
    f->encrypter = CertBuilder("encrypter")
                       .Subject({{"C", "DE"}, {"O", "Praxis Muster"}, {"CN", "Encryption Only"}})
                       .Serial(0x4002)
                       .IssuedBy(f->root)
                       .Extension("keyUsage", "keyEncipherment")
                       .Build();
    f->encipher_only = CertBuilder("encipheronly")
                           .Subject({{"C", "DE"}, {"CN", "Encipher Only"}})
                           .Serial(0x4003)
                           .IssuedBy(f->root)
                           .Extension("keyUsage", "encipherOnly")
                           .Build();
    f->two_cns = CertBuilder("twocns")
                     .Subject({{"C", "DE"}, {"CN", "First Name"}, {"CN", "Second Name"}})
                     .Serial(0x4004)
                     .IssuedBy(f->root)
                     .Extension("keyUsage", "digitalSignature")
                     .Build();
    f->private_ext = CertBuilder("privext")
                         .Subject({{"C", "DE"}, {"CN", "Private Extension"}})
                         .Serial(0x4005)
                         .IssuedBy(f->root)
                         .Extension("1.3.6.1.4.1.55555.7", "ASN1:IA5STRING:ABC123")
                         .Build();
    // Reuses the key name "privext", so this certificate and private_ext certify the same key
    // pair.
    f->private_ext_lf = CertBuilder("privext")
                            .Subject({{"C", "DE"}, {"CN", "Private Extension LF"}})
                            .Serial(0x4006)
                            .IssuedBy(f->root)
                            .Extension("1.3.6.1.4.1.55555.7", "DER:16:04:41:42:0A:43")
                            .Build();
    // @pol1 pulls in the [pol1] section from ConfigSections, which in turn pulls in [notice] for
    // the user notice. The bare OID after it adds a second policy without qualifiers.
    f->policies =
        CertBuilder("policies")
            .Subject({{"C", "DE"}, {"CN", "Policy Holder"}})
            .Serial(0x4007)
            .IssuedBy(f->root)
            .Extension("keyUsage", "digitalSignature,keyEncipherment")
            .Extension("certificatePolicies", "@pol1,1.3.6.1.4.1.55555.2.2")
            .Extension("crlDistributionPoints",
                       "URI:http://crl.example/root.crl,URI:ldap://ldap.example/cn=root")
            .Extension("authorityInfoAccess",
                       "OCSP;URI:http://ocsp.example/,caIssuers;URI:http://ca.example/root.cer")
            .ConfigSections(
                "[pol1]\npolicyIdentifier=1.3.6.1.4.1.55555.2.1\n"
                "CPS.1=\"http://cps.example/cps\"\nuserNotice.1=@notice\n"
                "[notice]\nexplicitText=\"Only for claims\"\n")
            .Build();
    f->non_ca_extra = CertBuilder("nonca")
                          .Subject({{"C", "DE"}, {"CN", "Not A CA"}})
                          .Serial(0x4008)
                          .IssuedBy(f->root)
                          .Extension("keyUsage", "digitalSignature")
                          .Build();
    // crl_empty is signed by root. crl_revoked is signed by intermediate and lists the serials
    // given to signer (0x4001) and user.
    f->crl_empty = MakeCrl(f->root, {});
    f->crl_revoked = MakeCrl(f->intermediate,
                             {{"4001", "20240115103000Z"}, {"0123456789AB", "20240120000000Z"}});
    return f;
  }();
  return *fixtures;
}

// Decided once per process: a non-empty VOR_TEST_TMP wins, and otherwise mkdtemp makes a fresh
// folder under /tmp. The template is a writable array because mkdtemp replaces the Xs in place.
std::string ScratchDir() {
  static std::string dir = [] {
    const char* env = std::getenv("VOR_TEST_TMP");
    if (env != nullptr && *env != '\0') return std::string(env);
    char templ[] = "/tmp/vor-certs-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(made);
  }();
  return dir;
}

// Truncates any existing file. The stream state is checked after the write, so a failure to open
// and a failure to write both throw.
void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// istreambuf_iterator reads raw bytes, unlike istream_iterator, which would skip whitespace bytes.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the child's standard output to end of file before pclose, so a child with a lot of output
// is not blocked on a full pipe; standard error is not captured. Returns -1 when popen fails or
// the child did not exit normally, for example when a signal ended it.
int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (out != nullptr) out->append(buffer, got);
  }
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pair holds two hex digits, a colon and the terminator, and the last byte gets no colon. An MD5
// digest of 16 bytes therefore gives 16 pairs and 15 colons, 47 characters in all.
std::string FingerprintText(const Bytes& der, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  Require(EVP_Digest(der.data(), der.size(), digest, &len, md, nullptr) == 1, "EVP_Digest");
  std::string text;
  char pair[4];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(pair, sizeof pair, i + 1 < len ? "%02X:" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

}  // namespace vortest
