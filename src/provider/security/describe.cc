/*
 * Parses DER certificates and CRLs with OpenSSL and turns them into descriptions: ordered lists of
 * named text attributes plus derived fields such as one-line names, name-and-serial keys, the RSA
 * modulus, the CA flag and two key usage flags. CertificateDescriber walks one certificate in a
 * fixed order, and most printed values pass through a TextSink, a memory BIO that is read back as
 * a single line cut to its buffer size. DescribeCrl does the same for a CRL with a larger buffer.
 * ParsedObjects memoises parsed objects, descriptions and signature checks in bounded tables under
 * one mutex, and does the slow work outside that lock.
 */
#include "provider/security/describe.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <climits>
#include <memory>

#include "provider/security/openssl_support.h"

namespace vor {
namespace {

// Size of the text buffer that printed certificate values pass through; CRL values use a
// larger one. A value stops one byte short of the buffer and at its first line end.
constexpr int kCertTextBuffer = 512;
// Used only by DescribeCrl, so a revoked entry or CRL fingerprint can run to 1023 characters
// before it is cut.
constexpr int kCrlTextBuffer = 1024;
// The size X509_NAME_oneline is given, which bounds the text of OneLineName and therefore of every
// name-and-serial key.
constexpr int kOneLineBuffer = 2048;
// ShortNameOf passes this length to OBJ_obj2txt but allocates one more zeroed byte, so the dotted
// text always ends in a terminator.
constexpr int kOidNameBuffer = 80;

// Indexed by bit position counted from the most significant bit of the first key usage octet:
// index 0 is mask 0x80 and index 6 is mask 0x02. The eighth bit (0x01) has no name and is never
// shown.
constexpr const char* kKeyUsageNames[] = {
    "Digital Signature", "Non-Repudiation",  "Key Encipherment", "Data Encipherment",
    "Key Agreement",     "Sign Certificate", "Sign CRL",
};

using vor::openssl::BioPtr;
using vor::openssl::EvpMdPtr;

// A digest fetched from the description's library context.
EvpMdPtr FetchDigest(OSSL_LIB_CTX* context, const char* name, const char* failure) {
  // A null property query means the context's default choice. On failure the caller's operation
  // name is raised, either X509_digest or X509_CRL_digest, rather than EVP_MD_fetch.
  EvpMdPtr md(EVP_MD_fetch(context, name, nullptr));
  if (!md) VOR_OPENSSL_FAIL(failure);
  return md;
}

// Owner of a decoded extension value of type T, freed with the extension's own method.
template <typename T, void (*Free)(T*)>
struct Decoded {
  // Null when X509_get_ext_d2i found no extension or could not decode it. Callers test this
  // through operator bool.
  T* value;
  explicit Decoded(void* v) : value(static_cast<T*>(v)) {}
  ~Decoded() {
    if (value != nullptr) Free(value);
  }
  // Copying is deleted so that each decoded value is freed exactly once.
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  explicit operator bool() const { return value != nullptr; }
};

void FreeBasicConstraints(BASIC_CONSTRAINTS* v) { BASIC_CONSTRAINTS_free(v); }
void FreeBitString(ASN1_BIT_STRING* v) { ASN1_BIT_STRING_free(v); }
void FreePolicies(CERTIFICATEPOLICIES* v) { CERTIFICATEPOLICIES_free(v); }
void FreeDistPoints(CRL_DIST_POINTS* v) { CRL_DIST_POINTS_free(v); }
void FreeInfoAccess(AUTHORITY_INFO_ACCESS* v) { AUTHORITY_INFO_ACCESS_free(v); }
void FreeKeyUsages(EXTENDED_KEY_USAGE* v) { EXTENDED_KEY_USAGE_free(v); }

// A memory BIO that OpenSSL prints into and that is read back as one text value.
class TextSink {
 public:
  // A failed allocation raises at once, so every later bio() call has a live BIO.
  explicit TextSink(int buffer_size) : bio_(BIO_new(BIO_s_mem())), buffer_size_(buffer_size) {
    if (!bio_) VOR_OPENSSL_FAIL("BIO_new");
  }
  BIO* bio() const { return bio_.get(); }
  void Write(const std::string& text) {
    BIO_write(bio_.get(), text.data(), static_cast<int>(text.size()));
  }
  // Reads the printed text the way BIO_gets does into a fixed buffer, without its line end,
  // and empties the sink for the next value.
  std::string Take() {
    // BIO_gets reads at most buffer_size_ - 1 characters and stops after the first newline. With
    // the 512 buffer, a 600-character value comes back as its first 511 characters.
    std::string buffer(static_cast<size_t>(buffer_size_), '\0');
    int got = BIO_gets(bio_.get(), buffer.data(), buffer_size_);
    (void)BIO_reset(bio_.get());
    if (got <= 0) return std::string();
    buffer.resize(static_cast<size_t>(got));
    while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) buffer.pop_back();
    return buffer;
  }

