// Hardware tokens and what a store remembers about them.
//
//   type 10  VorToken      a token found live through the token engine; a container with a PIN
//                          instead of a password. Not stored.
//   type 11  VorModule     a PKCS#11 library a store names, record "M" + module name (data: the
//                          library name). Attributes "Module Name", "Library Name".
//   type 26  VorDirectory  an issuer and its URL, record "X" + issuer (data: the URL).
//                          Attributes "Issuer", "URL". Kept and listed only; nothing is fetched.
//
// A token is named to the engine by its serial number text (its identifier). Every token
// operation fills one engine request with that identifier and its arguments and lets the
// token engine do the work; the physical token may be gone meanwhile, which the engine reports
// as "Unable to find Token" (17). Modules and directories are immutable after construction.
// One token object is used by one thread at a time (the engine serialises the token calls).
#ifndef VOR_CORE_TOKEN_H_
#define VOR_CORE_TOKEN_H_

#include <cstdint>

#include "core/component.h"
#include "core/container.h"
#include "core/secure_buffer.h"

class VorStore;

class VorToken final : public VorContainer {
 public:
  // `token_id` is the serial number text; the token engine fills the attributes.
  VorToken(VorSession* session, SecureBuffer token_id);

  const SecureBuffer& token_id() const { return token_id_; }

  // "Serial Number" attribute value (-1 without one).
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  SecureBuffer GetSerialNumber() override { return token_id_.Clone(); }

  // Log in with the user PIN, log out, logged-in test, PIN change, initialisation (security
  // officer PIN, new user PIN or empty, label).
  VorRefResult Connect(const char* pin) override;
  VorRefResult Disconnect() override;
  int32_t IsConnected() override;
  VorRefResult ChangePassword(const char* old_pin, const char* new_pin) override;
  VorRefResult InitializeToken(const char* so_pin, const char* user_pin,
                               const char* label) override;

  // Puts a PKCS#12 file's key and certificate on the token (needs a login); result: the token
  // certificates made.
  VorRefResult ImportP12(const unsigned char* data, int32_t length, const char* password) override;
  // Puts one (non-CA) certificate on the token; result: certificates.
  VorRefResult ImportCertificate(const unsigned char* data, int32_t length) override;
  // Certificates on the token (only the public ones when not logged in).
  VorRefResult ListCertificates() override;
  VorRefResult FindCertificates(VorBase* criteria) override;
  // Removes a certificate and the keys of its modulus from the token (needs a login).
  VorRefResult Remove(VorBase* certificate) override;
  using VorBase::ExportCertificate;
  VorRefResult ExportCertificate(VorBase* certificate) override;
  // Asks `other` (a certificate) whether this token holds its private key.
  int32_t IsPrivateKeyAvailable(VorBase* other) override;
  // Signing (the list forms) is the container's: the signer signs with this token's key.

  // Copies the token's certificates into the store `container` ("O" and "T" records, each
  // committed); result: the token certificates written.
  VorRefResult RegisterComponent(VorBase* container) override;
  // Removes this token's "T" links and the "O" records they point to; empty success.
  VorRefResult UnregisterComponent(VorBase* container) override;

 private:
  // The certificates the engine lists for this token.
  VorRef<VorList> EngineCertificates();

  SecureBuffer token_id_;
};

// A stored (name, value) record: the object's key is its record letter followed by the name,
// its data the value; its attributes are the name and the value under their two attribute
// names, and GetName / GetValue answer them.
class VorNamedRecord : public VorComponent {
 public:
  const SecureBuffer& name() const { return name_; }
  const SecureBuffer& value() const { return value_; }

  int32_t GetName(char* buffer, int32_t size) override { return name_.CopyOut(buffer, size); }
  int32_t GetNameLength() override { return name_.CopyOut(nullptr, 0); }
  int32_t GetValue(char* buffer, int32_t size) override { return value_.CopyOut(buffer, size); }
  int32_t GetValueLength() override { return value_.CopyOut(nullptr, 0); }
  SecureBuffer GetKey() override;
  SecureBuffer GetData() override { return value_.Clone(); }

 protected:
  // `name` and `value` null raise 1 named `function`.
  VorNamedRecord(int32_t type, char letter, const char* name_attribute, const char* value_attribute,
                 const char* function, const char* name, const char* value);
  VorNamedRecord(int32_t type, char letter, const char* name_attribute, const char* value_attribute,
                 const SecureBuffer& name, const SecureBuffer& value);

 private:
  char letter_;
  SecureBuffer name_;
  SecureBuffer value_;
};

// Module: "Module Name" and "Library Name"; record "M" + module name.
class VorModule final : public VorNamedRecord {
 public:
  VorModule(const char* module_name, const char* library_name);
  VorModule(const SecureBuffer& module_name, const SecureBuffer& library_name);
};

// Directory: "Issuer" and "URL"; record "X" + issuer.
class VorDirectory final : public VorNamedRecord {
 public:
  VorDirectory(const char* issuer, const char* url);
  VorDirectory(const SecureBuffer& issuer, const SecureBuffer& url);
};

// Registers the library of every "M" record of `store` with the token engine (on open). A
// library that cannot be loaded is not reported.
void LoadStoreModules(VorStore& store);
// `VorImport` of a module or directory: adds it to `store` as AddModule / AddDirectory would.
// Null for any other object.
VorRefResult ImportStoreEntry(VorStore& store, VorBase* object);

#endif  // VOR_CORE_TOKEN_H_
