// Stored records that are not certificates or CRLs.
//
// VorKeyContainer (type 18): a private key encrypted as PKCS#8 under the store's key pass
// phrase, filed as "K" + the RSA modulus of its certificate. Made only by the engine's
// PKCS#12 import and written by the store; never handed to a caller.
#ifndef VOR_CORE_RECORDS_H_
#define VOR_CORE_RECORDS_H_

#include <cstdint>

#include "core/component.h"
#include "core/secure_buffer.h"

// A record key: the kind letter followed by the parts, run together.
SecureBuffer RecordKey(char letter, const SecureBuffer& first,
                       const SecureBuffer* second = nullptr);
// "K" + modulus, "T" + token identifier + issuer-serial key, "D" + the marked record's key.
SecureBuffer PrivateKeyRecordKey(const SecureBuffer& modulus);
SecureBuffer TokenLinkKey(const SecureBuffer& token_id, const SecureBuffer& issuer_serial_key);
SecureBuffer DefaultMarkerKey(const SecureBuffer& record_key);

class VorList;
// Copies the value of the first attribute named `name` of `attributes` under the copy rule
// (SecureBuffer::CopyOut); -1 when there is no such attribute.
int32_t CopyAttributeValue(const VorList& attributes, const char* name, char* buffer, int32_t size);

class VorKeyContainer final : public VorComponent {
 public:
  VorKeyContainer(const SecureBuffer& modulus, SecureBuffer encrypted_key);

  const SecureBuffer& record_key() const { return key_; }
  const SecureBuffer& encrypted_key() const { return data_; }

  SecureBuffer GetKey() override { return key_.Clone(); }
  SecureBuffer GetData() override { return data_.Clone(); }

 private:
  SecureBuffer key_;
  SecureBuffer data_;
};

#endif  // VOR_CORE_RECORDS_H_
