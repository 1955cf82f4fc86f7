// Helpers of the signing, decoding and verification tests: a store with a test PKI in it,
// and readers for the messages, attributes and verification results the calls return.
#ifndef VOR_CORE_TESTS_SIGNING_TEST_SUPPORT_H_
#define VOR_CORE_TESTS_SIGNING_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "store_test_support.h"
#include "vor/vor.h"

namespace signtest {

using vortest::Bytes;
using vortest::TestCert;

std::string Str(const Bytes& bytes);
Bytes BytesOf(const std::string& text);

// One verification result as the C interface shows it.
struct Check {
  std::string name;
  bool ok = false;
  int code = -1;
  std::string text;
  std::string value;  // display subject / issuer
  bool operator==(const Check&) const = default;
};
std::vector<Check> ChecksOf(VorHandle results_list);
// "name=OK" / "name=<text>" lines, for readable comparisons.
std::vector<std::string> Lines(const std::vector<Check>& checks);

// What a signing, enveloping or decoding call returned.
struct Answer {
  Outcome outcome;
  std::string data;                                            // the result's data
  std::vector<std::pair<std::string, std::string>> attributes;  // successful results only
  std::vector<std::string> certificates;                       // DER of each certificate
  std::vector<Check> checks;
};
// Reads and releases a result.
Answer Take(VorHandle result);

// A connected store and helpers to fill it.
class SigningTest : public StoreTest {
 protected:
  static constexpr const char* kPassword = "store-pass";
  SigningTest();

  VorHandle store() const { return store_.get(); }
  // Imports a PKCS#12 of `cert` with its key (and `extras`) and returns the user certificate.
  Owned ImportKeyed(const TestCert& cert, const std::vector<const TestCert*>& extras = {});
  Outcome ImportCertificate(const TestCert& cert);
  Outcome ImportCrl(const Bytes& crl);
  // A certificate object outside any store.
  Owned Prepared(const TestCert& cert);
  Owned Prepared(const Bytes& der);

  Answer SignOpaque(VorHandle signers, const std::string& data);
  Answer SignClear(VorHandle signers, const std::string& data);
  Answer Envelope(VorHandle recipients, const std::string& data);
  Answer DecodeOpaque(const std::string& message);
  Answer DecodeClear(const std::string& message, const std::string& content);
  Answer Verify(VorHandle object);

  // Every record of the store file but the "A" attribute stamps (times of opening and
  // connecting), key and data, in key order.
  std::vector<std::pair<std::string, std::string>> ContentRecords() const;

  std::string path_;
  Owned store_;
};

// A CRL of `issuer` that is current for decades.
Bytes CurrentCrl(const TestCert& issuer, const std::vector<vortest::RevokedEntry>& revoked = {});

}  // namespace signtest

#endif  // VOR_CORE_TESTS_SIGNING_TEST_SUPPORT_H_
