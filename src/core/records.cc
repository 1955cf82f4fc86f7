/*
 * Builds database record keys as a kind letter followed by the raw bytes of one or two parts,
 * joined without a separator; 'T' with a token id and an issuer-serial key gives "T" plus both
 * byte strings. Also copies a named attribute's value out of an attribute list.
 */
#include "core/records.h"

#include "core/list.h"

SecureBuffer RecordKey(char letter, const SecureBuffer& first, const SecureBuffer* second) {
  SecureBuffer key(&letter, 1);
  key.Append(first.data(), first.size());
  if (second != nullptr) key.Append(second->data(), second->size());
  return key;
}

SecureBuffer PrivateKeyRecordKey(const SecureBuffer& modulus) { return RecordKey('K', modulus); }

SecureBuffer TokenLinkKey(const SecureBuffer& token_id, const SecureBuffer& issuer_serial_key) {
  return RecordKey('T', token_id, &issuer_serial_key);
}

SecureBuffer DefaultMarkerKey(const SecureBuffer& record_key) { return RecordKey('D', record_key); }

int32_t CopyAttributeValue(const VorList& attributes, const char* name, char* buffer,
                           int32_t size) {
  // The name look-up is case-sensitive, and GetAttributeByName fails unless the list's element
  // type is attribute.
  const VorAttribute* attribute = attributes.GetAttributeByName(name, false);
  // Returns -1 when no attribute has that name, otherwise whatever CopyOut returns.
  return attribute != nullptr ? attribute->value().CopyOut(buffer, size) : -1;
}

VorKeyContainer::VorKeyContainer(const SecureBuffer& modulus, SecureBuffer encrypted_key)
    : VorComponent(kVorTypePrivateKey),
      key_(PrivateKeyRecordKey(modulus)),
      data_(std::move(encrypted_key)) {}