 private:
  BioPtr bio_;
  int buffer_size_;
};

// The raw content bytes, with no character-set conversion. A null string gives empty text.
std::string BytesOf(const ASN1_STRING* s) {
  if (s == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

std::string ShortNameOf(const ASN1_OBJECT* object) {
  // An unknown object has no short name, so it falls through to the numeric dotted form.
  const char* sn = OBJ_nid2sn(OBJ_obj2nid(object));
  if (sn != nullptr) return sn;
  char dotted[kOidNameBuffer + 1] = {0};
  OBJ_obj2txt(dotted, kOidNameBuffer, object, 1);
  return dotted;
}

std::string TimeText(TextSink& sink, const ASN1_TIME* time) {
  // A missing time or a failed print raises instead of yielding an empty attribute.
  if (time == nullptr || ASN1_TIME_print(sink.bio(), time) <= 0)
    VOR_OPENSSL_FAIL("ASN1_TIME_print");
  return sink.Take();
}

std::string IntegerText(TextSink& sink, const ASN1_INTEGER* value) {
  // The integer is printed in hex, so a serial of 4660 reads "1234". If nothing is written, Take
  // returns empty text.
  i2a_ASN1_INTEGER(sink.bio(), value);
  return sink.Take();
}

std::string ObjectText(TextSink& sink, const ASN1_OBJECT* object) {
  i2a_ASN1_OBJECT(sink.bio(), object);
  return sink.Take();
}

// i2t_ASN1_OBJECT: the long name when the library has one, else the dotted form.
std::string ObjectLongText(const ASN1_OBJECT* object) {
  // The text is bounded by this buffer, so a long name is cut to 511 characters.
  char text[kCertTextBuffer] = {0};
  i2t_ASN1_OBJECT(text, sizeof text, object);
  return text;
}

// First octet of the key usage bit string, or -1 when the extension is absent or broken.
int KeyUsageOctet(X509* cert) {
  Decoded<ASN1_BIT_STRING, FreeBitString> usage(
      X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr));
  if (!usage) return -1;
  // Returns -1 when the extension is absent or undecodable, and 0 when the bit string is empty.
  // For example 0xA0 means Digital Signature plus Key Encipherment.
  return ASN1_STRING_length(usage.value) > 0 ? ASN1_STRING_get0_data(usage.value)[0] : 0;
}

// Writes into `out` in the order Run calls its steps, which fixes the order of the attributes.
// sink_ is shared by every printed value, and each Take empties it for the next one.
class CertificateDescriber {
 public:
  CertificateDescriber(X509* cert, OSSL_LIB_CTX* context, CertificateDescription& out)
      : cert_(cert), context_(context), out_(out), sink_(kCertTextBuffer) {}

  void Run() {
    const X509_NAME* issuer = X509_get_issuer_name(cert_);
    const X509_NAME* subject = X509_get_subject_name(cert_);
    Add("Issuer", DisplayName(issuer));
    Add("Subject", DisplayName(subject));
    AddCommonName(subject);
    Add("Serial Number (HEX)", IntegerText(sink_, X509_get0_serialNumber(cert_)));
    Add("Not Before", TimeText(sink_, X509_get0_notBefore(cert_)));
    Add("Not After", TimeText(sink_, X509_get0_notAfter(cert_)));
    AddAlgorithms();
    AddVersion();
    AddEmails();
    AddFingerprint("MD5 Fingerprint", "MD5");
    AddFingerprint("SHA-1 Fingerprint", "SHA1");
    AddKeyUsage();
    // Stored in the description as well as shown as text. It is derived from basic constraints and
    // key usage, not from printed output.
    out_.is_ca = IsCaCertificate(cert_);
    Add("Is CA Cert", out_.is_ca ? "Yes" : "No");
    AddPolicies();
    AddUnknownExtensions();
    AddDistributionPoints();
    AddInfoAccess();
    AddExtendedKeyUsage();

    // The derived fields come after the attributes and do not go through sink_, so the text buffer
    // never cuts them.
    out_.issuer_name = OneLineName(issuer);
    out_.subject_name = OneLineName(subject);
    // Built the same way as the key taken from a PKCS#7 issuer-and-serial, which lets a signer or
    // recipient be matched to this certificate by equal strings.
    out_.issuer_serial_key = NameSerialKey(issuer, X509_get0_serialNumber(cert_));
    out_.subject_serial_key = NameSerialKey(subject, X509_get0_serialNumber(cert_));
    // Empty for any key that is not RSA.
    out_.modulus = RsaModulusOf(X509_get0_pubkey(cert_));
  }

 private:
  void Add(const char* name, std::string value) {
    out_.attributes.push_back({name, std::move(value)});
  }

  void AddCommonName(const X509_NAME* subject) {
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
      const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
      std::string sn = ShortNameOf(X509_NAME_ENTRY_get_object(entry));
      // Short names are lowercased and searched for "cn" as a substring, so "CN" matches, as would
      // any other short name containing those letters. Only the first match in stored order is
      // added.
      for (char& c : sn) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (sn.find("cn") != std::string::npos) {
        Add("Common Name", BytesOf(X509_NAME_ENTRY_get_data(entry)));
        return;
      }
    }
  }

  void AddAlgorithms() {
    ASN1_OBJECT* key_algorithm = nullptr;
    X509_PUBKEY_get0_param(&key_algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert_));
    Add("Encryption Algorithm", ObjectText(sink_, key_algorithm));
    const X509_ALGOR* signature_algorithm = nullptr;
    X509_get0_signature(nullptr, &signature_algorithm, cert_);
    const ASN1_OBJECT* signature_object = nullptr;
    X509_ALGOR_get0(&signature_object, nullptr, nullptr, signature_algorithm);
    Add("Signature Algorithm", ObjectText(sink_, signature_object));
  }

