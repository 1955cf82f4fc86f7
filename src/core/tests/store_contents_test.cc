// Store contents through the C interface on real store files: imports and the records they
// write (keys and data), exports, removal with what hangs on it, listing and finding, private
// key availability, default markers, preparation, and the failure codes of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "store_test_support.h"
#include "vor/vor.h"

namespace {

using vortest::Bytes;
using vortest::CertBuilder;
using vortest::Fixtures;
using vortest::TestCert;

constexpr const char* kStorePassword = "store-pass";

std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string OneLine(X509_NAME* name) {
  char text[2048];
  X509_NAME_oneline(name, text, sizeof text);
  return text;
}

std::string SerialBytes(const TestCert& cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.cert.get());
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                     static_cast<size_t>(ASN1_STRING_length(serial)));
}

// Record keys computed independently of the library.
std::string UserKey(const TestCert& c) {
  return "C" + OneLine(X509_get_issuer_name(c.cert.get())) + SerialBytes(c);
}
std::string RootKey(const TestCert& c) {
  return "R" + OneLine(X509_get_subject_name(c.cert.get())) + SerialBytes(c);
}
std::string KeyRecord(const TestCert& c) { return "K" + Str(vortest::RsaModulus(c.key)); }
std::string CrlKey(const TestCert& issuer) {
  return "L" + OneLine(X509_get_subject_name(issuer.cert.get()));
}

// Every record key of a store file, in key order.
std::vector<std::string> RecordKeys(const std::string& path) {
  std::vector<std::string> keys;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM records ORDER BY key", -1, &select, nullptr);
    while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
      keys.emplace_back(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return keys;
}

// Keys of the content records (everything but "S", "P" and "A").
std::vector<std::string> ContentKeys(const std::string& path) {
  std::vector<std::string> keys;
  for (const std::string& key : RecordKeys(path)) {
    if (key[0] != 'S' && key[0] != 'P' && key[0] != 'A') keys.push_back(key);
  }
  return keys;
}

// The objects of a list handle, each with its own caller handle.
std::vector<Owned> Elements(VorHandle list) {
  std::vector<Owned> elements;
  for (int i = 0; i < VorSize(list); ++i) elements.emplace_back(VorGetAt(list, i));
  return elements;
}

std::string AttributeOf(VorHandle object, const std::string& name) {
  Owned result(VorListAttributes(object));
  Owned list(VorGetAttributes(result.get()));
  for (const auto& [n, v] : AttributePairs(list.get())) {
    if (n == name) return v;
  }
  return "<none>";
}

class StoreContentsTest : public StoreTest {
 protected:
  StoreContentsTest() {
    path_ = PathOf("contents.vst");
    store_ = CreateStore(path_, kStorePassword);
  }

  static const Fixtures& F() { return Fixtures::Get(); }

  // A result's certificates list (held by the returned handle) and the result's outcome.
  Outcome Call(VorHandle result, Owned* list = nullptr, bool crls = false) {
    Owned owned(result);
    Outcome outcome = Read(result);
    if (list != nullptr) *list = Owned(crls ? VorGetCRLs(result) : VorGetCertificates(result));
    return outcome;
  }

  Outcome ImportP12(const Bytes& file, const char* password, Owned* list = nullptr) {
    return Call(VorImportP12(store(), file.data(), static_cast<int>(file.size()), password), list);
  }
  Outcome ImportCertificate(const TestCert& cert, Owned* list = nullptr) {
    return Call(VorImportCertificate(store(), cert.der.data(), static_cast<int>(cert.der.size())),
                list);
  }
  Outcome ImportCrl(const Bytes& crl) {
    return Call(VorImportCRL(store(), crl.data(), static_cast<int>(crl.size())));
  }
  // Imports the user's PKCS#12 file (user, intermediate, root) and returns the user object.
  Owned ImportUser() {
    Owned list;
    EXPECT_TRUE(ImportP12(vortest::MakeP12(F().user.key, &F().user, {&F().intermediate, &F().root},
                                           "p12-pass"),
                          "p12-pass", &list)
                    .ok);
    return Owned(VorGetAt(list.get(), 0));
  }
  // A certificate object made by the session outside any store.
  Owned Prepared(const TestCert& cert) {
    Owned list;
    EXPECT_TRUE(
        Call(VorPrepareCertificate(session(), cert.der.data(), static_cast<int>(cert.der.size())),
             &list)
            .ok);
    return Owned(VorGetAt(list.get(), 0));
  }
  Owned Unconnected() {
    Owned store = OpenStore(path_);
    EXPECT_EQ(VorIsConnected(store.get()), 0);
    return store;
  }

  VorHandle store() const { return store_.get(); }
  std::string path_;
  Owned store_;
};

TEST_F(StoreContentsTest, ImportP12WritesCertificatesRootsAndKey) {
  Owned list;
  Outcome outcome = ImportP12(
      vortest::MakeP12(F().user.key, &F().user, {&F().intermediate, &F().root}, "p12-pass"),
      "p12-pass", &list);
  ASSERT_TRUE(outcome.ok) << outcome.text << " " << outcome.function;

  std::vector<Owned> certificates = Elements(list.get());
  ASSERT_EQ(certificates.size(), 3u);
  EXPECT_EQ(ValueOf(certificates[0].get()), Str(F().user.der));
  EXPECT_EQ(ValueOf(certificates[1].get()), Str(F().intermediate.der));
  EXPECT_EQ(ValueOf(certificates[2].get()), Str(F().root.der));
  EXPECT_EQ(NameOf(certificates[0].get()),
            "emailAddress=erika@praxis.example, CN=Dr. Erika Muster, OU=Abrechnung, "
            "O=Praxis Muster, C=DE");
  for (const Owned& c : certificates) EXPECT_EQ(AttributeOf(c.get(), "Location"), "Store");

  EXPECT_THAT(ContentKeys(path_),
              testing::UnorderedElementsAre(UserKey(F().user), RootKey(F().intermediate),
                                            RootKey(F().root), KeyRecord(F().user)));
  EXPECT_EQ(RawRecord(path_, UserKey(F().user)), Str(F().user.der));
  EXPECT_EQ(RawRecord(path_, RootKey(F().root)), Str(F().root.der));
  EXPECT_EQ(RawRecord(path_, RootKey(F().intermediate)), Str(F().intermediate.der));
  // The key is stored encrypted: not the plain PKCS#8 of the key.
  std::string stored_key = RawRecord(path_, KeyRecord(F().user));
  PKCS8_PRIV_KEY_INFO* plain = EVP_PKEY2PKCS8(F().user.key);
  unsigned char* plain_der = nullptr;
  int plain_length = i2d_PKCS8_PRIV_KEY_INFO(plain, &plain_der);
  EXPECT_EQ(stored_key.find(std::string(reinterpret_cast<char*>(plain_der), plain_length)),
            std::string::npos);
  OPENSSL_free(plain_der);
  PKCS8_PRIV_KEY_INFO_free(plain);
}

TEST_F(StoreContentsTest, FailedImportsWriteNothing) {
  Bytes good = vortest::MakeP12(F().user.key, &F().user, {&F().root}, "p12-pass");
  Outcome wrong = ImportP12(good, "not-the-pass");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.function, "d2i_PKCS12_bio");
  Outcome non_ca = ImportP12(
      vortest::MakeP12(F().user.key, &F().user, {&F().root, &F().non_ca_extra}, "p12-pass"),
      "p12-pass");
  EXPECT_EQ(non_ca.code, 6);
  Bytes garbage = {1, 2, 3};
  EXPECT_FALSE(ImportCertificate(TestCert{nullptr, nullptr, garbage}).ok);
  EXPECT_FALSE(ImportCrl(garbage).ok);
  EXPECT_THAT(ContentKeys(path_), testing::IsEmpty());
}

