// The CRL object (type 17): a DER CRL with the engine's description as its attributes. Its
// record key is "L" + the issuer's one-line name (one CRL per issuer in a store).
//
// Immutable after construction; construction describes the DER through the engine and raises
// what the description raises (OpenSSLException "d2i_X509_CRL_bio" for bytes that are not a
// CRL).
#ifndef VOR_CORE_CRL_H_
#define VOR_CORE_CRL_H_

#include <cstdint>

#include "core/component.h"
#include "core/secure_buffer.h"

class SecurityEngine;

class VorCrl final : public VorComponent {
 public:
  // Describes the CRL at the start of `der` with `engine`. The object keeps an owned copy of
  // the CRL's own encoding only: bytes after it (and a borrowed `der`) are not kept.
  static VorRef<VorCrl> Make(SecurityEngine& engine, SecureBuffer der);

  const SecureBuffer& der() const { return der_; }
  const SecureBuffer& record_key() const { return key_; }
  const SecureBuffer& issuer_name() const { return issuer_name_; }

  // Name: the "Issuer" attribute value. Value: the DER bytes.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetValueLength() override;

  SecureBuffer GetKey() override { return key_.Clone(); }
  SecureBuffer GetData() override { return der_.Clone(); }
  SecureBuffer GetIssuerName() override { return issuer_name_.Clone(); }
  // Verification by a store given as the argument: the store verifies this CRL.
  VorRefResult Verify(VorBase* store) override;

 private:
  VorCrl(SecureBuffer der, SecureBuffer issuer_name, VorList* description);

  SecureBuffer key_;
  SecureBuffer der_;
  SecureBuffer issuer_name_;
};

#endif  // VOR_CORE_CRL_H_