  void AddVersion() {
    // X509_get_version is zero-based: a v3 certificate stores 2 and is shown as "3 (0x2)".
    unsigned long version = static_cast<unsigned long>(X509_get_version(cert_));
    BIO_printf(sink_.bio(), "%lu (0x%lx)", version + 1, version);
    Add("Version (HEX)", sink_.Take());
  }

  void AddEmails() {
    // The stack is a separate allocation owned here and freed after each address becomes its own
    // attribute. An empty result adds nothing.
    STACK_OF(OPENSSL_STRING)* emails = X509_get1_email(cert_);
    for (int i = 0; i < sk_OPENSSL_STRING_num(emails); ++i) {
      Add("E-mail Address", sk_OPENSSL_STRING_value(emails, i));
    }
    X509_email_free(emails);
  }

  void AddFingerprint(const char* name, const char* digest_name) {
    EvpMdPtr md = FetchDigest(context_, digest_name, "X509_digest");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert_, md.get(), digest, &length) != 1) VOR_OPENSSL_FAIL("X509_digest");
    // The fingerprint passes through the sink, so the 512 buffer bounds it. A 16-byte MD5 digest
    // gives 47 characters and fits.
    sink_.Write(FingerprintText(digest, length));
    Add(name, sink_.Take());
  }

  void AddKeyUsage() {
    int octet = KeyUsageOctet(cert_);
    if (octet < 0) return;
    // Printed without padding: 0xA0 reads "a0" and 0x08 reads "8".
    BIO_printf(sink_.bio(), "%x", static_cast<unsigned>(octet));
    Add("Key Usage (HEX)", sink_.Take());
    std::string names;
    // A present extension whose top seven bits are all clear still adds an empty "Key Usage"
    // value.
    for (int bit = 0; bit < 7; ++bit) {
      if ((octet & (0x80 >> bit)) == 0) continue;
      if (!names.empty()) names += ", ";
      names += kKeyUsageNames[bit];
    }
    Add("Key Usage", names);
    // These are the same masks as "Key Encipherment" (index 2) and "Digital Signature" (index 0)
    // in kKeyUsageNames.
    out_.key_encipherment = (octet & 0x20) != 0;
    out_.digital_signature = (octet & 0x80) != 0;
  }

  void AddPolicies() {
    Decoded<CERTIFICATEPOLICIES, FreePolicies> policies(
        X509_get_ext_d2i(cert_, NID_certificate_policies, nullptr, nullptr));
    if (!policies) return;
    // Every policy's text is concatenated with no separator. Only CPS URIs and user notices that
    // carry explicit text contribute qualifier text.
    std::string policy_text, notice_text, cps_text;
    for (int i = 0; i < sk_POLICYINFO_num(policies.value); ++i) {
      POLICYINFO* info = sk_POLICYINFO_value(policies.value, i);
      policy_text += ObjectText(sink_, info->policyid);
      for (int q = 0; q < sk_POLICYQUALINFO_num(info->qualifiers); ++q) {
        POLICYQUALINFO* qualifier = sk_POLICYQUALINFO_value(info->qualifiers, q);
        int kind = OBJ_obj2nid(qualifier->pqualid);
        if (kind == NID_id_qt_cps) {
          cps_text += BytesOf(qualifier->d.cpsuri);
        } else if (kind == NID_id_qt_unotice && qualifier->d.usernotice != nullptr &&
                   qualifier->d.usernotice->exptext != nullptr) {
          notice_text += BytesOf(qualifier->d.usernotice->exptext);
        }
      }
    }
    AddPrinted("Policy", policy_text);
    AddPrinted("User Notice", notice_text);
    AddPrinted("CPS", cps_text);
  }

  // Adds a value that passes through the text buffer, when it is not empty.
  void AddPrinted(const std::string& name, const std::string& text) {
    // Routing text through the sink applies its limits: only the first line, and at most 511
    // characters. Empty text leaves the sink empty, so that attribute is skipped.
    sink_.Write(text);
    std::string value = sink_.Take();
    if (!value.empty()) out_.attributes.push_back({name, std::move(value)});
  }

  void AddUnknownExtensions() {
    for (int i = 0; i < X509_get_ext_count(cert_); ++i) {
      X509_EXTENSION* ext = X509_get_ext(cert_, i);
      // Only extensions the library has no method for are shown here; known ones are handled by
      // the dedicated steps or not at all.
      if (X509V3_EXT_get(ext) != nullptr) continue;
      char name[kCertTextBuffer] = {0};
      // Flag 0 gives the object's name when one is known, and the dotted form otherwise.
      OBJ_obj2txt(name, sizeof name, X509_EXTENSION_get_object(ext), 0);
      const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
      const unsigned char* bytes = ASN1_STRING_get0_data(data);
      int length = ASN1_STRING_length(data);
      std::string text;
      bool printable = true;
      // The value is read from its third byte on. A single byte that is not printable, or a line
      // end, drops the whole extension rather than cutting it. A value of two bytes or fewer is
      // added with empty text.
      for (int k = 2; k < length; ++k) {
        unsigned char c = bytes[k];
        if (!std::isprint(c) || c == '\r' || c == '\n') {
          printable = false;
          break;
        }
        text.push_back(static_cast<char>(c));
      }
      if (!printable) continue;
      // Cut to the same 511 characters a sink value would have.
      if (text.size() >= kCertTextBuffer) text.resize(kCertTextBuffer - 1);
      out_.attributes.push_back({name, std::move(text)});
    }
  }

  void AddDistributionPoints() {
    Decoded<CRL_DIST_POINTS, FreeDistPoints> points(
        X509_get_ext_d2i(cert_, NID_crl_distribution_points, nullptr, nullptr));
    if (!points) return;
    for (int i = 0; i < sk_DIST_POINT_num(points.value); ++i) {
      const DIST_POINT_NAME* point = sk_DIST_POINT_value(points.value, i)->distpoint;
      if (point == nullptr) continue;
      // Type 0 holds a list of full general names, each printed and added separately. Otherwise
      // the name is relative, and only each entry's attribute type (its long name) is shown, not
      // its value.
      if (point->type == 0) {
        for (int n = 0; n < sk_GENERAL_NAME_num(point->name.fullname); ++n) {
          GENERAL_NAME_print(sink_.bio(), sk_GENERAL_NAME_value(point->name.fullname, n));
          std::string text = sink_.Take();
          if (!text.empty()) Add("CRL Distribution Point", std::move(text));
        }
      } else {
        for (int n = 0; n < sk_X509_NAME_ENTRY_num(point->name.relativename); ++n) {
          const X509_NAME_ENTRY* entry = sk_X509_NAME_ENTRY_value(point->name.relativename, n);
          std::string text = ObjectLongText(X509_NAME_ENTRY_get_object(entry));
          if (!text.empty()) Add("CRL Distribution Point", std::move(text));
        }
      }
    }
  }

  void AddInfoAccess() {
    Decoded<AUTHORITY_INFO_ACCESS, FreeInfoAccess> access(
        X509_get_ext_d2i(cert_, NID_info_access, nullptr, nullptr));
    if (!access) return;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.value); ++i) {
      const ACCESS_DESCRIPTION* item = sk_ACCESS_DESCRIPTION_value(access.value, i);
      std::string text = ObjectLongText(item->method);
      if (GENERAL_NAME_print(sink_.bio(), item->location) > 0) text += " - " + sink_.Take();
      (void)BIO_reset(sink_.bio());
      // Keeps the combined method and location text within the same 511-character limit as a sink
      // value.
      if (text.size() >= kCertTextBuffer) text.resize(kCertTextBuffer - 1);
      if (!text.empty()) Add("Authority Infomation Access", std::move(text));
    }
  }

  void AddExtendedKeyUsage() {
    Decoded<EXTENDED_KEY_USAGE, FreeKeyUsages> usages(
        X509_get_ext_d2i(cert_, NID_ext_key_usage, nullptr, nullptr));
    if (!usages) return;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.value); ++i) {
      Add("Extended Key Usage", ObjectLongText(sk_ASN1_OBJECT_value(usages.value, i)));
    }
  }

  // Not owned; the certificate must outlive the describer.
  X509* cert_;
  OSSL_LIB_CTX* context_;
  // A reference into the caller's description, filled in place by Run.
  CertificateDescription& out_;
  TextSink sink_;
};

}  // namespace

