/*
 * Test helpers built on the store's C interface. The constructor creates a password-protected
 * store file in the scratch folder and registers one module in it, and later calls read that store
 * back. Token and TokenNames walk a fresh token listing on each call. Certificates turns a result
 * or list into owned handles, PemFile and TrustFile run openssl and cat through the shell, and
 * RecordKeys reads the store file directly with SQLite.
 */
#include "token_test_support.h"

#include <sqlite3.h>

namespace vortest {

TokenStoreTest::TokenStoreTest(const char* module_name, const std::string& library) {
  store_path_ = PathOf("tokens.store");
  store_ = CreateStore(store_path_, "store-password");
  // A failure to add the module is recorded but does not stop the constructor, so later lookups
  // may then find no tokens.
  EXPECT_TRUE(Consume(VorAddModule(store_.get(), module_name, library.c_str())).ok);
}

Owned TokenStoreTest::Token(const std::string& serial) {
  Owned result(VorListTokens(store_.get()));
  Owned tokens(VorGetTokens(result.get()));
  for (int i = 0; i < VorSize(tokens.get()); ++i) {
    Owned token(VorGetAt(tokens.get(), i));
    // The first token whose name matches is returned; with no match the caller gets an empty
    // Owned.
    if (NameOf(token.get()) == serial) return token;
  }
  return Owned();
}

std::vector<std::pair<std::string, std::string>> TokenStoreTest::TokenNames() {
  std::vector<std::pair<std::string, std::string>> names;
  Owned result(VorListTokens(store_.get()));
  Owned tokens(VorGetTokens(result.get()));
  for (int i = 0; i < VorSize(tokens.get()); ++i) {
    Owned token(VorGetAt(tokens.get(), i));
    Owned attributes(VorGetAttributes(token.get()));
    std::string label;
    for (const auto& [name, value] : AttributePairs(attributes.get())) {
      // A token without a "Label" attribute gets an empty label; if the attribute repeats, the
      // last value wins.
      if (name == "Label") label = value;
    }
    names.emplace_back(NameOf(token.get()), label);
  }
  return names;
}

std::vector<Owned> TokenStoreTest::Certificates(VorHandle result_or_list) {
  std::vector<Owned> certificates;
  Owned list(VorGetCertificates(result_or_list));
  // When the handle yields no certificate list, the handle itself is indexed as the list.
  VorHandle source = list.get() != nullptr ? list.get() : result_or_list;
  for (int i = 0; i < VorSize(source); ++i) certificates.emplace_back(VorGetAt(source, i));
  return certificates;
}

std::string TokenStoreTest::PemFile(const std::string& name, const Bytes& der) {
  const std::string der_path = PathOf(name + ".der");
  const std::string pem_path = PathOf(name);
  WriteFile(der_path, der);
  // The paths are single-quoted for the shell, so names containing a quote would break the
  // command.
  EXPECT_EQ(RunCommand("openssl x509 -inform DER -in '" + der_path + "' -out '" + pem_path + "'"),
            0);
  return pem_path;
}

std::string TokenStoreTest::TrustFile() {
  const Fixtures& f = Fixtures::Get();
  const std::string chain = PathOf("chain.pem");
  EXPECT_EQ(RunCommand("cat '" + PemFile("root.pem", f.root.der) + "' '" +
                       PemFile("intermediate.pem", f.intermediate.der) + "' > '" + chain + "'"),
            0);
  return chain;
}

std::vector<std::string> TokenStoreTest::RecordKeys(const std::string& prefix) const {
  std::vector<std::string> keys;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store_path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key FROM records ORDER BY key", -1, &select, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(select) == SQLITE_ROW) {
        std::string key(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(select, 0)));
        // An empty prefix keeps every key, and keys shorter than the prefix compare unequal and
        // are dropped.
        if (key.compare(0, prefix.size(), prefix) == 0) keys.push_back(key);
      }
    }
    sqlite3_finalize(select);
  }
  // This sits outside the if because SQLite can return a connection even when opening fails, and
  // closing a null pointer does nothing.
  sqlite3_close(db);
  return keys;
}

}  // namespace vortest
