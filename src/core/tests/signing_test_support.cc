/*
 * Turns C-interface result handles into plain structs and backs the SigningTest fixture. Take
 * reads one result's outcome, data, attributes, certificates and nested checks, then releases the
 * handle. The fixture creates a password-protected store file when it is constructed. Each of its
 * import, sign, envelope, decode and verify wrappers ends in Take or Consume, so no test holds a
 * raw result. ContentRecords reopens that same file read-only through SQLite to show what the
 * calls actually stored.
 */
#include "signing_test_support.h"

#include <sqlite3.h>

namespace signtest {

// Both conversions copy byte for byte with no character-set change, so embedded NUL and 8-bit
// bytes survive the round trip.
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

// Ptr and Len adapt a std::string to the pointer-plus-int-length form the Vor calls take; Len
// narrows the size to int.
const unsigned char* Ptr(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
int Len(const std::string& text) { return static_cast<int>(text.size()); }

}  // namespace

// Each element is held as Owned only long enough to copy its fields, so it is released before the
// next index is read; ok is true only when VorIsCallSuccessful returns exactly 1.
std::vector<Check> ChecksOf(VorHandle results_list) {
  std::vector<Check> checks;
  for (int i = 0; i < VorSize(results_list); ++i) {
    Owned result(VorGetAt(results_list, i));
    Check check;
    check.name = NameOf(result.get());
    check.ok = VorIsCallSuccessful(result.get()) == 1;
    check.code = VorGetMessageCode(result.get());
    check.text = Read(result.get()).text;
    check.value = ValueOf(result.get());
    checks.push_back(check);
  }
  return checks;
}

std::vector<std::string> Lines(const std::vector<Check>& checks) {
  std::vector<std::string> lines;
  for (const Check& check : checks) lines.push_back(check.name + "=" + check.text);
  return lines;
}

Answer Take(VorHandle result) {
  // Owning the handle first releases it on every return path, including the early return for a
  // failed outcome.
  Owned owned(result);
  Answer answer;
  answer.outcome = Read(result);
  // On failure only outcome is filled; data, attributes, certificates and checks stay empty.
  if (!answer.outcome.ok) return answer;
  answer.data = ValueOf(result);
  // Each sub-list is tested for null, since a result need not carry attributes, certificates or
  // nested results.
  Owned attributes(VorGetAttributes(result));
  if (attributes.get() != nullptr) answer.attributes = AttributePairs(attributes.get());
  Owned certificates(VorGetCertificates(result));
  // The null test sits in the loop condition, so a result without a certificate list simply yields
  // no certificates.
  for (int i = 0; certificates.get() != nullptr && i < VorSize(certificates.get()); ++i) {
    Owned certificate(VorGetAt(certificates.get(), i));
    answer.certificates.push_back(ValueOf(certificate.get()));
  }
  Owned results(VorGetResults(result));
  if (results.get() != nullptr) answer.checks = ChecksOf(results.get());
  return answer;
}

SigningTest::SigningTest() {
  // path_ is kept because ContentRecords later opens this same file directly.
  path_ = PathOf("signing.vst");
  store_ = CreateStore(path_, kPassword);
}

Owned SigningTest::ImportKeyed(const TestCert& cert, const std::vector<const TestCert*>& extras) {
  // The same literal password both builds and imports the container, so the import can decrypt it.
  const Bytes file = vortest::MakeP12(cert.key, &cert, extras, "p12-pass");
  Owned result(VorImportP12(store(), file.data(), static_cast<int>(file.size()), "p12-pass"));
  const Outcome outcome = Read(result.get());
  // The failure is non-fatal, so the test goes on and the handle taken from index 0 below may come
  // from a failed result.
  EXPECT_TRUE(outcome.ok) << outcome.text << " " << outcome.function;
  Owned list(VorGetCertificates(result.get()));
  return Owned(VorGetAt(list.get(), 0));
}

Outcome SigningTest::ImportCertificate(const TestCert& cert) {
  return Consume(VorImportCertificate(store(), cert.der.data(), static_cast<int>(cert.der.size())));
}

Outcome SigningTest::ImportCrl(const Bytes& crl) {
  return Consume(VorImportCRL(store(), crl.data(), static_cast<int>(crl.size())));
}

Owned SigningTest::Prepared(const TestCert& cert) { return Prepared(cert.der); }

Owned SigningTest::Prepared(const Bytes& der) {
  // The call goes to the session rather than the store; success is only EXPECTed, and the handle
  // at index 0 of the returned list is handed back.
  Owned result(VorPrepareCertificate(session(), der.data(), static_cast<int>(der.size())));
  EXPECT_EQ(VorIsCallSuccessful(result.get()), 1);
  Owned list(VorGetCertificates(result.get()));
  return Owned(VorGetAt(list.get(), 0));
}

Answer SigningTest::SignOpaque(VorHandle signers, const std::string& data) {
  return Take(VorSignOpaque(store(), signers, Ptr(data), Len(data)));
}

Answer SigningTest::SignClear(VorHandle signers, const std::string& data) {
  return Take(VorSignClear(store(), signers, Ptr(data), Len(data)));
}

Answer SigningTest::Envelope(VorHandle recipients, const std::string& data) {
  return Take(VorEnvelope(session(), recipients, Ptr(data), Len(data)));
}

Answer SigningTest::DecodeOpaque(const std::string& message) {
  return Take(VorDecodeOpaque(store(), Ptr(message), Len(message)));
}

Answer SigningTest::DecodeClear(const std::string& message, const std::string& content) {
  return Take(VorDecodeClear(store(), Ptr(message), Len(message), Ptr(content), Len(content)));
}

Answer SigningTest::Verify(VorHandle object) { return Take(VorVerify(store(), object)); }

std::vector<std::pair<std::string, std::string>> SigningTest::ContentRecords() const {
  std::vector<std::pair<std::string, std::string>> records;
  sqlite3* db = nullptr;
  // If the open fails, no rows are read and the list comes back empty; sqlite3_close still runs,
  // since a failed open can leave a handle to close.
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    // A failed prepare leaves select null, which the loop condition treats as no rows.
    sqlite3_prepare_v2(db, "SELECT key, data FROM records ORDER BY key", -1, &select, nullptr);
    while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
      // The length is checked before the first byte is read, so a row with an empty key is kept,
      // not skipped.
      if (sqlite3_column_bytes(select, 0) > 0 &&
          static_cast<const char*>(sqlite3_column_blob(select, 0))[0] == 'A') {
        continue;
      }
      // Key and data are read as blobs with explicit lengths, so binary content and embedded NULs
      // are kept whole.
      records.emplace_back(
          std::string(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(select, 0))),
          std::string(static_cast<const char*>(sqlite3_column_blob(select, 1)),
                      static_cast<size_t>(sqlite3_column_bytes(select, 1))));
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return records;
}

Bytes CurrentCrl(const TestCert& issuer, const std::vector<vortest::RevokedEntry>& revoked) {
  // The two time strings are fixed, so every CRL built for the same issuer and entries carries the
  // same validity window.
  return vortest::MakeCrl(issuer, revoked, "20240101000000Z", "20990101000000Z");
}

}  // namespace signtest
