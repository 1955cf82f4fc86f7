// Stores in the original format through the C interface: every way of opening a store moves
// it, the moved store connects with its old password, holds the manifest's records, and its
// user certificate's key opens and signs; a damaged store gives a failed result with code 11.
#include <string>
#include <vector>

#include "legacy_fixtures.h"
#include "platform/registry.h"
#include "store_test_support.h"

namespace {

using legacy_test::CopyFixture;
using legacy_test::FixturePath;
using legacy_test::FolderNames;
using legacy_test::kLegacyPassword;
using legacy_test::LineOf;
using legacy_test::ManifestLine;
using legacy_test::ReadFile;
using legacy_test::ReadManifest;

class LegacyOpenTest : public StoreTest {
 protected:
  // The certificates of a store, in list order.
  std::vector<Owned> Certificates(VorHandle store) {
    Owned result(VorListCertificates(store));
    EXPECT_TRUE(Read(result.get()).ok);
    Owned list(VorGetCertificates(result.get()));
    std::vector<Owned> certificates;
    for (int i = 0; i < VorSize(list.get()); ++i) certificates.emplace_back(VorGetAt(list.get(), i));
    return certificates;
  }

  // What a connected, moved store must offer: its certificates and the user key.
  void ExpectUsable(VorHandle store, size_t certificate_count) {
    EXPECT_EQ(VorIsConnected(store), 0);
    EXPECT_TRUE(Consume(VorConnect(store, "wrong password")).code != 0);
    const Outcome connected = Consume(VorConnect(store, kLegacyPassword));
    ASSERT_TRUE(connected.ok) << connected.text << " (" << connected.function << ")";
    std::vector<Owned> certificates = Certificates(store);
    ASSERT_EQ(certificates.size(), certificate_count);
    // The first certificate is the user certificate (user certificates list first).
    VorHandle user = certificates.front().get();
    EXPECT_EQ(VorIsPrivateKeyAvailable(store, user), 1);
    EXPECT_EQ(VorIsDefault(store, user), 1);
    // The key decrypts under the store secret: a PKCS#12 export needs it in the clear.
    Owned exported(VorExportP12(store, user, "export pass"));
    const Outcome export_outcome = Read(exported.get());
    EXPECT_TRUE(export_outcome.ok) << export_outcome.text << " (" << export_outcome.function << ")";
    // And it signs.
    const std::string data = "claim 42";
    Owned signed_result(VorSignOpaque(store, user, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size())));
    const Outcome sign_outcome = Read(signed_result.get());
    EXPECT_TRUE(sign_outcome.ok) << sign_outcome.text << " (" << sign_outcome.function << ")";
    EXPECT_GT(VorGetValueLength(signed_result.get()), 0);
  }
};

TEST_F(LegacyOpenTest, OpenStoreMovesEachFixtureAndItsRecordsStayTheManifest) {
  struct Case {
    const char* name;
    size_t certificates;
  };
  for (const Case& c : {Case{"basic", 2}, Case{"large", 302}, Case{"interrupted", 2}}) {
    SCOPED_TRACE(c.name);
    const std::string path = CopyFixture(std::string(c.name) + ".vor", scratch_.path());
    {
      Owned store = OpenStore(path);
      ASSERT_NE(store.get(), nullptr);
      ExpectUsable(store.get(), c.certificates);
    }
    // The moved file holds the manifest's records; the store's own writes since (the "A"
    // times of opening and connecting) are the only differences.
    std::vector<ManifestLine> expected = ReadManifest(std::string(c.name) + ".manifest");
    for (const ManifestLine& line : expected) {
      std::string key;
      for (size_t i = 0; i + 1 < line.key_hex.size(); i += 2) {
        key.push_back(static_cast<char>(std::stoi(line.key_hex.substr(i, 2), nullptr, 16)));
      }
      const std::string data = RawRecord(path, key);
      if (line.kind == "A") {
        EXPECT_FALSE(data.empty()) << key;
      } else {
        EXPECT_EQ(LineOf(key, data), line) << key;
      }
    }
    EXPECT_TRUE(ReadFile(path + ".sqlite2-original") == ReadFile(FixturePath(std::string(c.name) + ".vor")));
  }
}

TEST_F(LegacyOpenTest, TheDefaultStoreMovesWhenOpened) {
  const std::string path = CopyFixture("basic.vor", scratch_.path());
  using vor::platform::Hive;
  using vor::platform::Registry;
  ASSERT_TRUE(Registry::CreateKey(Hive::kCurrentUser, "SOFTWARE\\Vor\\Default"));
  ASSERT_TRUE(Registry::WriteString(Hive::kCurrentUser, "SOFTWARE\\Vor\\Default", "Store", path));
  Owned result(VorOpenDefaultStore(session()));
  const Outcome outcome = Read(result.get());
  ASSERT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
  Owned store(VorGetStore(result.get()));
  ExpectUsable(store.get(), 2);
  EXPECT_TRUE(ReadFile(path + ".sqlite2-original") == ReadFile(FixturePath("basic.vor")));
}

TEST_F(LegacyOpenTest, ADamagedStoreGivesCode11AndStaysAsItWas) {
  const std::string path = scratch_.File("damaged.vor");
  std::string bytes = ReadFile(FixturePath("large.vor"));
  bytes.resize(bytes.size() / 2);
  legacy_test::WriteFile(path, bytes);
  const std::vector<std::string> names = FolderNames(scratch_.path());
  const Outcome outcome = Consume(VorOpenStore(session(), path.c_str()));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.code & 0xffff, 11);
  EXPECT_EQ(outcome.text, "The database disk image is malformed");
  EXPECT_TRUE(ReadFile(path) == bytes);
  EXPECT_EQ(FolderNames(scratch_.path()), names);
}

}  // namespace