TEST_F(StoreContentsTest, WritingOperationsNeedAConnectedStore) {
  Owned user = ImportUser();
  Owned opened = Unconnected();
  const Bytes p12 = vortest::MakeP12(F().user.key, &F().user, {}, "p12-pass");
  const Bytes& der = F().signer.der;
  const Bytes& crl = F().crl_empty;
  struct Case {
    const char* function;
    VorHandle result;
  } cases[] = {
      {"VorStore::ImportP12",
       VorImportP12(opened.get(), p12.data(), static_cast<int>(p12.size()), "p12-pass")},
      {"VorStore::ImportCertificate",
       VorImportCertificate(opened.get(), der.data(), static_cast<int>(der.size()))},
      {"VorStore::ImportCRL", VorImportCRL(opened.get(), crl.data(), static_cast<int>(crl.size()))},
      {"VorStore::ExportP12", VorExportP12(opened.get(), user.get(), "export-pass")},
      {"VorStore::Remove", VorRemove(opened.get(), user.get())},
      {"VorStore::Register", VorRegister(opened.get(), user.get())},
  };
  for (const Case& c : cases) {
    Outcome outcome = Consume(c.result);
    EXPECT_EQ(outcome.code, 27) << c.function;
    EXPECT_EQ(outcome.function, c.function);
    EXPECT_EQ(outcome.text, "STORE must be connected first");
  }
  // Listing needs no connection.
  Owned list;
  EXPECT_TRUE(Call(VorListCertificates(opened.get()), &list).ok);
  EXPECT_EQ(VorSize(list.get()), 3);
}

