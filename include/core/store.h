// VorStore (type 9): a password-protected store file seen as an object.
//
// States: opened (the file is open, no password given) and connected (a password was
// accepted). Create leaves a store connected, open leaves it opened; Connect moves to
// connected, Disconnect back. The store keeps only the pass string of the password last
// given (29 bytes, wiped on disconnect and destruction); the store secret (key pass phrase)
// is unlocked from the "S" and "P" records whenever an operation needs it. While connected
// the store keeps the secret it last unlocked and the private keys signing opened, in memory
// only; both are found by the exact bytes they came from (pass string and records; key record
// and secret), so a record another process changed is read and unlocked afresh, and they are
// dropped on disconnect, password change, removal of a key record and destruction.
//
// Records (key = kind letter + identifier, data = bytes): "S" salt, "P" protected secret,
// "A" + name attributes ("Create On", "Last Connected", "Last Opened"), "D" + key default
// markers, and the content records of certificates, keys, CRLs, tokens, modules and
// directories.
//
// The attribute list is "File Name" (the path as given) followed by the "A" records in key
// order, loaded once when the store is opened or created.
//
// One store object is used by one thread at a time; its file operations are serialised by
// its DatabaseManager, and several stores (in one or several processes) may use one file.
#ifndef VOR_CORE_STORE_H_
#define VOR_CORE_STORE_H_

#include <memory>
#include <mutex>

#include "core/container.h"
#include "core/secure_buffer.h"

class DatabaseManager;
class PrivateKeyCache;

class VorStore : public VorContainer {
 public:
  // Names of the "A" records.
  static constexpr const char* kCreateOn = "Create On";
  static constexpr const char* kLastConnected = "Last Connected";
  static constexpr const char* kLastOpened = "Last Opened";

  // Opens the existing store file at `path` (30 when missing). Not connected.
  static VorRef<VorStore> Open(VorSession* session, const char* path);
  // Creates a store file at `path` (31 when anything exists there) protected by `password`
  // (the new-password rule applies). Connected. A store that cannot be completed is removed
  // again, so a failed create leaves nothing behind.
  static VorRef<VorStore> Create(VorSession* session, const char* path, const char* password);

  ~VorStore() override;

  // Accepts `password` when it unlocks the store secret (4 otherwise; 5 for a null password
  // or one longer than 1024 bytes) and stamps "Last Connected". A refused password leaves the
  // store as it was: connected or not, with the pass string it had.
  VorRefResult Connect(const char* password) override;
  VorRefResult Disconnect() override;
  int32_t IsConnected() override { return connected_ ? 1 : 0; }
  // Re-protects the store secret under `new_password`; needs connected (27), the new-password
  // rule and the right old password (4). Keys and salt stay as they are.
  VorRefResult ChangePassword(const char* old_password, const char* new_password) override;
  // Lets `component` register / unregister itself with this store; needs connected (27).
  VorRefResult Register(VorBase* component) override;
  VorRefResult Unregister(VorBase* component) override;
  // 1 when the store holds the default marker "D" + the component's key, else 0.
  int32_t IsDefault(VorBase* component) override;
  // Writes the object's record (GetKey, GetData) as it is; needs connected (27).
  VorRefResult Install(VorBase* object) override;
  // The store file's path, made absolute against the working folder of the open or create
  // (the attribute "File Name" keeps the path as given).
  SecureBuffer GetFile() override;

  // ---- Contents: certificates, CRLs and keys (defined in store_contents.cc). ----
  // Imports need connected (27). ImportP12 writes the user certificates ("C"), the CA
  // certificates ("R") and the encrypted keys ("K") the engine made; result: certificates.
  VorRefResult ImportP12(const unsigned char* data, int32_t length,
                         const char* password) override;
  // One DER certificate as root ("Is CA Cert" = "Yes") or user certificate.
  VorRefResult ImportCertificate(const unsigned char* data, int32_t length) override;
  // One DER CRL, replacing the CRL of the same issuer; result: CRLs.
  VorRefResult ImportCRL(const unsigned char* data, int32_t length) override;
  // Records a certificate living on the token `token_label` ("O" and "T" records); a CA
  // certificate fails with 39.
  VorRefResult ImportTokenCertificate(const char* token_label, const unsigned char* data,
                                      int32_t length) override;
  // A prepared certificate or CRL imports itself.
  VorRefResult Import(VorBase* object) override;
  // A PKCS#12 file of the certificate, its stored key (29 when none) and its chain.
  VorRefResult ExportP12(VorBase* certificate, const char* password) override;
  using VorBase::ExportCertificate;
  VorRefResult ExportCertificate(VorBase* certificate) override;
  // Removes the object's record with what hangs on it (key, token link, default marker);
  // 28 when the record is missing.
  VorRefResult Remove(VorBase* object) override;
  // Certificates (user, root, token; each group in key order) and CRLs; no connection
  // needed. `criteria` is the find filter.
  VorRefResult ListCertificates() override;
  VorRefResult FindCertificates(VorBase* criteria) override;
  VorRefResult ListCRLs() override;
  VorRefResult FindCRLs(VorBase* criteria) override;
  // Asks `other` (a certificate) whether this store or a token holds its private key.
  int32_t IsPrivateKeyAvailable(VorBase* other) override;