X509* ParseCertificate(const uint8_t* der, size_t length, OSSL_LIB_CTX* context,
                       size_t* consumed) {
  // Inputs over INT_MAX are refused before the cast to long, so the length cannot wrap.
  if (length > INT_MAX) VOR_OPENSSL_FAIL("d2i_X509_bio");
  // Creating the object on `context` binds later operations on it, such as digests, to that
  // library context.
  vor::openssl::X509Ptr cert(X509_new_ex(context, nullptr));
  if (!cert) VOR_OPENSSL_FAIL("d2i_X509_bio");
  X509* slot = cert.get();
  const unsigned char* cursor = der;
  if (d2i_X509(&slot, &cursor, static_cast<long>(length)) == nullptr) {
    // A decoding failure frees the object it was given and clears the slot.
    if (slot == nullptr) (void)cert.release();
    VOR_OPENSSL_FAIL("d2i_X509_bio");
  }
  // Only the bytes d2i_X509 read are counted, so trailing data is allowed. A 900-byte certificate
  // in a 1200-byte buffer reports 900. The caller owns the returned object.
  if (consumed != nullptr) *consumed = static_cast<size_t>(cursor - der);
  return cert.release();
}

X509_CRL* ParseCrl(const uint8_t* der, size_t length, size_t* consumed) {
  if (length > INT_MAX) VOR_OPENSSL_FAIL("d2i_X509_CRL_bio");
  const unsigned char* cursor = der;
  // Unlike certificates, CRLs are parsed with no library context.
  X509_CRL* crl = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(length));
  if (crl == nullptr) VOR_OPENSSL_FAIL("d2i_X509_CRL_bio");
  if (consumed != nullptr) *consumed = static_cast<size_t>(cursor - der);
  return crl;
}

