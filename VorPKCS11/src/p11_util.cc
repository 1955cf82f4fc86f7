// Return code texts, attribute reading, text fields, and the label and identifier of objects
// this layer creates.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "VorPKCS11/src/p11.h"

namespace {

struct CodeText {
  CK_RV code;
  const char* text;
};

// Searched in order; vendor-defined codes other than the base itself have no text.
constexpr CodeText kCodeTexts[] = {
    {0x0UL, "Function has completed successfully"},
    {0x1UL, "Function should be canceled"},
    {0x2UL, "Not enough memory on host for Operation"},
    {0x3UL, "Slot ID is invalid"},
    {0x5UL, "Unrecoverable error"},
    {0x6UL, "The requested function could not be performed"},
    {0x7UL, "Supplied arguments are invalid"},
    {0x8UL, "No new events available"},
    {0x9UL, "Native thread support required"},
    {0xAUL, "Locking not available"},
    {0x10UL, "Attribute is read-only"},
    {0x11UL, "Attribute is sensitive and cannot be revealed"},
    {0x12UL, "Attribute type is invalid"},
    {0x13UL, "Attribute value is invalid"},
    {0x20UL, "Data is invalid"},
    {0x21UL, "Invalid data length"},
    {0x30UL, "Device error"},
    {0x31UL, "Not enough memory on device"},
    {0x32UL, "Device has been removed"},
    {0x40UL, "Encrypted data is invalid"},
    {0x41UL, "Encrypted data length is out of range"},
    {0x50UL, "Function has been canceled"},
    {0x51UL, "No function is executing in parallel"},
    {0x54UL, "The requested function is not supported"},
    {0x60UL, "Key handle is invalid"},
    {0x62UL, "Key size is out of range"},
    {0x63UL, "Key type is inconsistent with mechanism"},
    {0x64UL, "Key supplied is not needed"},
    {0x65UL, "Key has been changed"},
    {0x66UL, "Key needed - none supplied"},
    {0x67UL, "The value of the key cannot be digested"},
    {0x68UL, "Function not permitted for this key"},
    {0x69UL, "Key cannot be wrapped"},
    {0x6AUL, "Key is not extractable"},
    {0x70UL, "Mechanism invalid"},
    {0x71UL, "Mechanism parameter is invalid"},
    {0x82UL, "Object handle is invalid"},
    {0x90UL, "Another operation is already active"},
    {0x91UL, "Operation has not been initialized"},
    {0xA0UL, "Pin is incorrect"},
    {0xA1UL, "New PIN cotains invalid characters"},
    {0xA2UL, "New PIN length is out of range"},
    {0xA3UL, "Pin has expired"},
    {0xA4UL, "Pin is locked"},
    {0xB0UL, "Session has been closed"},
    {0xB1UL, "Session limits have been reached"},
    {0xB3UL, "Session handle is invalid"},
    {0xB4UL, "Parallel execution is not supported"},
    {0xB5UL, "Session is read-only"},
    {0xB6UL, "An exclusive session already exists"},
    {0xB7UL, "A read-only session already exists"},
    {0xB8UL, "A read/write SO session already exists"},
    {0xC0UL, "Signature is invalid"},
    {0xC1UL, "Signature length is out of range"},
    {0xD0UL, "Template is incomplete"},
    {0xD1UL, "Template is inconsistent"},
    {0xE0UL, "Slot does not contain a token"},
    {0xE1UL, "The token was not recognized"},
    {0xE2UL, "Token is write-protected"},
    {0xF0UL, "Unwrapping key handle is invalid"},
    {0xF1UL, "Unwrapping key size is out of range"},
    {0xF2UL, "Unwrapping key is inconsistent with mechanism"},
    {0x100UL, "A user is already logged in"},
    {0x101UL, "A user is not logged in"},
    {0x102UL, "The user's PIN has not been initialized"},
    {0x103UL, "User type is invalid"},
    {0x104UL, "Another user is already logged in"},
    {0x105UL, "Too many users logged in"},
    {0x110UL, "Wrapped key is invalid"},
    {0x112UL, "Wrapped key length is out of range"},
    {0x113UL, "Wrapping key handle is invalid"},
    {0x114UL, "Wrapping key size is invalid"},
    {0x115UL, "Wrapping key type is inconsistent with mechanism"},
    {0x120UL, "Random number generator does not accept seeding"},
    {0x121UL, "The token does not have a random number generator"},
    {0x150UL, "Buffer too small"},
    {0x160UL, "The saved operations state is invalid and cannot be restored"},
    {0x170UL, "The requested information is sensitive and cannot be revealed"},
    {0x180UL, "The operations state cannot be saved"},
    {0x190UL, "Cryptoki is not yet initialized"},
    {0x191UL, "Cryptoki is already initialized"},
    {0x1A0UL, "Mutex object is bad"},
    {0x1A1UL, "Mutex is not locked"},
    {0x1A2UL, "Engine Failure"},
    {0x79999995UL, "Couldn't Find an Encryption Key or Cert On The Token"},
    {0x79999996UL, "Couldn't Find a Signing Key or Cert On The Token"},
    {0x79999997UL, "Library has no PKCS#11 Function List"},
    {0x79999998UL, "Dynamic Library Could Not Be Loaded"},
    {0x79999999UL, "PKCS#11 Library Is Already Loaded"},
    {0x80000000UL, "A Vendor specific error occurred"},
};

}  // namespace

