// The store password through the C interface on real store files: wrong passwords in bulk,
// a refused connect, and the operations other than connect that unlock the store secret or
// open a stored key after the password they were given stopped being right.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cert_fixtures.h"
#include "store_test_support.h"
#include "vor/vor.h"

namespace {

using vortest::Bytes;
using vortest::Fixtures;
using vortest::TestCert;

constexpr const char* kRightPassword = "right password";

std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class StorePasswordTest : public StoreTest {
 protected:
  StorePasswordTest() : path_(PathOf("password.vst")) {
    store_ = CreateStore(path_, kRightPassword);
    user_ = ImportUser(store_.get());
  }

  static const Fixtures& F() { return Fixtures::Get(); }

  // Imports the user's PKCS#12 file (user, intermediate, root) into `store`; the user object.
  Owned ImportUser(VorHandle store) {
    const Bytes file = vortest::MakeP12(F().user.key, &F().user,
                                        {&F().intermediate, &F().root}, "p12-pass");
    Owned result(VorImportP12(store, file.data(), static_cast<int>(file.size()), "p12-pass"));
    const Outcome outcome = Read(result.get());
    EXPECT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
    Owned list(VorGetCertificates(result.get()));
    return Owned(VorGetAt(list.get(), 0));
  }

  // The number of certificates `store` lists.
  static int Listed(VorHandle store) {
    Owned result(VorListCertificates(store));
    EXPECT_TRUE(Read(result.get()).ok);
    Owned list(VorGetCertificates(result.get()));
    return VorSize(list.get());
  }

  // Exports the user's certificate with its key from `store`.
  Outcome Export(VorHandle store) {
    return Consume(VorExportP12(store, user_.get(), "export-pass"));
  }

  std::string path_;
  Owned store_;
  Owned user_;
};

// The padding check alone lets about one wrong password in 256 through; then a password change
// would re-protect garbage and every key of the store would be lost.
TEST_F(StorePasswordTest, FourThousandRandomWrongPasswordsAreRefused) {
  store_.reset();
  Owned store = OpenStore(path_);
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> length_of(1, 48);
  std::uniform_int_distribution<int> byte_of(1, 255);
  int accepted = 0;
  int other_failures = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string password(static_cast<size_t>(length_of(random)), '\0');
    for (char& c : password) c = static_cast<char>(byte_of(random));
    if (password == kRightPassword) continue;
    const Outcome outcome = Consume(VorConnect(store.get(), password.c_str()));
    if (outcome.ok) {
      ++accepted;
      ASSERT_TRUE(Consume(VorDisconnect(store.get())).ok);
    } else if (outcome.code != 4 || outcome.text != "Password is Incorrect" ||
               outcome.function != "VorStore::Connect") {
      ++other_failures;
    }
    ASSERT_EQ(VorIsConnected(store.get()), 0);
  }
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(other_failures, 0);

  // The right password still opens the store, which lists, changes its password, reopens with
  // the new one and still opens its key.
  ASSERT_TRUE(Consume(VorConnect(store.get(), kRightPassword)).ok);
  EXPECT_EQ(Listed(store.get()), 3);
  ASSERT_TRUE(Consume(VorChangePassword(store.get(), kRightPassword, "new password")).ok);
  store.reset();
  Owned reopened = OpenStore(path_);
  EXPECT_EQ(Consume(VorConnect(reopened.get(), kRightPassword)).code, 4);
  ASSERT_TRUE(Consume(VorConnect(reopened.get(), "new password")).ok);
  EXPECT_EQ(Listed(reopened.get()), 3);
  const Outcome exported = Export(reopened.get());
  EXPECT_TRUE(exported.ok) << exported.text << " (" << exported.function << ")";
}