TEST_F(StoreContentsTest, ImportCertificateFilesUserAndRootOnce) {
  Owned list;
  ASSERT_TRUE(ImportCertificate(F().signer, &list).ok);
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  Owned root_list;
  ASSERT_TRUE(ImportCertificate(F().root, &root_list).ok);
  Owned root(VorGetAt(root_list.get(), 0));
  EXPECT_EQ(AttributeOf(root.get(), "Location"), "Store");
  EXPECT_EQ(AttributeOf(root.get(), "Is CA Cert"), "Yes");
  EXPECT_THAT(ContentKeys(path_),
              testing::UnorderedElementsAre(UserKey(F().signer), RootKey(F().root)));
}

TEST_F(StoreContentsTest, LaterCrlOfTheSameIssuerReplacesTheOlder) {
  Bytes newer = vortest::MakeCrl(F().root, {{"4002", "20240220000000Z"}}, "20240215000000Z",
                                 "20240315000000Z");
  ASSERT_TRUE(ImportCrl(F().crl_empty).ok);
  ASSERT_TRUE(ImportCrl(newer).ok);
  ASSERT_TRUE(ImportCrl(F().crl_revoked).ok);
  EXPECT_THAT(ContentKeys(path_),
              testing::UnorderedElementsAre(CrlKey(F().root), CrlKey(F().intermediate)));
  EXPECT_EQ(RawRecord(path_, CrlKey(F().root)), Str(newer));

  Owned crls;
  ASSERT_TRUE(Call(VorListCRLs(store()), &crls, true).ok);
  std::vector<Owned> items = Elements(crls.get());
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::string> names = {NameOf(items[0].get()), NameOf(items[1].get())};
  EXPECT_THAT(names, testing::UnorderedElementsAre("CN=Test Root CA, O=Vor Test, C=DE",
                                                   "CN=Test Issuing CA, O=Vor Test, C=DE"));
}

TEST_F(StoreContentsTest, ExportP12Failures) {
  // A 3-byte password is refused before any key is read, even for a certificate without key.
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  Owned signer = Prepared(F().signer);
  EXPECT_EQ(Consume(VorExportP12(store(), signer.get(), "abc")).code, 5);
  EXPECT_EQ(Consume(VorExportP12(store(), signer.get(), nullptr)).code, 1);
  Outcome no_key = Consume(VorExportP12(store(), signer.get(), "export-pass"));
  EXPECT_EQ(no_key.code, 29);
  EXPECT_EQ(no_key.text, "No matching Private Key for Certificate");
  Owned attribute(VorNewAttribute("a", "b"));
  EXPECT_EQ(Consume(VorExportP12(store(), attribute.get(), "export-pass")).code, 8);

  // The key is stored but the issuer is not: broken chain.
  Owned list;
  ASSERT_TRUE(
      ImportP12(vortest::MakeP12(F().user.key, &F().user, {}, "p12-pass"), "p12-pass", &list).ok);
  Owned user(VorGetAt(list.get(), 0));
  Outcome broken = Consume(VorExportP12(store(), user.get(), "export-pass"));
  EXPECT_EQ(broken.code, 15);
  EXPECT_EQ(broken.function, "OpenSSLEngine::EncodeP12");
}

// The outside tool reads what the store exports, and the store imports what the tool makes.
TEST_F(StoreContentsTest, ExportedFileReadByTheOpensslTool) {
  Owned user = ImportUser();
  Owned result(VorExportP12(store(), user.get(), "export-pass"));
  ASSERT_TRUE(Read(result.get()).ok) << Read(result.get()).text;
  const std::string file = PathOf("exported.p12");
  const std::string exported = ValueOf(result.get());
  vortest::WriteFile(file, Bytes(exported.begin(), exported.end()));
  std::string text;
  ASSERT_EQ(
      vortest::RunCommand(
          "openssl pkcs12 -in " + file + " -passin pass:export-pass -nodes 2>/dev/null", &text),
      0);
  EXPECT_THAT(text, testing::HasSubstr("CN = Dr. Erika Muster"));
  EXPECT_THAT(text, testing::HasSubstr("subject=C = DE, O = Vor Test, CN = Test Issuing CA"));
  EXPECT_THAT(text, testing::HasSubstr("subject=C = DE, O = Vor Test, CN = Test Root CA"));
  EXPECT_THAT(text, testing::HasSubstr("-----BEGIN PRIVATE KEY-----"));

  // A second store imports the exported file.
  Owned other = CreateStore(PathOf("second.vst"), kStorePassword);
  Bytes bytes = vortest::ReadFile(file);
  Owned list;
  Outcome imported =
      Call(VorImportP12(other.get(), bytes.data(), static_cast<int>(bytes.size()), "export-pass"),
           &list);
  ASSERT_TRUE(imported.ok) << imported.text;
  EXPECT_EQ(VorSize(list.get()), 3);
}