const char* P11_errorText(CK_RV code) {
  for (const CodeText& row : kCodeTexts) {
    if (row.code == code) return row.text;
  }
  return "Unknown Error Code";
}

// Reads one attribute in two calls. The first call passes a null buffer so the module reports only
// the length. The string is then sized to that length and the second call fills it. For example, a
// 256-byte modulus gives 256 zero bytes that the second call overwrites. If either call returns an
// error, that code is passed back unchanged, and after the first call the old content of value may
// already be gone.
CK_RV P11_readAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value) {
  // A null pValue with length 0 asks the module for the value's size only.
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  CK_RV rv = functions->C_GetAttributeValue(session, object, &attribute, 1);
  if (rv != CKR_OK) return rv;
  // An all-bits-set length means the value cannot be read. It becomes an error here, so no string
  // of that size is ever allocated.
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_TYPE_INVALID;
  // A zero-length attribute leaves an empty string, and the second call is still made with that
  // empty buffer.
  value->assign(attribute.ulValueLen, '\0');
  attribute.pValue = value->data();
  rv = functions->C_GetAttributeValue(session, object, &attribute, 1);
  if (rv != CKR_OK) return rv;
  // The second call may report fewer bytes than the first, so the string is cut to what was
  // actually written.
  value->resize(attribute.ulValueLen);
  return CKR_OK;
}

// Strips trailing blanks and NULs from a fixed-width text field. Leading and inner spaces are
// kept. For example, "fake" followed by 28 spaces in a 32-byte field gives "fake". A field of only
// blanks gives an empty string.
std::string P11_trimmed(const unsigned char* field, size_t size) {
  while (size > 0 && (field[size - 1] == ' ' || field[size - 1] == '\0')) --size;
  return std::string(reinterpret_cast<const char*>(field), size);
}

// Returns the raw 20-byte SHA-1 of the modulus bytes, not hex. An imported key and certificate
// that share a modulus therefore share this identifier. A null context uses OpenSSL's default
// library context. If the digest fails, the result is an empty string, so callers must check for
// that.
std::string P11_objectId(const std::string& modulus, OSSL_LIB_CTX* context) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  size_t length = 0;
  if (EVP_Q_digest(context, "SHA1", nullptr, modulus.data(), modulus.size(), digest, &length) !=
      1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Picks the label text in this order: the certificate's first e-mail address, then the first
// commonName in its subject, then issuerSerialKey. Any text from the first "@" onward is cut off,
// unless the "@" is the first character. The suffix is then added. For example, "erika@…" with
// digitalSignature gives "erika-SIGN", while "@issuer7" gives "@issuer7-ENCRYPT".
std::string P11_objectLabel(X509* certificate, const std::string& issuerSerialKey,
                            bool digitalSignature) {
  std::string text;
  // X509_get1_email returns a newly allocated stack. The next lines free it whether or not an
  // address was taken from it.
  STACK_OF(OPENSSL_STRING)* emails = X509_get1_email(certificate);
  if (emails != nullptr && sk_OPENSSL_STRING_num(emails) > 0) {
    text = sk_OPENSSL_STRING_value(emails, 0);
  }
  X509_email_free(emails);
  if (text.empty()) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Searching from -1 starts at the first entry, so the first commonName wins when there are
    // several.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
      const ASN1_STRING* cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
      // The length comes from the ASN.1 string, so the stored bytes are copied as they are and are
      // not cut at an embedded NUL.
      text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)),
                  static_cast<size_t>(ASN1_STRING_length(cn)));
    }
  }
  // If issuerSerialKey is empty too, the label is only the suffix.
  if (text.empty()) text = issuerSerialKey;
  const size_t at = text.find('@');
  if (at != std::string::npos && at > 0) text.resize(at);
  text += digitalSignature ? "-SIGN" : "-ENCRYPT";
  return text;
}
