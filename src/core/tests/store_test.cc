// The life of a store through the C interface: create, open, connect, disconnect, change
// password, the default store in the registry, the attribute list, and the session.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/component.h"
#include "core/frame.h"
#include "platform/registry.h"
#include "store_test_support.h"

namespace {

// Reads the file byte for byte; a file that does not exist reads as empty.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lengths 4 and 255 are accepted, while 3, 256 and empty are refused with 5 from VerifyPassword. A
// null password gives 1 under a different function name.
TEST_F(StoreTest, CreateAppliesTheNewPasswordRule) {
  struct Case {
    const char* label;
    std::string password;
    bool null_password;
    bool ok;
    int code;
  };
  const Case cases[] = {
      {"4 bytes", "abcd", false, true, 0},
      {"3 bytes", "abc", false, false, 5},
      {"255 bytes", std::string(255, 'p'), false, true, 0},
      {"256 bytes", std::string(256, 'p'), false, false, 5},
      {"empty", "", false, false, 5},
      {"null", "", true, false, 1},
  };
  // Each case gets its own file, so a case's result cannot depend on a file left by the one
  // before.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = PathOf("create-" + std::to_string(index++) + ".store");
    Owned result(
        VorCreateStore(session(), path.c_str(), c.null_password ? nullptr : c.password.c_str()));
    const Outcome outcome = Read(result.get());
    EXPECT_EQ(outcome.ok, c.ok) << outcome.text;
    if (c.ok) {
      Owned store(VorGetStore(result.get()));
      EXPECT_EQ(VorIsConnected(store.get()), 1);
      EXPECT_TRUE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(outcome.code, c.code);
      // A refused create leaves no file behind.
      EXPECT_FALSE(std::filesystem::exists(path));
      if (c.code == 5) {
        EXPECT_EQ(outcome.text, "Password length must be > 4 and < 256");
        EXPECT_EQ(outcome.function, "VerifyPassword");
      } else {
        EXPECT_EQ(outcome.function, "VorContainer::VerifyPassword");
      }
    }
  }
}

