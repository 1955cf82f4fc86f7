// Modules that fail: a library that is no module, a module whose initialisation fails, and a
// module that answers errors (slot list, locked PIN, object search) or loses its token between
// calls. Every call must give a clear failed result (or an empty list where that is the rule),
// never crash, and leave the store as it was. The module is the fake cryptoki module of this
// folder, steered by environment variables.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "VorPKCS11/src/p11.h"
#include "token_test_support.h"

namespace vortest {
namespace {

// Sets an environment variable for the life of the object.
class Steer {
 public:
  Steer(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~Steer() { ::unsetenv(name_); }
  Steer(const Steer&) = delete;
  Steer& operator=(const Steer&) = delete;

 private:
  const char* name_;
};

// The fake module copied under `name` into the test program's scratch folder (the module name
// comes from the file name, so each copy is a module of its own).
std::string ModuleCopy(const std::string& name) {
  const std::string target = ScratchDir() + "/" + name;
  std::filesystem::copy_file(FAKE_MODULE_PATH, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

const std::string& FakeCard() {
  static const std::string module = ModuleCopy("libfakecard.so");
  return module;
}

class FailingModuleTest : public TokenStoreTest {
 protected:
  FailingModuleTest() : TokenStoreTest("fake", FakeCard()) {}

  Owned FakeToken() { return Token("FAKE0001"); }

  int TokenCount() {
    Owned result(VorListTokens(store_.get()));
    EXPECT_TRUE(Read(result.get()).ok);
    Owned tokens(VorGetTokens(result.get()));
    return VorSize(tokens.get());
  }

  // Every record key of the store file.
  std::vector<std::string> StoreRecords() const { return RecordKeys(""); }
};

TEST_F(FailingModuleTest, LibrariesThatAreNoModulesOrFailToInitialise) {
  const int before = TokenCount();
  // Not there at all, and a library without the entry point: recorded, nothing loaded.
  EXPECT_TRUE(Consume(VorAddModule(store_.get(), "missing", "/no/such/libmissing.so")).ok);
  EXPECT_TRUE(Consume(VorAddModule(store_.get(), "zlib", "libz.so.1")).ok);
  EXPECT_EQ(RawRecord(store_path_, "Mmissing"), "/no/such/libmissing.so");

  // C_Initialize fails (both tries): the module is unloaded again, so a later load is not
  // refused as "already loaded".
  const std::string broken = ModuleCopy("libfakebroken.so");
  {
    Steer fail("FAKE_P11_INIT_RV", "6");
    EXPECT_TRUE(Consume(VorAddModule(store_.get(), "broken", broken.c_str())).ok);
    EXPECT_EQ(RawRecord(store_path_, "Mbroken"), broken);
    EXPECT_EQ(TokenCount(), before);
    EXPECT_EQ(P11M_load(broken.c_str()), CKR_FUNCTION_FAILED);
  }
  // CKR_CRYPTOKI_ALREADY_INITIALIZED counts as success.
  const std::string shared = ModuleCopy("libfakeshared.so");
  Steer already("FAKE_P11_INIT_RV", "191");
  EXPECT_EQ(P11M_load(shared.c_str()), CKR_OK);
  EXPECT_EQ(P11M_load(shared.c_str()), kP11AlreadyLoaded);
}

TEST_F(FailingModuleTest, CountsReportedAsUnavailableAndVersions) {
  Owned token = FakeToken();
  ASSERT_NE(token.get(), nullptr);
  Owned attributes(VorGetAttributes(token.get()));
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : AttributePairs(attributes.get())) values[name] = value;
  EXPECT_EQ(values["Label"], "fake");
  EXPECT_EQ(values["Vendor"], "Fake Maker");
  EXPECT_EQ(values["Is Hardware Token"], "Yes");
  EXPECT_EQ(values["Is Removable Token"], "Yes");
  EXPECT_EQ(values["Maximum Sessions"], "4294967295");
  EXPECT_EQ(values["Free Private Memory"], "4294967295");
  EXPECT_EQ(values["Hardware Version"], "1.02");
  EXPECT_EQ(values["Firmware Version"], "3.4");
}

TEST_F(FailingModuleTest, LockedPin) {
  Owned token = FakeToken();
  ASSERT_NE(token.get(), nullptr);
  {
    Steer locked("FAKE_P11_LOGIN_RV", "a4");
    const Outcome refused = Consume(VorConnect(token.get(), "1234"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Pin is locked");
    EXPECT_EQ(refused.function, "P11T_login");
    EXPECT_EQ(VorIsConnected(token.get()), 0);
  }
  EXPECT_EQ(Consume(VorConnect(token.get(), "0000")).text, "Pin is incorrect");
  EXPECT_TRUE(Consume(VorConnect(token.get(), "1234")).ok);
  EXPECT_EQ(VorIsConnected(token.get()), 1);
  // Operations the module does not offer are its failures, reported with their text.
  const Outcome change = Consume(VorChangePassword(token.get(), "1234", "5678"));
  EXPECT_EQ(change.function, "P11T_changePIN");
  EXPECT_EQ(change.text, "The requested function is not supported");
  EXPECT_TRUE(Consume(VorDisconnect(token.get())).ok);
}

TEST_F(FailingModuleTest, ErrorsOfTheSlotListAndTheSearch) {
  Owned token = FakeToken();
  ASSERT_NE(token.get(), nullptr);
  ASSERT_TRUE(Consume(VorConnect(token.get(), "1234")).ok);
  const std::vector<std::string> records = StoreRecords();
  {
    Steer search("FAKE_P11_FIND_RV", "30");
    Owned listed(VorListCertificates(token.get()));
    ASSERT_TRUE(Read(listed.get()).ok);
    Owned certificates(VorGetCertificates(listed.get()));
    EXPECT_EQ(VorSize(certificates.get()), 0);
    Owned registered(VorRegister(store_.get(), token.get()));
    EXPECT_TRUE(Read(registered.get()).ok);
  }
  {
    Steer slots("FAKE_P11_SLOTLIST_RV", "30");
    Owned result(VorListTokens(store_.get()));
    ASSERT_TRUE(Read(result.get()).ok);
    Owned tokens(VorGetTokens(result.get()));
    EXPECT_EQ(VorSize(tokens.get()), 0);
    const Outcome connect = Consume(VorConnect(token.get(), "1234"));
    EXPECT_EQ(connect.code, 17);
    EXPECT_EQ(connect.text, "Unable to find Token");
    EXPECT_EQ(Consume(VorRegister(store_.get(), token.get())).code, 17);
  }
  EXPECT_EQ(StoreRecords(), records);
  EXPECT_EQ(VorIsConnected(token.get()), 1);
  EXPECT_TRUE(Consume(VorDisconnect(token.get())).ok);
}

TEST_F(FailingModuleTest, TokenPulledOutAndPutBack) {
  Owned token = FakeToken();
  ASSERT_NE(token.get(), nullptr);
  ASSERT_TRUE(Consume(VorConnect(token.get(), "1234")).ok);
  const std::vector<std::string> records = StoreRecords();
  {
    Steer pulled("FAKE_P11_PRESENT", "0");
    EXPECT_EQ(FakeToken().get(), nullptr);
    EXPECT_EQ(Consume(VorConnect(token.get(), "1234")).code, 17);
    EXPECT_EQ(Consume(VorDisconnect(token.get())).code, 17);
    EXPECT_EQ(VorIsConnected(token.get()), -1);
    EXPECT_EQ(Consume(VorListCertificates(token.get())).code, 17);
    EXPECT_EQ(Consume(VorInitializeToken(token.get(), "so", "", "x")).code, 17);
  }
  // Back with the same serial number and label: a fresh entry that must log in again.
  Owned back = FakeToken();
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(VorIsConnected(token.get()), 0);
  EXPECT_TRUE(Consume(VorConnect(token.get(), "1234")).ok);
  EXPECT_EQ(VorIsConnected(back.get()), 1);
  EXPECT_EQ(StoreRecords(), records);
}

}  // namespace
}  // namespace vortest
