// The PKCS#11 layer: plain functions that load cryptoki modules at run time, keep the list of
// tokens present, log in, search, create and destroy objects, and present a token's RSA
// private key to OpenSSL as an EVP_PKEY whose private operations run on the token.
//
// Every function returns a PKCS#11 return value (CK_RV, 0 is success) or one of the layer's own
// codes below, except P11T_isLoggedIn (a truth value) and P11_errorText (a text). 7
// (CKR_ARGUMENTS_BAD) stands for a missing argument or an empty text where one is required.
//
// Threads: the module list is process-wide and guarded by its own mutex. A token list, its
// entries' sessions and the object lists made from them are not locked: the engine that owns
// the token list serialises every call on it (its token lock). Modules are initialised with
// CKF_OS_LOCKING_OK, so single key operations may also be made from several threads.
//
// Structures are exchanged with the modules in the platform's native PKCS#11 layout (the
// pkcs11.h of p11-kit).
#ifndef VOR_PKCS11_SRC_P11_H_
#define VOR_PKCS11_SRC_P11_H_

#include <openssl/types.h>
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The layer's own return codes.
inline constexpr CK_RV kP11AlreadyLoaded = 0x79999999UL;   // "PKCS#11 Library Is Already Loaded"
inline constexpr CK_RV kP11CannotLoad = 0x79999998UL;      // "Dynamic Library Could Not Be Loaded"
inline constexpr CK_RV kP11NoFunctionList = 0x79999997UL;  // "Library has no PKCS#11 Function List"
inline constexpr CK_RV kP11EngineFailure = 0x1A2UL;        // "Engine Failure"

// ---- Modules (p11_module.cc) ----

// The module name of a path: its file part (after the last "\", else the last "/"),
// lower-cased, cut at the first ".dll", else at the first ".so", else at the first ".dylib".
std::string P11M_moduleName(const std::string& path);

// Loads the module at `path` into the process's module list: 7 for an empty path,
// kP11AlreadyLoaded when a module of the same name is loaded, kP11CannotLoad,
// kP11NoFunctionList, or the failure of C_GetFunctionList / C_Initialize (after which the
// library is unloaded again). A loaded module stays loaded for the life of the process.
CK_RV P11M_load(const char* path);

// The function lists of the loaded modules, newest first.
std::vector<CK_FUNCTION_LIST_PTR> P11M_functionLists();

// ---- Tokens (p11_token.cc) ----

struct TokenEntry {
  CK_FUNCTION_LIST_PTR functions = nullptr;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;  // 0 when none is open
  bool stale = false;
};

// The tokens present, in the order they were first seen. Owned by one engine; closing the
// list (destruction) closes every entry's session (no C_Logout, no C_Finalize).
class TokenList {
 public:
  TokenList() = default;
  ~TokenList();
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  std::vector<std::unique_ptr<TokenEntry>>& entries() { return entries_; }

 private:
  std::vector<std::unique_ptr<TokenEntry>> entries_;
};

// What a token says about itself. Texts have trailing blanks and NULs removed; counts are as
// the token reports them (all bits set: "unavailable"); versions are major + minor/100.
struct TokenFacts {
  CK_SLOT_ID slot = 0;
  std::string label;
  std::string manufacturer;
  std::string model;
  std::string serial;
  bool hardwareSlot = false;
  bool removable = false;
  bool writeProtected = false;
  bool loginRequired = false;
  bool userPinInitialized = false;
  bool protectedAuthenticationPath = false;
  uint32_t maxSessions = 0;
  uint32_t sessions = 0;
  uint32_t maxPinLength = 0;
  uint32_t minPinLength = 0;
  uint32_t totalPublicMemory = 0;
  uint32_t freePublicMemory = 0;
  uint32_t totalPrivateMemory = 0;
  uint32_t freePrivateMemory = 0;
  double hardwareVersion = 0;
  double firmwareVersion = 0;
};