TEST_F(StoreContentsTest, FileMadeByTheOpensslToolImports) {
  const std::string key_file = PathOf("tool.key"), cert_file = PathOf("tool.pem");
  BIO* out = BIO_new_file(key_file.c_str(), "wb");
  PEM_write_bio_PrivateKey(out, F().signer.key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
  out = BIO_new_file(cert_file.c_str(), "wb");
  PEM_write_bio_X509(out, F().signer.cert.get());
  PEM_write_bio_X509(out, F().root.cert.get());
  BIO_free(out);
  const std::string p12 = PathOf("tool.p12");
  ASSERT_EQ(vortest::RunCommand("openssl pkcs12 -export -in " + cert_file + " -inkey " + key_file +
                                " -passout pass:tool-pass -out " + p12),
            0);
  Bytes bytes = vortest::ReadFile(p12);
  Owned list;
  Outcome outcome = ImportP12(bytes, "tool-pass", &list);
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_THAT(
      ContentKeys(path_),
      testing::UnorderedElementsAre(UserKey(F().signer), RootKey(F().root), KeyRecord(F().signer)));
  Owned signer(VorGetAt(list.get(), 0));
  EXPECT_EQ(VorIsPrivateKeyAvailable(store(), signer.get()), 1);
}

TEST_F(StoreContentsTest, RemoveTakesKeyAndMarkerWithTheCertificate) {
  Owned user = ImportUser();
  EXPECT_TRUE(Consume(VorRegister(store(), user.get())).ok);
  ASSERT_EQ(VorIsDefault(store(), user.get()), 1);
  EXPECT_TRUE(Consume(VorRemove(store(), user.get())).ok);
  EXPECT_THAT(ContentKeys(path_),
              testing::UnorderedElementsAre(RootKey(F().intermediate), RootKey(F().root)));
  EXPECT_EQ(VorIsDefault(store(), user.get()), 0);
  Outcome again = Consume(VorRemove(store(), user.get()));
  EXPECT_EQ(again.code, 28);
  EXPECT_EQ(again.text, "Not Found");
}

// A renewed certificate keeps the key of the one it replaces: removing the old certificate
// must not take the key the new one still needs.
TEST_F(StoreContentsTest, RemovingAnOldCertificateKeepsAKeyStillInUse) {
  static const TestCert renewed = CertBuilder("user")
                                      .Subject({{"C", "DE"}, {"CN", "Dr. Erika Muster"}})
                                      .Serial(0x5001)
                                      .IssuedBy(Fixtures::Get().intermediate)
                                      .Extension("keyUsage", "digitalSignature,keyEncipherment")
                                      .Build();
  Owned user = ImportUser();
  ASSERT_TRUE(ImportCertificate(renewed).ok);
  ASSERT_TRUE(Consume(VorRemove(store(), user.get())).ok);
  EXPECT_NE(RawRecord(path_, KeyRecord(F().user)), "");
  Owned list;
  ASSERT_TRUE(Call(VorListCertificates(store()), &list).ok);
  Owned remaining(VorGetAt(list.get(), 0));
  EXPECT_EQ(ValueOf(remaining.get()), Str(renewed.der));
  EXPECT_EQ(VorIsPrivateKeyAvailable(store(), remaining.get()), 1);
  ASSERT_TRUE(Consume(VorRemove(store(), remaining.get())).ok);
  EXPECT_EQ(RawRecord(path_, KeyRecord(F().user)), "");
}

TEST_F(StoreContentsTest, RemoveOfRootsCrlsAndUnstoredObjects) {
  Owned list;
  ASSERT_TRUE(ImportCertificate(F().root, &list).ok);
  Owned root(VorGetAt(list.get(), 0));
  ASSERT_TRUE(ImportCrl(F().crl_empty).ok);
  Owned crls;
  ASSERT_TRUE(Call(VorListCRLs(store()), &crls, true).ok);
  Owned crl(VorGetAt(crls.get(), 0));
  EXPECT_TRUE(Consume(VorRemove(store(), root.get())).ok);
  EXPECT_TRUE(Consume(VorRemove(store(), crl.get())).ok);
  EXPECT_THAT(ContentKeys(path_), testing::IsEmpty());
  Owned unstored = Prepared(F().signer);
  EXPECT_EQ(Consume(VorRemove(store(), unstored.get())).code, 28);
}

TEST_F(StoreContentsTest, ListAndFindInGroupOrder) {
  ASSERT_TRUE(ImportCertificate(F().root).ok);
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  ASSERT_TRUE(ImportCertificate(F().encrypter).ok);
  Owned all;
  ASSERT_TRUE(Call(VorListCertificates(store()), &all).ok);
  std::vector<std::string> values;
  for (const Owned& c : Elements(all.get())) values.push_back(ValueOf(c.get()));
  // Users first (in key order: the two share issuer, serials 4001 < 4002), then roots.
  EXPECT_THAT(values,
              testing::ElementsAre(Str(F().signer.der), Str(F().encrypter.der), Str(F().root.der)));

  struct FindCase {
    const char* name;
    const char* value;
    std::vector<std::string> expected;
  } cases[] = {
      {"Subject", "*Only*", {Str(F().signer.der), Str(F().encrypter.der)}},
      {"Subject", "*Encryption*", {Str(F().encrypter.der)}},
      {"Is CA Cert", "Yes", {Str(F().root.der)}},
      {"Subject", "*", {}},
      {"Location", "Store", {Str(F().signer.der), Str(F().encrypter.der), Str(F().root.der)}},
  };
  for (const FindCase& c : cases) {
    Owned criteria(VorNewList());
    Owned attribute(VorNewAttribute(c.name, c.value));
    VorAdd(criteria.get(), attribute.get());
    Owned found;
    ASSERT_TRUE(Call(VorFindCertificates(store(), criteria.get()), &found).ok);
    std::vector<std::string> got;
    for (const Owned& o : Elements(found.get())) got.push_back(ValueOf(o.get()));
    EXPECT_EQ(got, c.expected) << c.name << "=" << c.value;
  }
  Owned attribute(VorNewAttribute("Subject", "*Only*"));
  EXPECT_EQ(Consume(VorFindCertificates(store(), attribute.get())).code, 8);
  Owned crls;
  Owned criteria(VorNewList());
  Owned issuer(VorNewAttribute("Issuer", "*Issuing*"));
  VorAdd(criteria.get(), issuer.get());
  ASSERT_TRUE(ImportCrl(F().crl_empty).ok);
  ASSERT_TRUE(ImportCrl(F().crl_revoked).ok);
  ASSERT_TRUE(Call(VorFindCRLs(store(), criteria.get()), &crls, true).ok);
  ASSERT_EQ(VorSize(crls.get()), 1);
  Owned only(VorGetAt(crls.get(), 0));
  EXPECT_EQ(ValueOf(only.get()), Str(F().crl_revoked));
}

TEST_F(StoreContentsTest, PrivateKeyAvailability) {
  Owned user = ImportUser();
  Owned list;
  ASSERT_TRUE(Call(VorListCertificates(store()), &list).ok);
  std::vector<Owned> certificates = Elements(list.get());
  EXPECT_EQ(VorIsPrivateKeyAvailable(store(), certificates[0].get()), 1);
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificates[0].get(), store()), 1);
  EXPECT_EQ(VorIsPrivateKeyAvailable(store(), certificates[1].get()), -1);  // a root
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  Owned signer_list;
  ASSERT_TRUE(Call(VorListCertificates(store()), &signer_list).ok);
  // Users in key order: the intermediate's user before the root's.
  Owned signer(VorGetAt(signer_list.get(), 1));
  ASSERT_TRUE(ValueOf(signer.get()) == Str(F().signer.der));
  EXPECT_EQ(VorIsPrivateKeyAvailable(store(), signer.get()), 0);
  Owned attribute(VorNewAttribute("a", "b"));
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificates[0].get(), attribute.get()), -1);
  // Unconnected: the key record is not read; the token side has no key.
  Owned opened = Unconnected();
  EXPECT_EQ(VorIsPrivateKeyAvailable(opened.get(), user.get()), 0);
}

