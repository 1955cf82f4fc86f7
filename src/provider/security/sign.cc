// PKCS#7 made by the engine: signatures (the Sign worker behind the four software signing
// operations and the token ones) and envelopes.
//
// Signatures are SHA-1 over the content as binary (PKCS7_BINARY), with the signed attributes
// OpenSSL adds by default unless the minimal forms ask for none; envelopes are Triple-DES CBC.
// Both are written as DER. The content is read through a read-only memory BIO over the
// request's input; a signature holds it only in its DER output.
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdint>

#include "core/certificate.h"
#include "core/exception.h"
#include "core/list.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/key_cache.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/pkcs7_support.h"
#include "provider/security/verification.h"

namespace {

using vor::openssl::BioPtr;
using vor::openssl::EvpPkeyPtr;
using vor::openssl::Pkcs7Ptr;
using vor::openssl::X509Ptr;
using vor::openssl::X509StackPtr;

// True when the certificate has a key usage extension with `bit` set. A certificate without
// the extension has no usage bit at all.
bool HasKeyUsage(X509* certificate, uint32_t bit) {
  const uint32_t usage = X509_get_key_usage(certificate);
  return usage != UINT32_MAX && (usage & bit) != 0;
}

// Parses every certificate of `certificates` (certificate objects) onto a new stack; each
// must have the key-encipherment bit, else 9 named `function`.
X509StackPtr EnciphermentCertificates(const VorList& certificates, OSSL_LIB_CTX* context,
                                      const char* function) {
  X509StackPtr stack(sk_X509_new_null());
  VOR_OPENSSL_CHECK(stack != nullptr, "sk_X509_new_null");
  for (const VorRef<VorBase>& element : certificates) {
    auto* certificate = dynamic_cast<VorCertificate*>(element.get());
    VOR_CHECK(function, certificate != nullptr, kVorListOnlyCertificates);
    const SecureBuffer& der = certificate->der();
    X509Ptr parsed(vor::ParseCertificate(der.data(), der.size(), context));
    VOR_CHECK(function, HasKeyUsage(parsed.get(), KU_KEY_ENCIPHERMENT), kVorInappropriateUsage);
    VOR_OPENSSL_CHECK(sk_X509_push(stack.get(), parsed.get()) > 0, "sk_X509_push");
    (void)parsed.release();  // owned by the stack now
  }
  return stack;
}

// The DER of the signed data `p7`, made detached, with `content` as its encapsulated content:
// the same bytes an opaque signature carrying a copy of the content encodes to. The content is
// lent to the message for the encoding only, so 10 MB of content cost 10 MB of output and no
// further copy. Raises "i2d_PKCS7_bio".
SecureBuffer EncodeWithContent(PKCS7* p7, const SecureBuffer& content) {
  VOR_OPENSSL_CHECK(content.size() <= static_cast<size_t>(INT_MAX), "i2d_PKCS7_bio");
  PKCS7* inner = p7->d.sign->contents;
  VOR_OPENSSL_CHECK(inner != nullptr && inner->d.data == nullptr, "i2d_PKCS7_bio");
  ASN1_OCTET_STRING* lent = ASN1_OCTET_STRING_new();
  VOR_OPENSSL_CHECK(lent != nullptr, "i2d_PKCS7_bio");
  ASN1_STRING_set0(lent, const_cast<unsigned char*>(content.data()),
                   static_cast<int>(content.size()));
  inner->d.data = lent;
  // Takes the borrowed bytes back out before the message frees its content, however the
  // encoding ends.
  struct GiveBack {
    PKCS7* inner;
    ASN1_OCTET_STRING* lent;
    ~GiveBack() {
      // Not ASN1_STRING_set0: it would free the borrowed bytes.
      lent->data = nullptr;
      lent->length = 0;
      ASN1_OCTET_STRING_free(lent);
      inner->d.data = nullptr;
    }
  } give_back{inner, lent};
  PKCS7_set_detached(p7, 0);
  return vor::Pkcs7Der(p7);
}

// The signer's private key of `request`: privateKey opened with keyPassword, through the
// store's opened keys when the request brings them.
EvpPkeyPtr SignerKey(OpenSSLEngine& engine, const EngineRequest& request) {
  if (request.keyCache == nullptr) return engine.OpenPrivateKey(request.privateKey, request.keyPassword);
  return request.keyCache->Open(
      request.privateKey, request.keyPassword,
      [&engine](const SecureBuffer& container, const SecureBuffer& keyPassword) {
        return engine.OpenPrivateKey(container, keyPassword);
      });
}

}  // namespace