std::string DisplayName(const X509_NAME* name) {
  std::string text;
  // Entries are read from last to first and joined as "SN=value". A name stored as C, O, CN
  // therefore reads "CN=..., O=..., C=...".
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (!text.empty()) text += ", ";
    text += ShortNameOf(X509_NAME_ENTRY_get_object(entry));
    text += '=';
    text += BytesOf(X509_NAME_ENTRY_get_data(entry));
  }
  return text;
}

std::string OneLineName(const X509_NAME* name) {
  char buffer[kOneLineBuffer] = {0};
  // A failure yields an empty name rather than an error.
  if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
}

std::string NameSerialKey(const X509_NAME* name, const ASN1_INTEGER* serial) {
  // The one-line name followed directly by the serial's raw content bytes, with no separator.
  return OneLineName(name) + BytesOf(serial);
}

std::string RsaModulusOf(const EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  if (key == nullptr || !EVP_PKEY_is_a(key, "RSA") ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
    return std::string();
  }
  // BN_num_bytes gives the minimal big-endian length, so the modulus has no leading zero bytes.
  std::string out(static_cast<size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
  // EVP_PKEY_get_bn_param allocated n, so it is freed here.
  BN_free(n);
  return out;
}

std::string FingerprintText(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 3);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
    // Uppercase hex pairs joined by colons: bytes 0x0A 0xFF give "0A:FF", and length 0 gives empty
    // text.
    if (i + 1 < length) text.push_back(':');
  }
  return text;
}

