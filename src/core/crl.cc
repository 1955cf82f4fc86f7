/*
 * Builds CRL components from DER. The engine describes the CRL, the encoding is trimmed to the
 * CRL's own bytes, and the description attributes are copied over. The name comes from the Issuer
 * attribute, and the record key is the kind letter L followed by the issuer name. The value is the
 * DER itself.
 */
#include "core/crl.h"

#include "core/list.h"
#include "core/records.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

VorRef<VorCrl> VorCrl::Make(SecurityEngine& engine, SecureBuffer der) {
  EngineRequest request;
  request.crl = SecureBuffer::Borrow(der.data(), der.size());
  engine.DescribeCRL(request);
  // The description narrowed request.crl to the CRL's own encoding.
  if (request.crl.size() < der.size()) {
    der = std::move(request.crl);
  } else if (!der.owned()) {
    der = der.Clone();
  }
  return VorRef<VorCrl>(
      new VorCrl(std::move(der), std::move(request.issuerName), request.attributes.get()));
}

VorCrl::VorCrl(SecureBuffer der, SecureBuffer issuer_name, VorList* description)
    : VorComponent(kVorTypeCrl), der_(std::move(der)), issuer_name_(std::move(issuer_name)) {
  key_ = RecordKey('L', issuer_name_);
  // Copies the description attributes in their own order. description must be non-null here.
  for (const VorRef<VorBase>& attribute : *description) attributes()->Append(attribute.get());
}

int32_t VorCrl::GetName(char* buffer, int32_t size) {
  return CopyAttributeValue(*attributes(), "Issuer", buffer, size);
}

int32_t VorCrl::GetNameLength() { return CopyAttributeValue(*attributes(), "Issuer", nullptr, 0); }

int32_t VorCrl::GetValue(char* buffer, int32_t size) { return der_.CopyOut(buffer, size); }

int32_t VorCrl::GetValueLength() { return der_.CopyOut(nullptr, 0); }
