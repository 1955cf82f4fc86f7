// The engine's description operations: the pure descriptions of describe.h, written into the
// request as attribute objects and key fields.
#include "core/list.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"

namespace {

// Attributes keep their description order, and names and values go by byte length, so encoded name
// bytes that are not text pass through unchanged.
void AppendAttributes(const std::vector<vor::DescribedAttribute>& described, VorList& out) {
  for (const vor::DescribedAttribute& attribute : described) {
    out.AddAttribute(attribute.name.data(), attribute.name.size(), attribute.value.data(),
                     attribute.value.size());
  }
}

// An empty string, such as the modulus of a key that is not RSA, leaves the field empty.
void Assign(SecureBuffer& field, const std::string& bytes) {
  field.Assign(bytes.data(), bytes.size());
}

// Leaves `der` holding only the object's own encoding, its first `length` bytes.
void Narrow(SecureBuffer& der, size_t length) {
  // For example, a 1,300-byte buffer whose certificate encoding takes 1,200 bytes keeps its first
  // 1,200; a length at or above the size leaves it as it is.
  if (length < der.size()) der = SecureBuffer(der.data(), length);
}

}  // namespace

void OpenSSLEngine::DescribeCertificate(EngineRequest& request) {
  // Goes through the engine's memo, so bytes described before are neither parsed nor described
  // again; the engine's own library context is used.
  vor::CertificateDescription description = parsed_.DescribeCertificate(
      request.certificate.data(), request.certificate.size(), libraryContext_);
  AppendAttributes(description.attributes, *request.attributes);
  Assign(request.modulus, description.modulus);
  Assign(request.issuerSerialKey, description.issuer_serial_key);
  Assign(request.subjectSerialKey, description.subject_serial_key);
  Assign(request.subjectName, description.subject_name);
  Assign(request.issuerName, description.issuer_name);
  request.keyEncipherment = description.key_encipherment;
  request.digitalSignature = description.digital_signature;
  // Trimming comes after every field is copied, so the caller gets back exactly the certificate's
  // encoding with any trailing bytes dropped.
  Narrow(request.certificate, description.der_length);
}

void OpenSSLEngine::DescribeCRL(EngineRequest& request) {
  // The CRL takes the same path as a certificate: a memoized description, the attributes appended,
  // then the input trimmed to the CRL's own encoding.
  vor::CrlDescription description =
      parsed_.DescribeCrl(request.crl.data(), request.crl.size(), libraryContext_);
  AppendAttributes(description.attributes, *request.attributes);
  Assign(request.issuerName, description.issuer_name);
  Narrow(request.crl, description.der_length);
}
