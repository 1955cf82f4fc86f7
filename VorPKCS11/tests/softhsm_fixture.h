// SoftHSM2 for token tests: a private configuration and token folder per test program, tokens
// made with softhsm2-util, and runners for the outside tools (pkcs11-tool, openssl).
//
// SoftHSM2 reads SOFTHSM2_CONF when it is initialised, and a module stays loaded for the life
// of the process, so the configuration is fixed once per test program: Start() must run before
// anything loads the module. Tokens are made up front (each test uses its own labels).
#ifndef VOR_PKCS11_TESTS_SOFTHSM_FIXTURE_H_
#define VOR_PKCS11_TESTS_SOFTHSM_FIXTURE_H_

#include <string>

namespace vortest {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kSoPin = "12345678";
inline constexpr const char* kUserPin = "1234";

class SoftHsm {
 public:
  // Makes `folder`/softhsm (configuration and token folder) and points SOFTHSM2_CONF at it.
  static void Start(const std::string& folder);
  // Initialises a new token with `label` (security officer PIN kSoPin, user PIN `pin`) through
  // softhsm2-util; returns its serial number text ("" on failure).
  static std::string InitToken(const std::string& label, const std::string& pin = kUserPin);
  // Deletes the token with `serial` through softhsm2-util (as if it were pulled out).
  static bool DeleteToken(const std::string& serial);
  // The folder of the configuration.
  static const std::string& Folder();
};

// Runs pkcs11-tool on the SoftHSM2 module with `arguments`; stdout and stderr in `out`.
int Pkcs11Tool(const std::string& arguments, std::string* out = nullptr);

}  // namespace vortest

#endif  // VOR_PKCS11_TESTS_SOFTHSM_FIXTURE_H_