bool IsCaCertificate(X509* cert) {
  Decoded<BASIC_CONSTRAINTS, FreeBasicConstraints> constraints(
      X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr));
  // When basic constraints decode, their cA flag alone decides.
  if (constraints) return constraints.value->ca != 0;
  // Without basic constraints, a certificate counts as a CA only when it also lacks a decodable
  // key usage extension.
  return KeyUsageOctet(cert) < 0;
}

CertificateDescription DescribeCertificate(X509* cert, OSSL_LIB_CTX* context) {
  CertificateDescription out;
  CertificateDescriber(cert, context, out).Run();
  return out;
}

CertificateDescription DescribeCertificateDer(const uint8_t* der, size_t length,
                                              OSSL_LIB_CTX* context) {
  size_t consumed = 0;
  vor::openssl::X509Ptr cert(ParseCertificate(der, length, context, &consumed));
  CertificateDescription description = DescribeCertificate(cert.get(), context);
  // The number of DER bytes the certificate took, which can be less than `length`.
  description.der_length = consumed;
  return description;
}

CrlDescription DescribeCrl(X509_CRL* crl, OSSL_LIB_CTX* context) {
  CrlDescription out;
  TextSink sink(kCrlTextBuffer);
  const X509_NAME* issuer = X509_CRL_get_issuer(crl);
  out.attributes.push_back({"Issuer", DisplayName(issuer)});
  out.attributes.push_back({"Last Update", TimeText(sink, X509_CRL_get0_lastUpdate(crl))});
  // "Next Update" is optional in a CRL and is added only when present.
  if (X509_CRL_get0_nextUpdate(crl) != nullptr) {
    out.attributes.push_back({"Next Update", TimeText(sink, X509_CRL_get0_nextUpdate(crl))});
  }
  const std::pair<const char*, const char*> digests[] = {{"Fingerprint (MD5)", "MD5"},
                                                         {"Fingerprint (SHA1)", "SHA1"}};
  for (const auto& [name, digest_name] : digests) {
    EvpMdPtr md = FetchDigest(context, digest_name, "X509_CRL_digest");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_CRL_digest(crl, md.get(), digest, &length) != 1) {
      VOR_OPENSSL_FAIL("X509_CRL_digest");
    }
    sink.Write(FingerprintText(digest, length));
    out.attributes.push_back({name, sink.Take()});
  }
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    // Each revoked entry is built up in the sink as "serial (revocation time)" and then taken as
    // one value, cut at 1023 characters.
    i2a_ASN1_INTEGER(sink.bio(), X509_REVOKED_get0_serialNumber(entry));
    BIO_puts(sink.bio(), " (");
    if (ASN1_TIME_print(sink.bio(), X509_REVOKED_get0_revocationDate(entry)) <= 0) {
      VOR_OPENSSL_FAIL("ASN1_TIME_print");
    }
    BIO_puts(sink.bio(), ")");
    out.attributes.push_back({"Revoked Serial#", sink.Take()});
  }
  out.issuer_name = OneLineName(issuer);
  return out;
}

