// PKCS#12 import and export.
//
// Import turns a PKCS#12 file into certificate objects (the user certificate and the CA
// certificates) and a key container: the private key as PKCS#8 encrypted with
// pbeWithMD5AndDES-CBC, 2048 iterations and the store's key pass phrase, filed under its RSA
// modulus. Nothing is written here: the store writes the three lists after a successful
// return, so a failed import leaves no trace.
//
// Export opens the stored key, walks the chain of issuers through the store finder up to a
// self-signed CA and writes a PKCS#12 file with OpenSSL's default algorithms. A self-signed
// certificate is its own chain: it goes into the file once, with no walk.
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <set>
#include <string>

#include "core/certificate.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/records.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/issuer_visitor.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/openssl_support.h"
#include "provider/security/p12.h"
#include "provider/security/pkcs7_support.h"

namespace {

using vor::openssl::BioPtr;
using vor::openssl::EvpPkeyPtr;
using vor::openssl::Pkcs12Ptr;
using vor::openssl::X509Ptr;
using vor::openssl::X509StackPtr;

constexpr int kKeyIterations = 2048;
constexpr const char* kImporter = "Importer::ImportP12";

// True when `certificate` names itself as issuer and its own key verifies its signature.
bool IsSelfSigned(X509* certificate) {
  if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  const bool verified = key != nullptr && X509_verify(certificate, key) == 1;
  ERR_clear_error();
  return verified;
}

X509Ptr ParseCertificate(const SecureBuffer& der, OSSL_LIB_CTX* context) {
  return X509Ptr(vor::ParseCertificate(der.data(), der.size(), context));
}

// The key as encrypted PKCS#8 DER under the store's key pass phrase; empty when the key
// cannot be put into PKCS#8.
SecureBuffer EncryptKey(EVP_PKEY* key, const SecureBuffer& keyPassword, OSSL_LIB_CTX* context) {
  vor::openssl::Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key));
  if (info == nullptr) {
    ERR_clear_error();
    return SecureBuffer();
  }
  VOR_OPENSSL_CHECK(keyPassword.size() <= static_cast<size_t>(INT_MAX), "PKCS8_encrypt");
  vor::openssl::X509SigPtr encrypted(PKCS8_encrypt_ex(
      NID_pbeWithMD5AndDES_CBC, nullptr, keyPassword.c_str(), static_cast<int>(keyPassword.size()),
      nullptr, 0, kKeyIterations, info.get(), context, nullptr));
  VOR_OPENSSL_CHECK(encrypted != nullptr, "PKCS8_encrypt");
  BioPtr out = vor::openssl::NewMemoryBio();
  VOR_OPENSSL_CHECK(i2d_PKCS8_bio(out.get(), encrypted.get()) == 1, "i2d_PKCS8_bio");
  return vor::openssl::DrainBio(out.get());
}

}  // namespace

namespace vor {

int Pkcs12Contents::extra_count() const { return extras ? sk_X509_num(extras.get()) : 0; }

Pkcs12Contents OpenPkcs12(const SecureBuffer& der, const SecureBuffer& password,
                          OSSL_LIB_CTX* context) {
  BioPtr in = vor::openssl::ReadBio(der);
  Pkcs12Ptr p12(PKCS12_init_ex(NID_pkcs7_data, context, nullptr));
  VOR_OPENSSL_CHECK(p12 != nullptr, "d2i_PKCS12_bio");
  PKCS12* slot = p12.get();
  if (d2i_PKCS12_bio(in.get(), &slot) == nullptr) {
    if (slot == nullptr) (void)p12.release();  // freed by the failed decoding
    VOR_OPENSSL_FAIL("d2i_PKCS12_bio");
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* extras = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &extras) != 1) {
    VOR_OPENSSL_FAIL("d2i_PKCS12_bio");
  }
  Pkcs12Contents contents{EvpPkeyPtr(key), X509Ptr(certificate), X509StackPtr(extras)};
  // PKCS12_parse pairs the certificate with the key, so a file without a key gives no
  // certificate either: such a file, when it holds certificates, lacks keys rather than
  // certificates.
  VOR_CHECK(kImporter,
            contents.certificate != nullptr || (key == nullptr && contents.extra_count() > 0),
            kVorP12NoCertificates);
  VOR_CHECK(kImporter, contents.key != nullptr, kVorP12NoKeys);
  return contents;
}

}  // namespace vor