TEST_F(StoreContentsTest, DefaultMarkerRegisteredOnceAndUnregistered) {
  Owned user = ImportUser();
  EXPECT_TRUE(Consume(VorRegister(store(), user.get())).ok);
  EXPECT_TRUE(Consume(VorRegister(store(), user.get())).ok);
  const std::string marker = "D" + UserKey(F().user);
  EXPECT_EQ(RawRecord(path_, marker), UserKey(F().user));
  EXPECT_EQ(VorIsDefault(store(), user.get()), 1);
  EXPECT_TRUE(Consume(VorUnregister(store(), user.get())).ok);
  EXPECT_EQ(VorIsDefault(store(), user.get()), 0);
  EXPECT_EQ(Consume(VorUnregister(store(), user.get())).code, 28);
}

TEST_F(StoreContentsTest, PreparedObjectsImportThemselves) {
  Owned root = Prepared(F().root);
  EXPECT_EQ(AttributeOf(root.get(), "Location"), "<none>");
  Owned crl_list;
  ASSERT_TRUE(Call(VorPrepareCRL(session(), F().crl_revoked.data(),
                                 static_cast<int>(F().crl_revoked.size())),
                   &crl_list, true)
                  .ok);
  Owned crl(VorGetAt(crl_list.get(), 0));
  EXPECT_EQ(NameOf(crl.get()), "CN=Test Issuing CA, O=Vor Test, C=DE");
  EXPECT_THAT(ContentKeys(path_), testing::IsEmpty());
  EXPECT_TRUE(Consume(VorImport(store(), root.get())).ok);
  EXPECT_TRUE(Consume(VorImport(store(), crl.get())).ok);
  EXPECT_THAT(ContentKeys(path_),
              testing::UnorderedElementsAre(RootKey(F().root), CrlKey(F().intermediate)));
  Owned exported(VorExportCertificate(session(), root.get()));
  EXPECT_EQ(ValueOf(exported.get()), Str(F().root.der));
  EXPECT_EQ(Consume(VorPrepareCertificate(session(), F().crl_empty.data(),
                                          static_cast<int>(F().crl_empty.size())))
                .function,
            "d2i_X509_bio");
  EXPECT_EQ(Consume(VorPrepareCertificate(session(), nullptr, 5)).code, 1);
}

