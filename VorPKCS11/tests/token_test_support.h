// Helpers of the token tests that work through the C interface: a store with the SoftHSM2
// module registered, finding a token object by serial number or label, PEM files for the
// openssl tool, and counting store records by prefix.
#ifndef VOR_PKCS11_TESTS_TOKEN_TEST_SUPPORT_H_
#define VOR_PKCS11_TESTS_TOKEN_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "softhsm_fixture.h"
#include "store_test_support.h"

namespace vortest {

// A store test whose store names a module: the SoftHSM2 module ("softhsm") unless told
// otherwise.
class TokenStoreTest : public StoreTest {
 public:
  // The certificates of a result (or list), one owned handle each.
  static std::vector<Owned> Certificates(VorHandle result_or_list);

 protected:
  explicit TokenStoreTest(const char* module_name = "softhsm",
                          const std::string& library = kSoftHsmModule);
  // The token with "Serial Number" `serial` as the store lists it (null handle when absent).
  Owned Token(const std::string& serial);
  // Every token the store lists, as (serial, label).
  std::vector<std::pair<std::string, std::string>> TokenNames();
  // Writes `der` as a PEM certificate file named `name` in the scratch folder.
  std::string PemFile(const std::string& name, const Bytes& der);
  // A PEM file with the test root and the issuing CA, for `openssl smime -verify -CAfile`
  // (signatures made without a store carry only the signer's certificate).
  std::string TrustFile();
  // Keys of the store file's records that start with `prefix`.
  std::vector<std::string> RecordKeys(const std::string& prefix) const;

  std::string store_path_;
  Owned store_;
};

}  // namespace vortest

#endif  // VOR_PKCS11_TESTS_TOKEN_TEST_SUPPORT_H_