TEST_F(StoreTest, StoreFilesAreOwnerOnly) {
  const std::string path = PathOf("private.store");
  Owned store = CreateStore(path, "secret");
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared: the owner may read and write, and others get nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, ConnectChecksThePasswordAgainstTheStoreSecret) {
  const std::string path = PathOf("connect.store");
  CreateStore(path, "right password").reset();

  Owned store = OpenStore(path);
  EXPECT_EQ(VorIsConnected(store.get()), 0);

  struct Case {
    const char* label;
    std::string password;
    bool null_password;
    int code;
  };
  // Connect treats up to 1024 bytes as a candidate password and answers 4 when it is wrong; 1025
  // bytes and null are refused earlier with 5. An empty password counts as wrong, not as invalid.
  const Case refused[] = {
      {"wrong", "wrong password", false, 4},
      {"300 bytes", std::string(300, 'x'), false, 4},
      {"1024 bytes", std::string(1024, 'x'), false, 4},
      {"1025 bytes", std::string(1025, 'x'), false, 5},
      {"empty", "", false, 4},
      {"null", "", true, 5},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    const Outcome outcome =
        Consume(VorConnect(store.get(), c.null_password ? nullptr : c.password.c_str()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, c.code);
    if (c.code == 4) {
      EXPECT_EQ(outcome.text, "Password is Incorrect");
      EXPECT_EQ(outcome.function, "VorStore::Connect");
    }
    EXPECT_EQ(VorIsConnected(store.get()), 0);
  }

  EXPECT_TRUE(Consume(VorConnect(store.get(), "right password")).ok);
  EXPECT_EQ(VorIsConnected(store.get()), 1);
  EXPECT_TRUE(Consume(VorDisconnect(store.get())).ok);
  EXPECT_EQ(VorIsConnected(store.get()), 0);
  EXPECT_TRUE(Consume(VorDisconnect(store.get())).ok);  // allowed in any state
}

TEST_F(StoreTest, AStoreCreatedWithA255BytePasswordConnectsWithIt) {
  const std::string path = PathOf("long.store");
  const std::string password(255, 'L');
  CreateStore(path, password.c_str()).reset();
  Owned store = OpenStore(path);
  // The 254-byte prefix fails, so the whole 255-byte password is compared, not a truncated part.
  EXPECT_FALSE(Consume(VorConnect(store.get(), std::string(254, 'L').c_str())).ok);
  EXPECT_TRUE(Consume(VorConnect(store.get(), password.c_str())).ok);
}

TEST_F(StoreTest, ChangePasswordRewritesOnlyTheProtectedSecret) {
  const std::string path = PathOf("change.store");
  Owned store = CreateStore(path, "old password");
  // A stand-in for a private-key record: it must come through the change unchanged.
  store.reset();
  const std::string key_record = std::string("K\x00\xc3\x91\xff", 5);
  WriteRawRecord(path, key_record, std::string("encrypted key bytes\0\x01", 22));
  const std::string salt_before = RawRecord(path, "S");
  const std::string secret_before = RawRecord(path, "P");
  const std::string key_before = RawRecord(path, key_record);

  store = OpenStore(path);
  // ChangePassword on an opened but unconnected store is refused with 27.
  const Outcome unconnected = Consume(VorChangePassword(store.get(), "old password", "new pass"));
  EXPECT_EQ(unconnected.code, 27);
  EXPECT_EQ(unconnected.function, "VorStore::ChangePassword");
  ASSERT_TRUE(Consume(VorConnect(store.get(), "old password")).ok);
  // A wrong old password gives 4, a too-short new one 5 and a null new one 1, and none of these
  // rewrites P.
  EXPECT_EQ(Consume(VorChangePassword(store.get(), "not the old one", "new pass")).code, 4);
  EXPECT_EQ(Consume(VorChangePassword(store.get(), "old password", "new")).code, 5);
  EXPECT_EQ(Consume(VorChangePassword(store.get(), "old password", nullptr)).code, 1);
  EXPECT_EQ(RawRecord(path, "P"), secret_before);

  ASSERT_TRUE(Consume(VorChangePassword(store.get(), "old password", "new pass")).ok);
  // A successful change rewrites only P; the salt and the key record stay byte for byte as they
  // were.
  EXPECT_EQ(RawRecord(path, "S"), salt_before);
  EXPECT_EQ(RawRecord(path, key_record), key_before);
  EXPECT_NE(RawRecord(path, "P"), secret_before);
  // The store stays connected under the new password.
  EXPECT_EQ(VorIsConnected(store.get()), 1);
  // Two changes in a row while connected show the new password is already in force without
  // reconnecting.
  EXPECT_TRUE(Consume(VorChangePassword(store.get(), "new pass", "new pass 2")).ok);
  EXPECT_TRUE(Consume(VorChangePassword(store.get(), "new pass 2", "new pass")).ok);
  store.reset();

  Owned reopened = OpenStore(path);
  EXPECT_EQ(Consume(VorConnect(reopened.get(), "old password")).code, 4);
  EXPECT_TRUE(Consume(VorConnect(reopened.get(), "new pass")).ok);
}

TEST_F(StoreTest, OpenOfAMissingFileFailsAndCreatesNothing) {
  const std::string path = PathOf("missing.store");
  // Opening a missing file gives 30 and creates neither the file nor an SQLite journal beside it.
  const Outcome outcome = Consume(VorOpenStore(session(), path.c_str()));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.code, 30);
  EXPECT_EQ(outcome.text, "STORE does not exist");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(StoreTest, CreateOnAnExistingPathFailsAndLeavesTheFileUntouched) {
  const std::string path = PathOf("taken");
  { std::ofstream(path, std::ios::binary) << "someone else's file"; }
  // Create over any existing file, store or not, gives 31 and leaves its bytes untouched.
  const Outcome outcome = Consume(VorCreateStore(session(), path.c_str(), "password"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.code, 31);
  EXPECT_EQ(outcome.text, "STORE or FILE exists");
  EXPECT_EQ(ReadWholeFile(path), "someone else's file");

  // An existing store is not replaced either.
  const std::string store_path = PathOf("existing.store");
  CreateStore(store_path, "first password").reset();
  const std::string before = ReadWholeFile(store_path);
  EXPECT_EQ(Consume(VorCreateStore(session(), store_path.c_str(), "second password")).code, 31);
  EXPECT_EQ(ReadWholeFile(store_path), before);
  Owned store = OpenStore(store_path);
  EXPECT_TRUE(Consume(VorConnect(store.get(), "first password")).ok);
}

TEST_F(StoreTest, PathsOf1024BytesOrMoreAreRefused) {
  // PathOf adds the scratch folder, so the whole path is longer than 1024 bytes; create and open
  // both give 2, and a null path gives 1.
  const std::string path = PathOf(std::string(1024, 'n'));
  const Outcome created = Consume(VorCreateStore(session(), path.c_str(), "password"));
  EXPECT_FALSE(created.ok);
  EXPECT_EQ(created.code, 2);
  EXPECT_EQ(Consume(VorOpenStore(session(), path.c_str())).code, 2);
  EXPECT_EQ(Consume(VorOpenStore(session(), nullptr)).code, 1);
}

TEST_F(StoreTest, DefaultStoreComesFromTheRegistry) {
  using vor::platform::Hive;
  using vor::platform::Registry;
  const Outcome none = Consume(VorOpenDefaultStore(session()));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.code, 36);
  EXPECT_EQ(none.text, "No Default Store Available");
  EXPECT_EQ(none.function, "VorSession::OpenDefaultStore");
  // The failed open leaves the Default key in place.
  EXPECT_TRUE(Registry::KeyExists(Hive::kCurrentUser, "SOFTWARE\\Vor\\Default"));

  const std::string path = PathOf("default.store");
  Owned store = CreateStore(path, "password");
  EXPECT_TRUE(Consume(VorRegister(session(), store.get())).ok);
  // The value written under the backslash form reads back under the lower-case slash form.
  EXPECT_EQ(Registry::ReadString(Hive::kCurrentUser, "software/vor/default", "Store"), path);

  Owned result(VorOpenDefaultStore(session()));
  ASSERT_TRUE(Read(result.get()).ok);
  Owned opened(VorGetStore(result.get()));
  EXPECT_EQ(NameOf(opened.get()), path);
  // The default store opens unconnected.
  EXPECT_EQ(VorIsConnected(opened.get()), 0);

  // A registered path whose file is gone: the open fails as any open of a missing file.
  std::filesystem::remove(path);
  EXPECT_EQ(Consume(VorOpenDefaultStore(session())).code, 30);
}

// The working folder of the test process, restored when the guard goes.
class WorkingFolder {
 public:
  // Saves the current folder before switching and restores it in the destructor, so a failing
  // assertion cannot leave the process in the wrong folder.
  explicit WorkingFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A store opened or created by a relative path is registered by its absolute path: the
// registry value is read by other processes with other working folders.
TEST_F(StoreTest, ARelativeDefaultStorePathIsRegisteredAbsolute) {
  using vor::platform::Hive;
  using vor::platform::Registry;
  // The absolute paths are computed before any change of folder.
  const std::string absolute = std::filesystem::absolute(PathOf("relative.store"));
  const std::string elsewhere_folder = std::filesystem::absolute(PathOf("elsewhere"));
  std::filesystem::create_directory(elsewhere_folder);
  struct Case {
    const char* label;
    bool create;
  };
  // The first pass creates the file and the second opens the file the first pass created.
  for (const Case c : {Case{"created", true}, Case{"opened", false}}) {
    SCOPED_TRACE(c.label);
    Owned store;
    {
      // The inner scope restores the working folder before the store is registered from elsewhere.
      WorkingFolder in_scratch(scratch_.path());
      store = c.create ? CreateStore("relative.store", "password") : OpenStore("relative.store");
    }
    // The working folder has changed since: the store still knows where its file is.
    WorkingFolder elsewhere(elsewhere_folder);
    ASSERT_TRUE(Consume(VorRegister(session(), store.get())).ok);
    EXPECT_EQ(Registry::ReadString(Hive::kCurrentUser, "SOFTWARE\\Vor\\Default", "Store"),
              absolute);
    // The store's own "File Name" stays the path as given.
    EXPECT_EQ(NameOf(store.get()), "relative.store");
    Owned result(VorOpenDefaultStore(session()));
    ASSERT_TRUE(Read(result.get()).ok) << Read(result.get()).text;
    Owned opened(VorGetStore(result.get()));
    // The default store is opened by its absolute path, so that is its name here.
    EXPECT_EQ(NameOf(opened.get()), absolute);
  }
}

TEST_F(StoreTest, RegisteringSomethingThatIsNotAStoreFails) {
  Owned list(VorNewList());
  const Outcome outcome = Consume(VorRegister(session(), list.get()));
  EXPECT_FALSE(outcome.ok);
  // A list is refused with code 0, and no Store value is written.
  EXPECT_EQ(outcome.code, 0);
  EXPECT_FALSE(vor::platform::Registry::ReadString(vor::platform::Hive::kCurrentUser,
                                                   "SOFTWARE\\Vor\\Default", "Store"));
}

// True for "Mmm dd hh:mm:ss yyyy" with an English month name.
bool IsStoreTime(const std::string& text) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string shape = "Aaa 00 00:00:00 0000";
  if (text.size() != shape.size()) return false;
  const size_t month = kMonths.find(text.substr(0, 3));
  // The month must be found at a multiple of 3, so a match straddling two names (such as "anF")
  // does not count.
  if (month == std::string::npos || month % 3 != 0) return false;
  for (size_t i = 3; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A '0' in shape marks a digit position; every other position must match literally. For
    // example, "Jan 1 00:00:00 2001" already fails the size check.
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

TEST_F(StoreTest, AttributesListFileNameThenTheStoreTimesInOrder) {
  const std::string path = PathOf("attributes.store");
  EXPECT_FALSE(IsStoreTime("Foo 01 00:00:00 2001"));
  EXPECT_FALSE(IsStoreTime("Jan 1 00:00:00 2001"));
  {
    Owned store = CreateStore(path, "password");
    Owned result(VorListAttributes(store.get()));
    Owned list(VorGetAttributes(result.get()));
    const auto pairs = AttributePairs(list.get());
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], std::make_pair(std::string("File Name"), path));
    EXPECT_EQ(pairs[1].first, "Create On");
    EXPECT_EQ(pairs[2].first, "Last Connected");
    EXPECT_EQ(pairs[3].first, "Last Opened");
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_TRUE(IsStoreTime(pairs[i].second)) << pairs[i].second;
    }
    EXPECT_EQ(NameOf(store.get()), path);
    // The store's value is its "Create On" time.
    EXPECT_EQ(ValueOf(store.get()), pairs[1].second);
  }
  // A connect rewrites "Last Connected" in the file but not in the list already loaded.
  WriteRawRecord(path, "ALast Connected", "Jan 01 00:00:00 2001");
  Owned store = OpenStore(path);
  ASSERT_TRUE(Consume(VorConnect(store.get(), "password")).ok);
  Owned result(VorListAttributes(store.get()));
  Owned list(VorGetAttributes(result.get()));
  const auto pairs = AttributePairs(list.get());
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[2],
            std::make_pair(std::string("Last Connected"), std::string("Jan 01 00:00:00 2001")));
  EXPECT_NE(RawRecord(path, "ALast Connected"), "Jan 01 00:00:00 2001");
  EXPECT_TRUE(IsStoreTime(RawRecord(path, "ALast Connected")));
}