// Bytes after a certificate's or CRL's DER are not part of the object: only the object's own
// encoding is stored, listed and exported, whatever followed it in the input (or, in stores
// written by older versions, in the record).
TEST_F(StoreContentsTest, TrailingBytesAreNeitherStoredNorExported) {
  std::string noise(4096, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131 + 7) % 251);
  const struct {
    const char* label;
    std::string tail;
  } tails[] = {
      {"one zero byte", std::string(1, '\0')},
      {"line feed", "\n"},
      {"4 KB of noise", noise},
      {"another certificate", Str(F().root.der)},
      {"1 MB of zeros", std::string(1 << 20, '\0')},
  };
  const std::string der = Str(F().signer.der);
  const std::string crl = Str(F().crl_revoked);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  for (const auto& t : tails) {
    SCOPED_TRACE(t.label);
    const std::string cert_input = der + t.tail;
    Owned list;
    ASSERT_TRUE(Call(VorImportCertificate(store(), bytes(cert_input),
                                          static_cast<int>(cert_input.size())),
                     &list)
                    .ok);
    Owned imported(VorGetAt(list.get(), 0));
    EXPECT_EQ(ValueOf(imported.get()), der);
    EXPECT_EQ(RawRecord(path_, UserKey(F().signer)), der);
    Owned exported(VorExportCertificate(store(), imported.get()));
    EXPECT_EQ(ValueOf(exported.get()), der);

    Owned prepared_list;
    ASSERT_TRUE(Call(VorPrepareCertificate(session(), bytes(cert_input),
                                           static_cast<int>(cert_input.size())),
                     &prepared_list)
                    .ok);
    Owned prepared(VorGetAt(prepared_list.get(), 0));
    EXPECT_EQ(ValueOf(prepared.get()), der);

    const std::string crl_input = crl + t.tail;
    Owned crls;
    ASSERT_TRUE(
        Call(VorImportCRL(store(), bytes(crl_input), static_cast<int>(crl_input.size())), &crls,
             true)
            .ok);
    Owned crl_object(VorGetAt(crls.get(), 0));
    EXPECT_EQ(ValueOf(crl_object.get()), crl);
    EXPECT_EQ(RawRecord(path_, CrlKey(F().intermediate)), crl);
    Owned prepared_crls;
    ASSERT_TRUE(Call(VorPrepareCRL(session(), bytes(crl_input), static_cast<int>(crl_input.size())),
                     &prepared_crls, true)
                    .ok);
    Owned prepared_crl(VorGetAt(prepared_crls.get(), 0));
    EXPECT_EQ(ValueOf(prepared_crl.get()), crl);
  }

  // A record that already carries bytes after the certificate lists and exports without them.
  WriteRawRecord(path_, UserKey(F().signer), der + noise);
  WriteRawRecord(path_, CrlKey(F().intermediate), crl + noise);
  Owned all;
  ASSERT_TRUE(Call(VorListCertificates(store()), &all).ok);
  ASSERT_EQ(VorSize(all.get()), 1);
  Owned listed(VorGetAt(all.get(), 0));
  EXPECT_EQ(ValueOf(listed.get()), der);
  Owned exported(VorExportCertificate(session(), listed.get()));
  EXPECT_EQ(ValueOf(exported.get()), der);
  // It is still the store's certificate: it can be made the default.
  EXPECT_TRUE(Consume(VorRegister(store(), listed.get())).ok);
  Owned all_crls;
  ASSERT_TRUE(Call(VorListCRLs(store()), &all_crls, true).ok);
  Owned listed_crl(VorGetAt(all_crls.get(), 0));
  EXPECT_EQ(ValueOf(listed_crl.get()), crl);
}