void OpenSSLEngine::Sign(EngineRequest& request, EVP_PKEY* key, int flags) {
  static constexpr const char* kFunction = "OpenSSLEngine::Sign";
  flags |= PKCS7_BINARY;
  X509Ptr signer =
      parsed_.Certificate(request.certificate.data(), request.certificate.size(), libraryContext_);
  VOR_CHECK(kFunction, HasKeyUsage(signer.get(), KU_DIGITAL_SIGNATURE), kVorInappropriateUsage);

  // The signer's checks are information for the caller: the signature is made whatever they
  // say. Their chain walk also finds the signer's issuer, which the message carries.
  CertificateChecks checks(*this, request);
  checks.Certificate(request.certificate, true, true);

  X509StackPtr extras = EnciphermentCertificates(*request.certificates, libraryContext_, kFunction);
  if (!checks.firstIssuer().empty()) {
    const SecureBuffer& der = checks.firstIssuer();
    X509Ptr issuer = parsed_.Certificate(der.data(), der.size(), libraryContext_);
    VOR_OPENSSL_CHECK(sk_X509_push(extras.get(), issuer.get()) > 0, "sk_X509_push");
    (void)issuer.release();
  }

  // PKCS7_sign with the digest named: the signer is added with SHA-1, then the extra
  // certificates after the signer's own, then the content.
  Pkcs7Ptr p7(PKCS7_sign_ex(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL,
                            libraryContext_, nullptr));
  VOR_OPENSSL_CHECK(p7 != nullptr, "PKCS7_sign");
  vor::openssl::EvpMdPtr sha1(EVP_MD_fetch(libraryContext_, "SHA1", nullptr));
  VOR_OPENSSL_CHECK(sha1 != nullptr, "PKCS7_sign");
  VOR_OPENSSL_CHECK(PKCS7_sign_add_signer(p7.get(), signer.get(), key, sha1.get(), flags) != nullptr,
                    "PKCS7_sign");
  if ((flags & PKCS7_NOCERTS) == 0) {
    for (int i = 0; i < sk_X509_num(extras.get()); ++i) {
      VOR_OPENSSL_CHECK(PKCS7_add_certificate(p7.get(), sk_X509_value(extras.get(), i)) == 1,
                        "PKCS7_sign");
    }
  }
  // The content is only digested here (as for a detached signature), never copied into the
  // message; an opaque message gets it when it is written out (below).
  PKCS7_set_detached(p7.get(), 1);
  BioPtr in = vor::openssl::ReadBio(request.input);
  VOR_OPENSSL_CHECK(PKCS7_final(p7.get(), in.get(), flags) == 1, "PKCS7_sign");
  if ((flags & PKCS7_DETACHED) != 0) {
    request.output = vor::Pkcs7Der(p7.get());
  } else {
    request.output = EncodeWithContent(p7.get(), request.input);
  }
}

void OpenSSLEngine::SignOpaque(EngineRequest& request) {
  EvpPkeyPtr key = SignerKey(*this, request);
  Sign(request, key.get(), kSignOpaqueFlags);
}

void OpenSSLEngine::SignClear(EngineRequest& request) {
  EvpPkeyPtr key = SignerKey(*this, request);
  Sign(request, key.get(), kSignClearFlags);
}

void OpenSSLEngine::SignOpaqueMinimal(EngineRequest& request) {
  EvpPkeyPtr key = SignerKey(*this, request);
  Sign(request, key.get(), kSignOpaqueMinimalFlags);
}

void OpenSSLEngine::SignClearMinimal(EngineRequest& request) {
  EvpPkeyPtr key = SignerKey(*this, request);
  Sign(request, key.get(), kSignClearMinimalFlags);
}

void OpenSSLEngine::Envelope(EngineRequest& request) {
  static constexpr const char* kFunction = "OpenSSLEngine::Envelope";
  VOR_CHECK(kFunction, !request.certificates->empty(), kVorListNoCertificates);
  X509StackPtr recipients =
      EnciphermentCertificates(*request.certificates, libraryContext_, kFunction);
  vor::openssl::EvpCipherPtr cipher(EVP_CIPHER_fetch(libraryContext_, "DES-EDE3-CBC", nullptr));
  VOR_OPENSSL_CHECK(cipher != nullptr, "PKCS7_encrypt");
  BioPtr in = vor::openssl::ReadBio(request.input);
  Pkcs7Ptr p7(PKCS7_encrypt_ex(recipients.get(), in.get(), cipher.get(), PKCS7_BINARY,
                               libraryContext_, nullptr));
  VOR_OPENSSL_CHECK(p7 != nullptr, "PKCS7_encrypt");
  request.output = vor::Pkcs7Der(p7.get());
}