// Brings `list` up to date with the tokens of every loaded module. A failed slot listing
// stops the refresh with its code and removes nothing.
CK_RV P11T_refresh(TokenList& list);
// Reads the facts of a token (C_GetSlotInfo, C_GetTokenInfo).
CK_RV P11T_info(const TokenEntry& token, TokenFacts* facts);
// True when the token's session is open and its state is CKS_RW_USER_FUNCTIONS.
bool P11T_isLoggedIn(const TokenEntry& token);
// Opens the token's own session when it has none (serial, read-write).
CK_RV P11T_openSession(TokenEntry& token);
// Logs the user in. Empty PIN: 7; already logged in: 0 without asking the module;
// CKR_USER_ALREADY_LOGGED_IN counts as success.
CK_RV P11T_login(TokenEntry& token, const char* pin);
CK_RV P11T_logout(TokenEntry& token);
// Logs in with the old PIN, then C_SetPIN.
CK_RV P11T_changePIN(TokenEntry& token, const char* oldPin, const char* newPin);
// Initialises the token with `soPin` and `label` (padded or cut to 32 characters) and, when
// `userPin` is not empty, sets the user PIN. Every session of the slot is closed before and
// after; the entry has no session afterwards.
CK_RV P11T_init(TokenEntry& token, const char* soPin, const char* userPin, const char* label);

// ---- Objects (p11_object.cc) ----

enum class TokenObjectKind {
  kX509Certificate,
  kRsaPrivateKey,
  kRsaPublicKey,
  kDsaPrivateKey,
  kDsaPublicKey,
  kData,
  kOther
};

// One object kept by a search: an X.509 certificate (parsed) or an RSA private key (as an
// EVP_PKEY whose private operations run on the token). Owns what it holds.
struct TokenObject {
  TokenObject() = default;
  ~TokenObject();
  TokenObject(const TokenObject&) = delete;
  TokenObject& operator=(const TokenObject&) = delete;

  CK_FUNCTION_LIST_PTR functions = nullptr;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  TokenObjectKind kind = TokenObjectKind::kOther;
  std::string modulus;  // big-endian, no leading zeros; empty when unknown
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
};
using TokenObjectList = std::vector<std::unique_ptr<TokenObject>>;

// Searches every object of the token the session can see (only public ones when not logged
// in, which writes a warning to standard error) and keeps certificates and RSA private keys,
// in the reverse of the module's order. A failed search frees what it made and returns the
// code with `out` empty.
CK_RV P11O_getList(TokenEntry& token, TokenObjectList* out);
// The RSA private key of `modulus`, found by a search that lets the token match class, key
// type and modulus (one object read instead of every object); `out` stays empty when the token
// reports none. Callers that must also find keys whose stored modulus is encoded differently
// fall back to P11O_getList.
CK_RV P11O_findKey(TokenEntry& token, const std::string& modulus,
                   std::unique_ptr<TokenObject>* out);
// Creates the RSA private key `key` (19 attributes) and then its certificate, both under
// `label` and the identifier of the modulus. A key that is not RSA gives 0x67.
CK_RV P11O_importKey(TokenEntry& token, EVP_PKEY* key, X509* certificate, const std::string& label,
                     bool sensitive, OSSL_LIB_CTX* context);
// Creates the certificate object (9 attributes). A certificate without an RSA key gives 7.
CK_RV P11O_importCert(TokenEntry& token, X509* certificate, const std::string& label,
                      OSSL_LIB_CTX* context);
// Destroys the object and, when that works, every RSA public key of the same modulus.
CK_RV P11O_destroy(const TokenObject& object);

// ---- Token keys (p11_evpkey.cc) ----

// An RSA key with modulus `n` and exponent `e` (big-endian bytes) whose private encrypt and
// decrypt run as C_Sign / C_Decrypt (CKM_RSA_PKCS) with object `key` on `slot`. Null when the
// key cannot be made. The caller owns the key (EVP_PKEY_free).
EVP_PKEY* P11K_makeKey(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_SESSION_HANDLE session,
                       CK_OBJECT_HANDLE key, const std::string& n, const std::string& e);

// ---- Utilities (p11_util.cc) ----

// The text of a return code; "Unknown Error Code" for a code without one.
const char* P11_errorText(CK_RV code);
// Reads one attribute value (two C_GetAttributeValue calls, the first for the length).
CK_RV P11_readAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value);
// A PKCS#11 text field with trailing blanks and NULs removed.
std::string P11_trimmed(const unsigned char* field, size_t size);
// CKA_ID of a key and its certificate: SHA-1 of the modulus bytes (20 bytes), fetched from
// `context`; empty when the digest cannot be made.
std::string P11_objectId(const std::string& modulus, OSSL_LIB_CTX* context);
// Label of imported objects: the first e-mail address, else the first CN of the subject, else
// `issuerSerialKey`; only the part before "@" when an "@" follows the first character; then
// "-SIGN" when `digitalSignature`, else "-ENCRYPT".
std::string P11_objectLabel(X509* certificate, const std::string& issuerSerialKey,
                            bool digitalSignature);

#endif  // VOR_PKCS11_SRC_P11_H_
