/*
 * Turns C-interface results into Outcome values, copies name and value bytes out of handles, reads
 * and writes store records directly through SQLite, and sets up one session per test. Read
 * collects the success flag, code, text and, for failed results, the "Function Name" attribute;
 * Consume does the same and also releases the result. The StoreTest constructor points
 * VOR_REGISTRY_DIR at the scratch folder ahead of creating the session. CreateStore and OpenStore
 * check their result and return the store as its own Owned reference.
 */
#include "store_test_support.h"

#include <sqlite3.h>

#include <cstdlib>

// Does not take ownership. The text buffer is sized from the reported length and filled in place,
// so a length of zero or below leaves text empty. Attributes are read only for failed results, and
// if several are named "Function Name" the last one wins.
Outcome Read(VorHandle result) {
  Outcome outcome;
  outcome.ok = VorIsCallSuccessful(result) == 1;
  outcome.code = VorGetMessageCode(result);
  const int length = VorGetMessageTextLength(result);
  if (length > 0) {
    outcome.text.resize(static_cast<size_t>(length));
    VorGetMessageText(result, outcome.text.data(), length);
  }
  if (!outcome.ok) {
    Owned attributes(VorGetAttributes(result));
    for (const auto& [name, value] : AttributePairs(attributes.get())) {
      if (name == "Function Name") outcome.function = value;
    }
  }
  return outcome;
}

Outcome Consume(VorHandle result) {
  // The Owned releases result when Consume returns, after Read has copied everything into strings.
  Owned owned(result);
  return Read(result);
}

namespace {

// Bytes read with a length query followed by a copy, as the C interface hands them out.
std::string CopiedOut(VorHandle object, int (*length_of)(VorHandle),
                      int (*copy)(VorHandle, char*, int)) {
  const int length = length_of(object);
  // A length of zero or below gives an empty string without calling copy.
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  copy(object, bytes.data(), length);
  return bytes;
}

}  // namespace

std::string NameOf(VorHandle object) { return CopiedOut(object, VorGetNameLength, VorGetName); }

std::string ValueOf(VorHandle object) { return CopiedOut(object, VorGetValueLength, VorGetValue); }

std::string RawRecord(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  std::string data;
  // Opened read-only without the create flag, so a missing file fails here. Any failure (open,
  // prepare, no row) returns "", which looks the same as a record whose data is empty.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM records WHERE key = ?1", -1, &select, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_blob(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(select, 0);
        // Copied before finalize, because the column pointer is valid only until the statement is
        // finalized.
        data.assign(static_cast<const char*>(bytes),
                    static_cast<size_t>(sqlite3_column_bytes(select, 0)));
      }
    }
    // sqlite3_finalize and sqlite3_close accept null, so these run whether or not prepare or open
    // succeeded.
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return data;
}

void WriteRawRecord(const std::string& path, const std::string& key, const std::string& data) {
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from this void function at once on failure. The file must already exist,
  // because READWRITE is given without the create flag.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records VALUES(?1, ?2)", -1, &insert, nullptr),
      SQLITE_OK);
  sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
  // EXPECT rather than ASSERT, so finalize and close still run when the step fails.
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

std::vector<std::pair<std::string, std::string>> AttributePairs(VorHandle list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const int size = VorSize(list);
  for (int i = 0; i < size; ++i) {
    // Each element is wrapped in Owned, so its reference is released as soon as its name and value
    // are copied.
    Owned attribute(VorGetAt(list, i));
    pairs.emplace_back(NameOf(attribute.get()), ValueOf(attribute.get()));
  }
  return pairs;
}

StoreTest::StoreTest() {
  ::setenv("VOR_REGISTRY_DIR", scratch_.path().c_str(), 1);
  // The creation result stays alive in session_result_ alongside the session taken from it.
  // Members are destroyed in reverse order, so session_ goes first, then session_result_, then
  // scratch_.
  session_result_ = Owned(VorCreateSession());
  EXPECT_EQ(VorIsCallSuccessful(session_result_.get()), 1);
  session_ = Owned(VorGetSession(session_result_.get()));
}

// The result is released on return, while the store taken from it lives on in the returned Owned.
// A failure is recorded as non-fatal with the failing function named, and whatever VorGetStore
// gives is still returned.
Owned StoreTest::CreateStore(const std::string& path, const char* password) {
  Owned result(VorCreateStore(session(), path.c_str(), password));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
  return Owned(VorGetStore(result.get()));
}

Owned StoreTest::OpenStore(const std::string& path) {
  Owned result(VorOpenStore(session(), path.c_str()));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
  return Owned(VorGetStore(result.get()));
}
