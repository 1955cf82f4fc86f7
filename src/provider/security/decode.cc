// Decoding of PKCS#7: signed data (content and the verification of every signer) and
// enveloped data (decryption with a stored key or a token key).
//
// The content of a signed message is read once through the digesting BIOs of
// PKCS7_dataInit and kept; each signer's signature is then checked against those digests.
// A signature that does not verify fails the whole decoding; the certificate checks of each
// signer are results, never failures.
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <mutex>
#include <string>

#include "core/certificate.h"
#include "core/exception.h"
#include "core/list.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/pkcs7_support.h"
#include "provider/security/verification.h"

namespace {

using vor::openssl::BioPtr;
using vor::openssl::EvpPkeyPtr;
using vor::openssl::X509Ptr;

SecureBuffer KeyOf(const PKCS7_ISSUER_AND_SERIAL* id) {
  return SecureBuffer::FromView(vor::NameSerialKey(id->issuer, id->serial));
}

// Length of the content a signed message carries (0 when it carries none as data).
size_t EmbeddedLength(PKCS7* p7) {
  PKCS7* inner = p7->d.sign->contents;
  if (inner == nullptr || OBJ_obj2nid(inner->type) != NID_pkcs7_data || inner->d.data == nullptr) {
    return 0;
  }
  return static_cast<size_t>(ASN1_STRING_length(inner->d.data));
}

// The text of a signing-time attribute in UTCTime, empty when there is none.
std::string SigningTime(PKCS7_SIGNER_INFO* info) {
  const ASN1_TYPE* time = PKCS7_get_signed_attribute(info, NID_pkcs9_signingTime);
  if (time == nullptr || time->type != V_ASN1_UTCTIME) return {};
  BioPtr text = vor::openssl::NewMemoryBio();
  VOR_OPENSSL_CHECK(ASN1_TIME_print(text.get(), time->value.utctime) == 1, "ASN1_TIME_print");
  char line[512] = {0};
  const int length = BIO_gets(text.get(), line, sizeof line);
  return length > 0 ? std::string(line, static_cast<size_t>(length)) : std::string();
}

// Raises the failure of PKCS7_signatureVerify; a digest mismatch (content that is not the
// signed content) carries the classic code that S/MIME decoding recognises.
[[noreturn]] void RaiseSignatureFailure(int line) {
  const unsigned long code = ERR_peek_error();
  if (ERR_GET_LIB(code) == ERR_LIB_PKCS7 && ERR_GET_REASON(code) == PKCS7_R_DIGEST_FAILURE) {
    char text[1024];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    throw OpenSSLException("PKCS7_signatureVerify", VOR_SOURCE_FILE, line,
                           OpenSSLEngine::kDigestMismatchCode, text);
  }
  vor::openssl::RaiseError("PKCS7_signatureVerify", VOR_SOURCE_FILE, line);
}

// Decrypts `p7` with `key` for `certificate` into `output`. Raises "PKCS7_decrypt".
SecureBuffer Decrypt(PKCS7* p7, EVP_PKEY* key, X509* certificate) {
  BioPtr out = vor::openssl::NewMemoryBio();
  VOR_OPENSSL_CHECK(PKCS7_decrypt(p7, key, certificate, out.get(), PKCS7_BINARY) == 1,
                    "PKCS7_decrypt");
  return vor::openssl::DrainBio(out.get());
}

}  // namespace

void OpenSSLEngine::Decode(EngineRequest& request) {
  vor::openssl::Pkcs7Ptr p7 = vor::ParsePkcs7(request.input, libraryContext_);
  const int kind = OBJ_obj2nid(p7->type);
  // A message of another kind (plain data, digested, ...) carries nothing this library
  // vouches for: it is refused rather than answered with an empty success.
  VOR_CHECK("OpenSSLEngine::Decode", kind == NID_pkcs7_signed || kind == NID_pkcs7_enveloped,
            kVorWrongObjectType);
  VOR_CHECK("OpenSSLEngine::Decode", p7->d.ptr != nullptr, kVorNoContent);
  if (kind == NID_pkcs7_signed) {
    request.attributes->AddAttribute("Encoding", "Signed");
    VerifySigned(request, p7.get());
  } else {
    request.attributes->AddAttribute("Encoding", "Enveloped");
    DecryptEnveloped(request, p7.get());
  }
}