  // ---- Decoding and verification (defined in signing.cc); no connection needed, except to
  // open a stored key for an envelope. ----
  // The content of an opaque signature or an envelope; the result also holds the attributes
  // ("Encoding", "Signing Time", "Signature Verification Status"), the certificates and the
  // verification results of the signers. A signature that does not verify fails the call.
  VorRefResult DecodeOpaque(const unsigned char* data, int32_t length) override;
  // The same for a detached signature over `content` (14 when the content is empty).
  VorRefResult DecodeClear(const unsigned char* data, int32_t length,
                           const unsigned char* content, int32_t content_length) override;
  // The checks of a certificate (validity, chain, CRL unless it is a CA) or of a CRL (current,
  // issuer, the issuer's chain) as verification results; succeeds whatever they say.
  VorRefResult Verify(VorBase* object) override;
  // The look-ups the engine makes in this store's records.
  StoreFinder& Finder() override;

  // ---- Modules, directories and tokens (defined in modules.cc). ----
  // Adding needs connected (27); a module's library is loaded into the token engine (a
  // library that cannot be loaded is not reported). Results: modules / directories.
  VorRefResult AddModule(const char* module_name, const char* library_name) override;
  VorRefResult AddDirectory(const char* issuer, const char* url) override;
  // No connection needed; records in key order, filtered by `criteria`.
  VorRefResult ListModules() override;
  VorRefResult FindModules(VorBase* criteria) override;
  VorRefResult ListDirectories() override;
  VorRefResult FindDirectories(VorBase* criteria) override;
  // The tokens the token engine sees now, filtered by `criteria`.
  VorRefResult ListTokens() override;
  VorRefResult FindTokens(VorBase* criteria) override;

  // ---- For the code that works on the store's records. ----
  DatabaseManager& database() { return *database_; }
  bool connected() const { return connected_; }
  // Raises 27 ("STORE must be connected first") named `function` unless connected.
  void RequireConnected(const char* function) const;
  // The store secret (33-byte key pass phrase) unlocked with the kept pass string. Any failure
  // (a missing or damaged "S" or "P" record, a pass that does not unlock the secret, say after
  // another process changed the password) raises 4 ("Password is Incorrect") named
  // `function`, the operation that needed the secret.
  SecureBuffer UnlockKeyPassword(const char* function = "VorStore::UnlockKeyPassword");
  // The private keys signing has opened for this store (signing.cc hands them to the engine).
  PrivateKeyCache& openedKeys() { return *opened_keys_; }
  // Drops the kept secret and every opened key.
  void ForgetSecrets();
  // The data of the record `key` in one read of the file; false when there is none.
  bool ReadRecord(const SecureBuffer& key, SecureBuffer& data);
  // Writes the "A" record `name` with the current local time ("%b %d %H:%M:%S %Y").
  void StampAttribute(const char* name);
  // The pass string of a password (the engine's HashPassword).
  SecureBuffer HashPassword(const SecureBuffer& password);

 private:
  explicit VorStore(VorSession* session);

  void LoadAttributes();
  // The secret unlocked with `pass`; failures as UnlockKeyPassword.
  SecureBuffer UnlockWith(const SecureBuffer& pass, const char* function);
  // Keeps the absolute form of `path`, just opened or created, for GetFile.
  void RememberPath(const char* path);

  // The secret last unlocked and the pass string, "S" and "P" record bytes it came from;
  // empty when none is kept. Guarded by unlocked_lock_.
  struct UnlockedSecret {
    SecureBuffer pass;
    SecureBuffer salt;
    SecureBuffer sealed;
    SecureBuffer secret;
  };

  std::unique_ptr<DatabaseManager> database_;
  std::unique_ptr<PrivateKeyCache> opened_keys_;
  std::mutex unlocked_lock_;
  UnlockedSecret unlocked_;
  SecureBuffer absolute_path_;
  SecureBuffer pass_;
  bool no_file_ = true;
  bool connected_ = false;
};

#endif  // VOR_CORE_STORE_H_