CrlDescription DescribeCrlDer(const uint8_t* der, size_t length, OSSL_LIB_CTX* context) {
  size_t consumed = 0;
  vor::openssl::X509CrlPtr crl(ParseCrl(der, length, &consumed));
  CrlDescription description = DescribeCrl(crl.get(), context);
  description.der_length = consumed;
  return description;
}

}  // namespace vor

// ---- ParsedObjects ----

namespace vor {
namespace {

// The memo's key: the library context the object is parsed on, then the bytes. The contexts
// an engine parses on (its own and OpenSSL's default one) live as long as the engine.
std::string BytesKey(const uint8_t* der, size_t length, OSSL_LIB_CTX* context) {
  // The context pointer's own bytes come first, so the same DER parsed on two contexts gives two
  // entries. CRLs always pass null.
  std::string key(reinterpret_cast<const char*>(&context), sizeof context);
  key.append(reinterpret_cast<const char*>(der), length);
  return key;
}

openssl::X509Ptr NewReference(X509* certificate) {
  // The memo and the caller each hold their own reference, so eviction and the caller's release
  // are independent.
  if (X509_up_ref(certificate) != 1) VOR_OPENSSL_FAIL("X509_up_ref");
  return openssl::X509Ptr(certificate);
}

openssl::X509CrlPtr NewReference(X509_CRL* crl) {
  if (X509_CRL_up_ref(crl) != 1) VOR_OPENSSL_FAIL("X509_CRL_up_ref");
  return openssl::X509CrlPtr(crl);
}

}  // namespace

template <typename Entry>
Entry* ParsedObjects::Table<Entry>::Find(const std::string& der) {
  // The pointer stays valid only until Insert evicts that entry, so it is used only while mutex_
  // is held.
  auto found = entries.find(der);
  return found == entries.end() ? nullptr : &found->second;
}

template <typename Entry>
Entry& ParsedObjects::Table<Entry>::Insert(const std::string& der) {
  // An existing key is returned without being moved in `order`, so eviction follows first
  // insertion, not last use.
  if (Entry* entry = Find(der)) return *entry;
  // When the table holds kEntries keys, the oldest is dropped before the new one is added. The new
  // entry starts default-constructed.
  if (order.size() >= kEntries) {
    entries.erase(order.front());
    order.pop_front();
  }
  order.push_back(der);
  return entries[der];
}

// Every member parses and describes outside the lock (those are the slow parts, and other
// threads may use the memo meanwhile); two threads that meet the same new object both parse
// it and the first one's entry stays.

template <typename Entry, typename Parse>
auto ParsedObjects::Parsed(Table<Entry>& table, const std::string& key, size_t* consumed,
                           Parse parse) -> decltype(parse(consumed)) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Entry* entry = table.Find(key)) {
      if (consumed != nullptr) *consumed = entry->consumed;
      // A hit returns a fresh reference to the memo's object, along with the byte count recorded
      // when it was first parsed.
      return NewReference(entry->parsed.get());
    }
  }
  size_t own = 0;
  // If parse throws, the lock is not held and nothing is stored.
  auto parsed = parse(&own);
  if (consumed != nullptr) *consumed = own;
  std::lock_guard<std::mutex> hold(mutex_);
  Entry& entry = table.Insert(key);
  // Another thread may have filled this key meanwhile. Its entry is kept, and this thread still
  // returns its own object.
  if (!entry.parsed) {
    entry.parsed = NewReference(parsed.get());
    entry.consumed = own;
  }
  return parsed;
}