void OpenSSLEngine::AddRootCertificate(EngineRequest& request, X509* certificate) {
  SecureBuffer der = vor::CertificateDer(certificate);
  CertificateFields fields = DescribeCertificateWith(*this, der);
  VOR_CHECK("OpenSSLEngine::AddRootCertificate", fields.is_ca, kVorInvalidRootCertificate);
  SecureBuffer key = RootCertificateKey(fields);
  VorRef<VorRootCertificate> root =
      MakeVor<VorRootCertificate>(std::move(key), std::move(der), std::move(fields));
  request.roots->Append(root.get());
}

void OpenSSLEngine::ImportP12(EngineRequest& request) {
  vor::Pkcs12Contents contents =
      vor::OpenPkcs12(request.input, request.passPhrase, libraryContext_);
  const EvpPkeyPtr& key = contents.key;
  const X509Ptr& certificate = contents.certificate;
  const X509StackPtr& extras = contents.extras;
  const int extra_count = contents.extra_count();

  SecureBuffer der = vor::CertificateDer(certificate.get());
  CertificateFields fields = DescribeCertificateWith(*this, der);
  if (fields.is_ca) {
    AddRootCertificate(request, certificate.get());
  } else {
    SecureBuffer record_key = UserCertificateKey(fields);
    VorRef<VorUserCertificate> user =
        MakeVor<VorUserCertificate>(std::move(record_key), std::move(der), std::move(fields));
    request.certificates->Append(user.get());
  }
  for (int i = 0; i < extra_count; ++i) AddRootCertificate(request, sk_X509_value(extras.get(), i));

  SecureBuffer modulus = OpenSSLUtility::GetModulus(key.get());
  SecureBuffer encrypted = EncryptKey(key.get(), request.keyPassword, libraryContext_);
  if (encrypted.empty()) return;
  VorRef<VorKeyContainer> container = MakeVor<VorKeyContainer>(modulus, std::move(encrypted));
  request.containers->Append(container.get());
}

void OpenSSLEngine::EncodeP12(EngineRequest& request) {
  static constexpr const char* kFunction = "OpenSSLEngine::EncodeP12";
  X509Ptr certificate = ParseCertificate(request.certificate, libraryContext_);
  EvpPkeyPtr key = OpenPrivateKey(request.privateKey, request.keyPassword);

  X509StackPtr chain(sk_X509_new_null());
  VOR_OPENSSL_CHECK(chain != nullptr, "sk_X509_new_null");
  // Issuers already on the chain: cross-certified CAs could otherwise make the walk endless.
  std::set<std::string> seen;
  SecureBuffer current = request.certificate.Clone();
  for (bool walking = !IsSelfSigned(certificate.get()); walking;) {
    EngineRequest walk(EngineRequest::DerivedFrom{request});
    walk.certificate = std::move(current);
    IssuerVisitor visitor(walk.certificate, false);
    request.finder->VisitIssuers(walk, visitor);
    VOR_CHECK(kFunction, visitor.visited() && visitor.found(), kVorBrokenChain);
    const SecureBuffer& issuer_der = visitor.issuer();
    VOR_CHECK(kFunction, seen.insert(std::string(issuer_der.view())).second, kVorBrokenChain);
    X509Ptr issuer = ParseCertificate(issuer_der, libraryContext_);
    VOR_OPENSSL_CHECK(sk_X509_push(chain.get(), issuer.get()) > 0, "sk_X509_push");
    (void)issuer.release();  // owned by the chain now
    walking = !visitor.selfSigned();
    current = issuer_der.Clone();
  }

  Pkcs12Ptr p12(PKCS12_create_ex(request.passPhrase.c_str(), nullptr, key.get(), certificate.get(),
                                 chain.get(), 0, 0, 0, 0, 0, libraryContext_, nullptr));
  VOR_OPENSSL_CHECK(p12 != nullptr, "PKCS12_create");
  BioPtr out = vor::openssl::NewMemoryBio();
  VOR_OPENSSL_CHECK(i2d_PKCS12_bio(out.get(), p12.get()) == 1, "i2d_PKCS12_bio");
  request.output = vor::openssl::DrainBio(out.get());
}