TEST_F(StorePasswordTest, ARefusedConnectLeavesTheStoreAsItWas) {
  // Connected: a wrong password changes nothing; the store keeps working with the right one.
  const Outcome refused = Consume(VorConnect(store_.get(), "wrong password"));
  EXPECT_EQ(refused.code, 4);
  EXPECT_EQ(refused.text, "Password is Incorrect");
  EXPECT_EQ(VorIsConnected(store_.get()), 1);
  const Outcome exported = Export(store_.get());
  EXPECT_TRUE(exported.ok) << exported.text << " (" << exported.function << ")";
  EXPECT_TRUE(ImportUser(store_.get()).get() != nullptr);
  EXPECT_TRUE(Consume(VorChangePassword(store_.get(), kRightPassword, "second password")).ok);

  // Opened: still not connected, and the next right password connects.
  Owned opened = OpenStore(path_);
  const std::string last_connected = RawRecord(path_, "ALast Connected");
  EXPECT_EQ(Consume(VorConnect(opened.get(), kRightPassword)).code, 4);
  EXPECT_EQ(VorIsConnected(opened.get()), 0);
  EXPECT_EQ(RawRecord(path_, "ALast Connected"), last_connected);
  EXPECT_EQ(Consume(VorImportCertificate(opened.get(), F().signer.der.data(),
                                         static_cast<int>(F().signer.der.size())))
                .code,
            27);
  ASSERT_TRUE(Consume(VorConnect(opened.get(), "second password")).ok);
  EXPECT_TRUE(Export(opened.get()).ok);
}

// Every operation that unlocks the store secret or opens a stored key reports a password that
// no longer does so as code 4, named after the operation, not as a crypto library text.
TEST_F(StorePasswordTest, UnlockFailuresOutsideConnectAreWrongPasswords) {
  // A second store object on the file changes the password under the first one.
  {
    Owned other = OpenStore(path_);
    ASSERT_TRUE(Consume(VorConnect(other.get(), kRightPassword)).ok);
    ASSERT_TRUE(Consume(VorChangePassword(other.get(), kRightPassword, "changed elsewhere")).ok);
  }
  const Bytes p12 = vortest::MakeP12(F().signer.key, &F().signer, {&F().root}, "p12-pass");
  const unsigned char data[] = "claim";
  struct Case {
    const char* function;
    VorHandle result;
  } cases[] = {
      {"VorStore::ImportP12",
       VorImportP12(store_.get(), p12.data(), static_cast<int>(p12.size()), "p12-pass")},
      {"VorStore::ExportP12", VorExportP12(store_.get(), user_.get(), "export-pass")},
      {"signing (opaque)", VorSignOpaque(store_.get(), user_.get(), data, 5)},
      {"signing (clear)", VorSignClear(store_.get(), user_.get(), data, 5)},
      {"VorStore::ChangePassword",
       VorChangePassword(store_.get(), kRightPassword, "another password")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const Outcome outcome = Consume(c.result);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(outcome.text, "Password is Incorrect");
    // The store's operations name themselves; signing names whichever step unlocked.
    if (std::string(c.function).rfind("Vor", 0) == 0) {
      EXPECT_EQ(outcome.function, c.function);
    }
  }
  // The store wrote nothing under the secret it could not unlock.
  EXPECT_EQ(RawRecord(path_, "K" + Str(vortest::RsaModulus(F().signer.key))), "");
}

// A key record protected under another store's key pass phrase (copied over, or written under
// a secret that was never this store's) does not open: a wrong password, not a crypto text.
TEST_F(StorePasswordTest, AKeyThatTheStoreSecretDoesNotOpenIsAWrongPassword) {
  const std::string other_path = PathOf("other.vst");
  Owned other = CreateStore(other_path, kRightPassword);
  (void)ImportUser(other.get());
  const std::string key_record = "K" + Str(vortest::RsaModulus(F().user.key));
  const std::string foreign_key = RawRecord(other_path, key_record);
  ASSERT_NE(foreign_key, "");
  ASSERT_NE(foreign_key, RawRecord(path_, key_record));
  WriteRawRecord(path_, key_record, foreign_key);

  const unsigned char data[] = "claim";
  const struct {
    const char* label;
    VorHandle result;
  } cases[] = {
      {"export", VorExportP12(store_.get(), user_.get(), "export-pass")},
      {"signing", VorSignOpaque(store_.get(), user_.get(), data, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = Consume(c.result);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(outcome.text, "Password is Incorrect");
    EXPECT_EQ(outcome.function, "OpenSSLEngine::OpenPrivateKey");
  }
  EXPECT_TRUE(Export(other.get()).ok);
}

}  // namespace