void OpenSSLEngine::VerifySigned(EngineRequest& request, PKCS7* p7) {
  static constexpr const char* kFunction = "OpenSSLEngine::Verify";
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
  // A signed message without any signer proves nothing.
  VOR_CHECK(kFunction, sk_PKCS7_SIGNER_INFO_num(infos) > 0, kVorNoSignerCertificate);

  BioPtr data;
  size_t expected = EmbeddedLength(p7);
  if (PKCS7_is_detached(p7)) {
    VOR_CHECK(kFunction, !request.content.empty(), kVorNoContent);
    data = vor::openssl::ReadBio(request.content);
    expected = request.content.size();
  }
  BioPtr chain(PKCS7_dataInit(p7, data.get()));
  VOR_OPENSSL_CHECK(chain != nullptr, "PKCS7_dataInit");
  (void)data.release();  // the end of the chain now
  SecureBuffer content = vor::ReadAll(chain.get(), expected);

  STACK_OF(X509)* carried = p7->d.sign->cert;
  CertificateChecks checks(*this, request);
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, i);
    PKCS7_ISSUER_AND_SERIAL* id = info->issuer_and_serial;
    X509* signer = carried != nullptr ? X509_find_by_issuer_and_serial(carried, id->issuer, id->serial)
                                      : nullptr;
    X509Ptr looked_up;
    if (signer == nullptr) {
      EngineRequest find(EngineRequest::DerivedFrom{request});
      find.issuerSerialKey = KeyOf(id);
      bool found = request.finder->FindCertificate(find);
      if (!found) {
        std::lock_guard<std::recursive_mutex> hold(tokenLock_);
        found = FindTokenCertificate(find.issuerSerialKey, find.certificate);
      }
      VOR_CHECK(kFunction, found, kVorNoSignerCertificate);
      looked_up.reset(
          vor::ParseCertificate(find.certificate.data(), find.certificate.size(), libraryContext_));
      signer = looked_up.get();
    }
    if (PKCS7_signatureVerify(chain.get(), p7, info, signer) <= 0) RaiseSignatureFailure(__LINE__);

    const std::string time = SigningTime(info);
    if (!time.empty()) request.attributes->AddAttribute("Signing Time", time.c_str());
    request.attributes->AddAttribute("Signature Verification Status", "OK");
    SecureBuffer signer_der = vor::CertificateDer(signer);
    checks.KeyUsage(signer_der);
    checks.Certificate(signer_der, true, true);
  }

  for (int i = 0; i < sk_X509_num(carried); ++i) {
    SecureBuffer der = vor::CertificateDer(sk_X509_value(carried, i));
    CertificateFields fields = DescribeCertificateWith(*this, der);
    SecureBuffer key = UserCertificateKey(fields);
    VorRef<VorUserCertificate> certificate =
        MakeVor<VorUserCertificate>(std::move(key), std::move(der), std::move(fields));
    request.certificates->Append(certificate.get());
  }
  request.output = std::move(content);
}

void OpenSSLEngine::DecryptEnveloped(EngineRequest& request, PKCS7* p7) {
  STACK_OF(PKCS7_RECIP_INFO)* recipients = p7->d.enveloped->recipientinfo;
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(recipients); ++i) {
    PKCS7_RECIP_INFO* recipient = sk_PKCS7_RECIP_INFO_value(recipients, i);
    EngineRequest find(EngineRequest::DerivedFrom{request});
    find.issuerSerialKey = KeyOf(recipient->issuer_and_serial);
    if (request.finder->FindSigner(find)) {
      EvpPkeyPtr key = OpenPrivateKey(find.privateKey, find.keyPassword);
      X509Ptr certificate(
          vor::ParseCertificate(find.certificate.data(), find.certificate.size(), libraryContext_));
      request.output = Decrypt(p7, key.get(), certificate.get());
      CertificateFields fields = DescribeCertificateWith(*this, find.certificate);
      SecureBuffer record_key = UserCertificateKey(fields);
      VorRef<VorUserCertificate> used = MakeVor<VorUserCertificate>(
          std::move(record_key), std::move(find.certificate), std::move(fields));
      request.certificates->Append(used.get());
      return;
    }
    std::lock_guard<std::recursive_mutex> hold(tokenLock_);
    SecureBuffer token_certificate;
    SecureBuffer token_id;
    EvpPkeyPtr token_key =
        FindTokenRecipient(find.issuerSerialKey, token_certificate, token_id);
    if (token_key != nullptr) {
      X509Ptr certificate(vor::ParseCertificate(token_certificate.data(), token_certificate.size(),
                                                libraryContext_));
      request.output = Decrypt(p7, token_key.get(), certificate.get());
      CertificateFields fields = DescribeCertificateWith(*this, token_certificate);
      SecureBuffer record_key = TokenCertificateKey(fields, token_id);
      VorRef<VorTokenCertificate> used = MakeVor<VorTokenCertificate>(
          std::move(record_key), std::move(token_certificate), std::move(fields), token_id);
      request.certificates->Append(used.get());
      return;
    }
  }
  VOR_FAIL("OpenSSLEngine::Decrypt", kVorNoPrivateKey);
}