TEST_F(StoreTest, OperationsThatWriteNeedAConnectedStore) {
  const std::string path = PathOf("unconnected.store");
  CreateStore(path, "password").reset();
  Owned store = OpenStore(path);
  Owned list(VorNewList());
  // Register and Unregister on an unconnected store give 27 and name themselves.
  const Outcome registered = Consume(VorRegister(store.get(), list.get()));
  EXPECT_EQ(registered.code, 27);
  EXPECT_EQ(registered.function, "VorStore::Register");
  const Outcome unregistered = Consume(VorUnregister(store.get(), list.get()));
  EXPECT_EQ(unregistered.code, 27);
  EXPECT_EQ(unregistered.function, "VorStore::Unregister");

  ASSERT_TRUE(Consume(VorConnect(store.get(), "password")).ok);
  // Once connected, the list gets past the store and is refused with 0 by RegisterComponent.
  const Outcome not_a_component = Consume(VorRegister(store.get(), list.get()));
  EXPECT_EQ(not_a_component.code, 0);
  EXPECT_EQ(not_a_component.function, "VorComponent::RegisterComponent");
  // An object without a record key is never a default.
  EXPECT_EQ(VorIsDefault(store.get(), list.get()), -1);
}

// A stored record as the store sees it: a record key and data, nothing else.
class KeyedRecord final : public VorComponent {
 public:
  // Gives the store a fixed key and fixed data through GetKey and GetData, typed as a store
  // attribute.
  KeyedRecord(std::string key, std::string data)
      : VorComponent(kVorTypeStoreAttribute), key_(std::move(key)), data_(std::move(data)) {}
  SecureBuffer GetKey() override { return SecureBuffer(key_.data(), key_.size()); }
  SecureBuffer GetData() override { return SecureBuffer(data_.data(), data_.size()); }