TEST_F(StoreContentsTest, RegisterRefusesACertificateTheStoreDoesNotHold) {
  Owned user = ImportUser();
  Owned other = CreateStore(PathOf("other.vst"), kStorePassword);
  const std::string marker = "D" + UserKey(F().user);
  // Another store that never held it.
  const Outcome elsewhere = Consume(VorRegister(other.get(), user.get()));
  EXPECT_EQ(elsewhere.code, 28);
  EXPECT_EQ(elsewhere.text, "Not Found");
  EXPECT_EQ(elsewhere.function, "VorUserCertificate::RegisterComponent");
  EXPECT_EQ(RawRecord(PathOf("other.vst"), marker), "");
  EXPECT_EQ(VorIsDefault(other.get(), user.get()), 0);

  // Another certificate filed under the same issuer and serial.
  WriteRawRecord(PathOf("other.vst"), UserKey(F().user), Str(F().signer.der));
  EXPECT_EQ(Consume(VorRegister(other.get(), user.get())).code, 28);
  EXPECT_EQ(RawRecord(PathOf("other.vst"), marker), "");

  // Its own store, once it has been removed there.
  ASSERT_TRUE(Consume(VorRemove(store(), user.get())).ok);
  EXPECT_EQ(Consume(VorRegister(store(), user.get())).code, 28);
  EXPECT_EQ(RawRecord(path_, marker), "");
  EXPECT_EQ(VorIsDefault(store(), user.get()), 0);
}

TEST_F(StoreContentsTest, EmptyInputIsNoContent) {
  const unsigned char byte = 0x30;
  const Bytes p12 = vortest::MakeP12(F().user.key, &F().user, {}, "p12-pass");
  for (const unsigned char* data : {&byte, static_cast<const unsigned char*>(nullptr)}) {
    SCOPED_TRACE(data == nullptr ? "null data" : "data");
    const struct {
      const char* function;
      VorHandle result;
    } cases[] = {
        {"VorStore::ImportCertificate", VorImportCertificate(store(), data, 0)},
        {"VorStore::ImportCRL", VorImportCRL(store(), data, 0)},
        {"VorStore::ImportP12", VorImportP12(store(), data, 0, "p12-pass")},
        {"VorSession::PrepareCertificate", VorPrepareCertificate(session(), data, 0)},
        {"VorSession::PrepareCRL", VorPrepareCRL(session(), data, 0)},
        {"VorDecodeOpaque", VorDecodeOpaque(store(), data, 0)},
        {"VorDecodeClear", VorDecodeClear(store(), data, 0, &byte, 1)},
    };
    for (const auto& c : cases) {
      const Outcome outcome = Consume(c.result);
      EXPECT_FALSE(outcome.ok) << c.function;
      EXPECT_EQ(outcome.code, 14) << c.function;
      EXPECT_EQ(outcome.text, "No Content supplied or in message") << c.function;
      EXPECT_EQ(outcome.function, c.function);
    }
  }
  EXPECT_THAT(ContentKeys(path_), testing::IsEmpty());
}