template <typename Entry, typename Describe>
auto ParsedObjects::Described(Table<Entry>& table, const std::string& key, Describe describe)
    -> decltype(describe()) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A description is only attached to an entry that already exists. Described never creates one.
    Entry* entry = table.Find(key);
    if (entry != nullptr && entry->described) return entry->description;
  }
  // The describe callbacks go through Certificate or Crl, which normally insert the entry that the
  // second lookup then finds. If it was evicted meanwhile, the result is returned but not kept.
  auto description = describe();
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = table.Find(key);
  if (entry != nullptr && !entry->described) {
    entry->description = description;
    entry->described = true;
  }
  return description;
}

openssl::X509Ptr ParsedObjects::Certificate(const uint8_t* der, size_t length,
                                            OSSL_LIB_CTX* context, size_t* consumed) {
  // Inputs over kLargest bypass the memo entirely, so large encodings are never stored.
  if (length > kLargest) return openssl::X509Ptr(ParseCertificate(der, length, context, consumed));
  return Parsed(certificates_, BytesKey(der, length, context), consumed, [&](size_t* own) {
    return openssl::X509Ptr(ParseCertificate(der, length, context, own));
  });
}

openssl::X509CrlPtr ParsedObjects::Crl(const uint8_t* der, size_t length, size_t* consumed) {
  if (length > kLargest) return openssl::X509CrlPtr(ParseCrl(der, length, consumed));
  return Parsed(crls_, BytesKey(der, length, nullptr), consumed,
                [&](size_t* own) { return openssl::X509CrlPtr(ParseCrl(der, length, own)); });
}

bool ParsedObjects::Verified(const uint8_t* subject, size_t subjectLength, bool crl,
                             const uint8_t* issuer, size_t issuerLength,
                             const std::function<int()>& verify) {
  // Oversized pairs are verified every time and never stored.
  if (subjectLength > kLargest || issuerLength > kLargest) return verify() > 0;
  // The subject's length first, so that no other pair of encodings makes the same key.
  std::string key(crl ? "L" : "C");
  key.append(reinterpret_cast<const char*>(&subjectLength), sizeof subjectLength);
  key.append(reinterpret_cast<const char*>(subject), subjectLength);
  key.append(reinterpret_cast<const char*>(issuer), issuerLength);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (VerifyEntry* entry = verifications_.Find(key)) return entry->verified;
  }
  // Only a result above zero counts as verified. Failures are stored too, so the same pair is not
  // checked again until it is evicted. If verify throws, nothing is recorded.
  const bool verified = verify() > 0;
  std::lock_guard<std::mutex> hold(mutex_);
  // Insert returns any entry another thread stored meanwhile, and this result overwrites it.
  verifications_.Insert(key).verified = verified;
  return verified;
}

CertificateDescription ParsedObjects::DescribeCertificate(const uint8_t* der, size_t length,
                                                          OSSL_LIB_CTX* context) {
  if (length > kLargest) return DescribeCertificateDer(der, length, context);
  // The parse goes through Certificate, so a description request also fills the parsed-object
  // memo, and der_length comes from the stored byte count on a hit.
  return Described(certificates_, BytesKey(der, length, context), [&] {
    size_t consumed = 0;
    openssl::X509Ptr parsed = Certificate(der, length, context, &consumed);
    CertificateDescription description = vor::DescribeCertificate(parsed.get(), context);
    description.der_length = consumed;
    return description;
  });
}

CrlDescription ParsedObjects::DescribeCrl(const uint8_t* der, size_t length,
                                          OSSL_LIB_CTX* context) {
  if (length > kLargest) return DescribeCrlDer(der, length, context);
  // Keyed with a null context, like Crl, even though describing uses `context` for the fingerprint
  // digests.
  return Described(crls_, BytesKey(der, length, nullptr), [&] {
    size_t consumed = 0;
    openssl::X509CrlPtr parsed = Crl(der, length, &consumed);
    CrlDescription description = vor::DescribeCrl(parsed.get(), context);
    description.der_length = consumed;
    return description;
  });
}

}  // namespace vor