 private:
  std::string key_;
  std::string data_;
};

// Install is used inside the library only (no export): called on the store object, with the
// same frame an export would have around it.
Outcome Install(VorHandle store, VorBase* object) {
  // The frame named "Install" turns an exception thrown inside the lambda into a result, which
  // Consume then reads.
  return Consume(VorResultFrame("Install", [&] {
    VorRef<VorBase> target = VorUnwrap(store, "Install");
    return target->Install(object);
  }));
}

TEST_F(StoreTest, InstallWritesARecordAndIsDefaultLooksForItsMarker) {
  const std::string path = PathOf("install.store");
  CreateStore(path, "password").reset();
  Owned store = OpenStore(path);
  VorRef<KeyedRecord> record =
      MakeVor<KeyedRecord>(std::string("C/CN=Issuer\x01\x02", 13), "certificate bytes");

  // Install needs a connection: it gives 27 and writes nothing.
  EXPECT_EQ(Install(store.get(), record.get()).code, 27);
  EXPECT_EQ(RawRecord(path, std::string("C/CN=Issuer\x01\x02", 13)), "");
  ASSERT_TRUE(Consume(VorConnect(store.get(), "password")).ok);
  ASSERT_TRUE(Install(store.get(), record.get()).ok);
  EXPECT_EQ(RawRecord(path, std::string("C/CN=Issuer\x01\x02", 13)), "certificate bytes");

  // The record is not a default until a marker exists whose key is "D" followed by the record's
  // key and whose data is that key.
  EXPECT_EQ(VorIsDefault(store.get(), VorWrap(record.get())), 0);
  VorRef<KeyedRecord> marker = MakeVor<KeyedRecord>(std::string("DC/CN=Issuer\x01\x02", 14),
                                                    std::string("C/CN=Issuer\x01\x02", 13));
  ASSERT_TRUE(Install(store.get(), marker.get()).ok);
  EXPECT_EQ(VorIsDefault(store.get(), VorWrap(record.get())), 1);
  // The default test needs no connection.
  ASSERT_TRUE(Consume(VorDisconnect(store.get())).ok);
  EXPECT_EQ(VorIsDefault(store.get(), VorWrap(record.get())), 1);
}