// One record that cannot be read does not hide the others: the listing holds the sound ones
// and names the damaged record in a "Damaged Record" attribute of the result.
TEST_F(StoreContentsTest, ADamagedRecordIsReportedAndTheRestListed) {
  ASSERT_TRUE(ImportCertificate(F().root).ok);
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  ASSERT_TRUE(ImportCrl(F().crl_revoked).ok);
  const std::string broken_certificate = std::string("C/CN=Broken\x01\x02", 13);
  const std::string broken_crl = "L/CN=Broken";
  WriteRawRecord(path_, broken_certificate, "not a certificate");
  WriteRawRecord(path_, broken_crl, std::string(F().crl_empty.begin(), F().crl_empty.begin() + 20));

  auto damaged_of = [](VorHandle result) {
    std::vector<std::pair<std::string, std::string>> pairs;
    Owned attributes(VorGetAttributes(result));
    if (attributes.get() != nullptr) pairs = AttributePairs(attributes.get());
    return pairs;
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  Owned listed(VorListCertificates(store()));
  ASSERT_TRUE(Read(listed.get()).ok) << Read(listed.get()).text;
  Owned certificates(VorGetCertificates(listed.get()));
  std::vector<std::string> values;
  for (const Owned& c : Elements(certificates.get())) values.push_back(ValueOf(c.get()));
  EXPECT_THAT(values, testing::ElementsAre(Str(F().signer.der), Str(F().root.der)));
  EXPECT_EQ(damaged_of(listed.get()), (Pairs{{"Damaged Record", broken_certificate}}));

  Owned criteria(VorNewList());
  Owned attribute(VorNewAttribute("Is CA Cert", "Yes"));
  VorAdd(criteria.get(), attribute.get());
  Owned found(VorFindCertificates(store(), criteria.get()));
  ASSERT_TRUE(Read(found.get()).ok);
  Owned found_list(VorGetCertificates(found.get()));
  EXPECT_EQ(VorSize(found_list.get()), 1);
  EXPECT_EQ(damaged_of(found.get()), (Pairs{{"Damaged Record", broken_certificate}}));

  Owned crls(VorListCRLs(store()));
  ASSERT_TRUE(Read(crls.get()).ok);
  Owned crl_list(VorGetCRLs(crls.get()));
  ASSERT_EQ(VorSize(crl_list.get()), 1);
  Owned crl(VorGetAt(crl_list.get(), 0));
  EXPECT_EQ(ValueOf(crl.get()), Str(F().crl_revoked));
  EXPECT_EQ(damaged_of(crls.get()), (Pairs{{"Damaged Record", broken_crl}}));

  // A sound store lists without the attribute list, as before.
  Owned clean_store = CreateStore(PathOf("clean.vst"), kStorePassword);
  Owned clean(VorListCertificates(clean_store.get()));
  ASSERT_TRUE(Read(clean.get()).ok);
  EXPECT_TRUE(damaged_of(clean.get()).empty());
}

// A self-signed certificate is its own chain: its PKCS#12 file holds it once.
TEST_F(StoreContentsTest, ASelfSignedCertificateIsExportedOnce) {
  Owned list;
  ASSERT_TRUE(ImportP12(vortest::MakeP12(F().root.key, &F().root, {}, "p12-pass"), "p12-pass",
                        &list)
                  .ok);
  ASSERT_EQ(VorSize(list.get()), 1);
  Owned root(VorGetAt(list.get(), 0));
  Owned result(VorExportP12(store(), root.get(), "export-pass"));
  ASSERT_TRUE(Read(result.get()).ok) << Read(result.get()).text;
  const std::string file = ValueOf(result.get());

  const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
  ASSERT_NE(p12, nullptr);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  ASSERT_EQ(PKCS12_parse(p12, "export-pass", &key, &certificate, &chain), 1);
  EXPECT_EQ(X509_cmp(certificate, F().root.cert.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(key, F().root.key), 1);
  EXPECT_EQ(chain == nullptr ? 0 : sk_X509_num(chain), 0);
  sk_X509_pop_free(chain, X509_free);
  X509_free(certificate);
  EVP_PKEY_free(key);
  PKCS12_free(p12);

  // The outside tool sees one certificate too.
  const std::string path = PathOf("root.p12");
  vortest::WriteFile(path, Bytes(file.begin(), file.end()));
  std::string text;
  ASSERT_EQ(vortest::RunCommand("openssl pkcs12 -in " + path +
                                    " -passin pass:export-pass -nokeys 2>/dev/null | grep -c "
                                    "'BEGIN CERTIFICATE'",
                                &text),
            0);
  EXPECT_EQ(text, "1\n");
}

TEST_F(StoreContentsTest, SigningChecksArgumentStoreAndKeyBeforeTheEngine) {
  const unsigned char data[] = "claim";
  Owned user = ImportUser();
  ASSERT_TRUE(ImportCertificate(F().signer).ok);
  Owned keyless = Prepared(F().signer);
  Owned opened = Unconnected();
  Owned empty(VorNewList());
  Owned attribute(VorNewAttribute("a", "b"));
  struct Case {
    const char* label;
    VorHandle result;
    int code;
    const char* function;
  } cases[] = {
      {"unconnected", VorSignOpaque(opened.get(), user.get(), data, 5), 27,
       "VorStoreCertificate::SignOpaque"},
      {"unconnected clear", VorSignClear(opened.get(), user.get(), data, 5), 27,
       "VorStoreCertificate::SignClear"},
      {"no key", VorSignOpaque(store(), keyless.get(), data, 5), 16,
       "VorUserCertificate::BuildMessage"},
      {"attribute", VorSignOpaque(store(), attribute.get(), data, 5), 8,
       "VorContainer::SortCertificates"},
      {"empty list", VorSignClear(store(), empty.get(), data, 5), 12,
       "VorContainer::SortCertificates"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Consume(c.result);
    EXPECT_EQ(outcome.code, c.code) << c.label;
    EXPECT_EQ(outcome.function, c.function) << c.label;
  }
}

}  // namespace