TEST_F(StoreTest, OneSessionPerProcessWithTheVersionAttributes) {
  // A second create hands back the process's one session.
  Owned again(VorCreateSession());
  Owned same(VorGetSession(again.get()));
  EXPECT_EQ(same.get(), session());

  Owned result(VorListAttributes(session()));
  Owned list(VorGetAttributes(result.get()));
  const auto pairs = AttributePairs(list.get());
  // The session lists five attributes, with Version and Build first.
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("Version"), std::string("2.1.3")));
  EXPECT_EQ(pairs[1], std::make_pair(std::string("Build"), std::string("2311")));
  EXPECT_EQ(pairs[2].first, "Compile Date");
  EXPECT_EQ(pairs[3].first, "Compile Time");
  EXPECT_EQ(pairs[4].first, "Copyright");
}

TEST_F(StoreTest, AStoreKeepsItsSessionAlive) {
  const std::string path = PathOf("holder.store");
  Owned store = CreateStore(path, "password");
  // Drop every handle on the session: the store still holds it and can work.
  session_.reset();
  session_result_.reset();
  EXPECT_TRUE(Consume(VorDisconnect(store.get())).ok);
  EXPECT_TRUE(Consume(VorConnect(store.get(), "password")).ok);
  store.reset();
  // With everything released the next call makes a new, working session.
  session_result_ = Owned(VorCreateSession());
  session_ = Owned(VorGetSession(session_result_.get()));
  Owned reopened = OpenStore(path);
  EXPECT_TRUE(Consume(VorConnect(reopened.get(), "password")).ok);
}

}  // namespace
