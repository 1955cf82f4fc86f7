// vorstore as a user runs it: a separate process, passwords through a pipe descriptor, files
// made by the openssl tool and by the original format's B-tree layer, results checked in the
// store and with openssl.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

// posix_spawnp hands the child this environment, so the VOR_REGISTRY_DIR that each test's
// constructor sets reaches every spawned tool.
extern char** environ;

namespace {

// If the file cannot be opened, the stream buffer yields end of file at once and the result is an
// empty string, so a missing output file reads as empty output.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The target is truncated first, so an existing copy is replaced whole.
void CopyFile(const std::string& from, const std::string& to) {
  std::ofstream(to, std::ios::binary) << ReadFile(from);
}

// lstat, so a symbolic link counts as existing even when the file it names does not.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// exit_code stays -1 when the program could not be started; Spawn maps a death by signal to 128
// plus the signal number.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with `args`; `fd3` (when given) is readable by the program on descriptor 3.
// With `detach` the program runs in a new session, without a controlling terminal.
ToolRun Spawn(const std::vector<std::string>& args, const std::string& folder,
          const std::string* fd3 = nullptr, bool detach = false) {
  // stdout and stderr go to files in the test's folder, truncated on each run and read only after
  // the child has exited; stdin is /dev/null, so a tool that reads standard input sees end of file
  // at once.
  const std::string out_path = folder + "/.out", err_path = folder + "/.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The whole content is written and the write end closed before the child starts, so the tool
  // reads its lines and then end of file; the content must fit in the pipe's buffer, because
  // nothing reads it until the child runs.
  int pipe_fds[2] = {-1, -1};
  if (fd3 != nullptr) {
    EXPECT_EQ(::pipe(pipe_fds), 0);
    EXPECT_EQ(::write(pipe_fds[1], fd3->data(), fd3->size()), static_cast<ssize_t>(fd3->size()));
    ::close(pipe_fds[1]);
    // The child gets the read end as descriptor 3, which is the number every --...-fd 3 option in
    // the tests names.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 3);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session has no controlling terminal, so opening /dev/tty fails in the child; this is how
  // a tool run with no descriptor and no terminal is tested.
  if (detach) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  ToolRun run;
  // posix_spawnp searches PATH, which is how a bare "openssl" is found.
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Example: a child killed by SIGKILL (9) gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The parent's read end is closed only after waitpid, so the pipe stays readable for the whole
  // run.
  if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

// What the openssl tool makes once for all tests: a root CA, a user certificate it issued
// (serial 0x1234) with its key, and a PKCS#12 file of both.
class VorstoreTest : public testing::Test {
 protected:
  // Runs once before the suite's tests. mkdir leaves an existing folder in place, and each openssl
  // step overwrites its output, so files from an earlier run are replaced.
  static void SetUpTestSuite() {
    const char* root = std::getenv("VOR_TEST_TMP");
    fixtures_ = std::string(root != nullptr ? root : "/tmp") + "/openssl-fixtures";
    ::mkdir(fixtures_.c_str(), 0700);
    const std::string f = fixtures_;
    // The user certificate is marked as no CA, so the tool lists it as a user certificate and not
    // as a root.
    std::ofstream(f + "/user.ext") << "basicConstraints=CA:FALSE\n"
                                      "keyUsage=digitalSignature,keyEncipherment\n";
    // The steps must run in this order: the CA signs the user's request, the DER copy feeds
    // import-cert, the PKCS#12 file uses the pass phrase that StoreWithUser sends, and the legacy
    // CRL is turned into PEM so that import-crl gets the same CRL in both encodings.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f + "/ca.key",
         "-subj", "/C=AU/O=Vorstore Test/CN=Vorstore Root", "-days", "3650", "-out", f + "/ca.pem"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f + "/user.key", "-subj",
         "/C=AU/O=Vorstore Test/CN=Vorstore User", "-out", f + "/user.csr"},
        {"openssl", "x509", "-req", "-in", f + "/user.csr", "-CA", f + "/ca.pem", "-CAkey",
         f + "/ca.key", "-set_serial", "0x1234", "-days", "365", "-extfile", f + "/user.ext", "-out",
         f + "/user.pem"},
        {"openssl", "x509", "-in", f + "/user.pem", "-outform", "DER", "-out", f + "/user.der"},
        {"openssl", "pkcs12", "-export", "-in", f + "/user.pem", "-inkey", f + "/user.key",
         "-certfile", f + "/ca.pem", "-passout", "pass:p12 pass", "-out", f + "/user.p12"},
        {"openssl", "crl", "-inform", "DER", "-in", std::string(VOR_LEGACY_FIXTURES) + "/crl.der",
         "-outform", "PEM", "-out", f + "/crl.pem"},
    };
    // A failing step stops the suite's setup and shows openssl's stderr together with the
    // subcommand name.
    for (const auto& step : steps) {
      const ToolRun run = Spawn(step, f);
      ASSERT_EQ(run.exit_code, 0) << step[1] << ": " << run.err;
    }
  }

  // Each test gets a folder named after it, emptied and made again, so stores and outputs from
  // other tests or runs cannot interfere.
  VorstoreTest() {
    const char* root = std::getenv("VOR_TEST_TMP");
    folder_ = std::string(root != nullptr ? root : "/tmp") + "/" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    ::mkdir(folder_.c_str(), 0700);
    ::setenv("VOR_REGISTRY_DIR", folder_.c_str(), 1);
  }

  // vorstore with `args`; `passwords` (one per line) arrive on descriptor 3.
  ToolRun Vorstore(std::vector<std::string> args, const std::string& passwords = "") {
    // Every run gets descriptor 3, even when `passwords` is empty; in that case the tool sees an
    // open pipe that is already at end of file.
    args.insert(args.begin(), VORSTORE_PROGRAM);
    return Spawn(args, folder_, &passwords);
  }
  // Per-test files go in the test's folder.
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Fixtures made once by openssl for the whole suite.
  static std::string Fixture(const std::string& name) { return fixtures_ + "/" + name; }
  // Files that ship with the tests, among them stores of the original format and the CRL.
  static std::string Legacy(const std::string& name) {
    return std::string(VOR_LEGACY_FIXTURES) + "/" + name;
  }

  // A new store with the user's PKCS#12 file imported.
  std::string StoreWithUser() {
    // Both passwords travel through one pipe; the tool reads one line per password, the store
    // password first and then the pass phrase.
    const std::string store = Path("store.vor");
    EXPECT_EQ(Vorstore({"--new-password-fd", "3", "create", store}, "store pass\n").exit_code, 0);
    const ToolRun imported = Vorstore({"--password-fd", "3", "--p12-password-fd", "3", "import-p12",
                                   store, Fixture("user.p12")},
                                  "store pass\np12 pass\n");
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    return store;
  }

  // Shared by all tests; set once in SetUpTestSuite.
  static std::string fixtures_;
  std::string folder_;
};

std::string VorstoreTest::fixtures_;

// Runs every malformed command line and checks its exit code, then runs a tool that has neither a
// descriptor nor a terminal.
TEST_F(VorstoreTest, HelpUsageAndPasswordsNeverFromTheCommandLine) {
  const ToolRun help = Vorstore({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
  EXPECT_NE(help.out.find("migrate STORE"), std::string::npos);
  // Expected codes: 2 for a missing command, an unknown command, a missing STORE, a password on
  // the command line, a descriptor that is not a number, or an extra argument; 3 for descriptor 9,
  // which is not open in the child and is refused before the store is touched.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  for (const Case& c : {Case{{}, 2}, Case{{"frobnicate", "x"}, 2}, Case{{"list"}, 2},
                        Case{{"--password=secret", "list", "x"}, 2},
                        Case{{"--password", "secret", "list", "x"}, 2},
                        Case{{"--password-fd", "x", "list", "x"}, 2},
                        Case{{"--password-fd", "9", "list", Path("none.vor")}, 3},
                        Case{{"list", Path("none.vor"), "extra"}, 2}}) {
    // The arguments joined together label a failing case.
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    EXPECT_EQ(Vorstore(c.args).exit_code, c.exit_code) << joined;
  }
  // No descriptor and no terminal: nothing to read a password from.
  const std::string store = StoreWithUser();
  // No descriptor is given, so the tool tries /dev/tty, which a detached process cannot open; the
  // result is exit 3 with the "no terminal" text.
  const ToolRun detached = Spawn({VORSTORE_PROGRAM, "list", store}, folder_, nullptr, true);
  EXPECT_EQ(detached.exit_code, 3);
  EXPECT_NE(detached.err.find("no terminal"), std::string::npos) << detached.err;
}

// Everything a program on a pseudo-terminal shows until `until` appears (or it ends).
std::string ReadTerminal(int terminal, const std::string& until) {
  // Stops when `until` has been seen, after 10 seconds with nothing to read, or when a read fails
  // or returns nothing, which happens once the child has closed the terminal.
  std::string shown;
  while (shown.find(until) == std::string::npos) {
    struct pollfd ready = {terminal, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    char chunk[256];
    const ssize_t got = ::read(terminal, chunk, sizeof(chunk));
    if (got <= 0) break;
    shown.append(chunk, static_cast<size_t>(got));
  }
  return shown;
}

// Drives the tool through a pseudo-terminal: a create prompts twice, and the typed password must
// never appear in what the terminal shows.
TEST_F(VorstoreTest, PasswordsTypedAtTheTerminalAreNotEchoed) {
  const std::string store = Path("typed.vor");
  int terminal = -1;
  // The child gets the pseudo-terminal as its controlling terminal, so the tool's /dev/tty is this
  // terminal and no descriptor option is needed.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(VORSTORE_PROGRAM, "vorstore", "create", store.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Typing only after the prompt matters: the tool turns echo off with a flush before it writes
  // the prompt, so bytes typed earlier would be thrown away.
  std::string shown = ReadTerminal(terminal, "New store password: ");
  // 13 bytes: the 12 characters of the password and the line feed.
  ASSERT_EQ(::write(terminal, "typed secret\n", 13), 13);
  shown += ReadTerminal(terminal, "Again: ");
  ASSERT_EQ(::write(terminal, "typed secret\n", 13), 13);
  // "created" is what Create prints on success.
  shown += ReadTerminal(terminal, "created");
  // A tool still waiting for input would wait for ever.
  if (shown.find("created") == std::string::npos) ::kill(pid, SIGKILL);
  // The exit status is taken after the child has ended or been killed, so waitpid cannot hang.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // With echo off the typed characters never come back; only the line feed is echoed.
  EXPECT_EQ(shown.find("typed secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("created"), std::string::npos) << shown;
  // The password typed is the store's.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "check", store}, "typed secret\n").exit_code, 0);
}

// Runs the store commands on a store holding the openssl user and its root, then checks the
// exported key with openssl.
TEST_F(VorstoreTest, CreateImportListShowAndExportAgainstOpenssl) {
  const std::string store = StoreWithUser();
  struct stat info;
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  // The store file is expected to be readable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const ToolRun list = Vorstore({"--password-fd", "3", "list", store}, "store pass\n");
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The root shows "-" because List prints it for any key answer other than 1 or 0.
  EXPECT_NE(list.out.find("1  user  key: yes"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2  root  key: -"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("CN=Vorstore User"), std::string::npos);
  // 1234 is the -set_serial value from the suite's setup, without its 0x.
  EXPECT_NE(list.out.find("Serial:  1234"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2 certificates"), std::string::npos);
  // Without a password the list still shows everything, keys as unknown.
  const ToolRun open_list = Vorstore({"--no-password", "list", store});
  EXPECT_EQ(open_list.exit_code, 0);
  EXPECT_NE(open_list.out.find("1  user  key: unknown"), std::string::npos) << open_list.out;
  // A wrong password is refused with its own exit code.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "list", store}, "wrong pass\n").exit_code, 3);

  const ToolRun by_serial = Vorstore({"--password-fd", "3", "show", store, "serial:1234"}, "store pass\n");
  ASSERT_EQ(by_serial.exit_code, 0) << by_serial.err;
  EXPECT_NE(by_serial.out.find("Subject: "), std::string::npos);
  EXPECT_NE(by_serial.out.find("CN=Vorstore User"), std::string::npos);
  EXPECT_NE(by_serial.out.find("Private Key: yes"), std::string::npos);
  // A number and a serial select the same certificate, because colons are dropped before serials
  // are compared.
  EXPECT_EQ(Vorstore({"--no-password", "show", store, "1"}).out,
            Vorstore({"--no-password", "show", store, "serial:12:34"}).out);
  // There are only two certificates, so number 3 is a usage error; no certificate has serial 99.
  EXPECT_EQ(Vorstore({"--no-password", "show", store, "3"}).exit_code, 2);
  EXPECT_EQ(Vorstore({"--no-password", "show", store, "serial:99"}).exit_code, 2);

  const std::string exported = Path("exported.p12");
  // The store password comes first and the new pass phrase second; a descriptor read is never
  // confirmed, so one line is enough.
  const ToolRun exporting = Vorstore({"--password-fd", "3", "--p12-password-fd", "3", "export-p12",
                                  store, "1", exported},
                                 "store pass\nnew p12 pass\n");
  ASSERT_EQ(exporting.exit_code, 0) << exporting.err;
  ASSERT_EQ(::stat(exported.c_str(), &info), 0);
  // WriteNewFile creates the export with owner-only permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // openssl reads the file, and its key is the user's key.
  const ToolRun key = Spawn({"openssl", "pkcs12", "-in", exported, "-passin", "pass:new p12 pass",
                         "-nocerts", "-nodes", "-out", Path("exported.key")},
                        folder_);
  // openssl must be able to open the export with the new pass phrase.
  ASSERT_EQ(key.exit_code, 0) << key.err;
  // Equal RSA moduli mean the exported key is the one openssl made.
  const ToolRun modulus = Spawn({"openssl", "rsa", "-in", Path("exported.key"), "-noout", "-modulus"}, folder_);
  const ToolRun original = Spawn({"openssl", "rsa", "-in", Fixture("user.key"), "-noout", "-modulus"}, folder_);
  EXPECT_EQ(modulus.out, original.out);
  // This keeps two empty outputs from passing as equal.
  EXPECT_FALSE(modulus.out.empty());
  // An existing file is never replaced.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "--p12-password-fd", "3", "export-p12", store, "1",
                      exported},
                     "store pass\nother\n")
                .exit_code,
            4);
}

// Imports a PEM root and a DER user, imports one CRL in both encodings, then removes the CRL and
// the user.
TEST_F(VorstoreTest, ImportCertificatesAndCrlsInDerAndPemThenRemove) {
  const std::string store = Path("store.vor");
  ASSERT_EQ(Vorstore({"--new-password-fd", "3", "create", store}, "store pass\n").exit_code, 0);
  // root.pem goes through DerOf's PEM conversion and user.der passes through unchanged.
  const ToolRun root = Vorstore({"--password-fd", "3", "import-cert", store, Legacy("root.pem")}, "store pass\n");
  ASSERT_EQ(root.exit_code, 0) << root.err;
  const ToolRun user = Vorstore({"--password-fd", "3", "import-cert", store, Fixture("user.der")}, "store pass\n");
  ASSERT_EQ(user.exit_code, 0) << user.err;
  EXPECT_NE(user.out.find("imported"), std::string::npos);
  const ToolRun list = Vorstore({"--password-fd", "3", "list", store}, "store pass\n");
  // "no" means the library answered 0, because a certificate imported on its own has no key.
  EXPECT_NE(list.out.find("1  user  key: no"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2  root"), std::string::npos) << list.out;

  // The same CRL in DER and then in PEM.
  for (const std::string& crl : {Legacy("crl.der"), Fixture("crl.pem")}) {
    const ToolRun imported = Vorstore({"--password-fd", "3", "import-crl", store, crl}, "store pass\n");
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
  }
  // The same issuer twice: one CRL.
  const ToolRun crls = Vorstore({"list-crls", store});
  // The trailing line feed tells the singular count line apart from "1 CRLs" or a longer number.
  EXPECT_NE(crls.out.find("1 CRL\n"), std::string::npos) << crls.out;
  EXPECT_NE(crls.out.find("Northside Root CA"), std::string::npos);
  // A certificate given as a CRL has no "-----BEGIN", so its bytes reach the library unchanged;
  // the library refuses them, which gives exit 1.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "import-crl", store, Fixture("user.der")}, "store pass\n").exit_code, 1);
  // A missing file fails in ReadWholeFile with exit 4.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "import-crl", store, Path("missing.der")}, "store pass\n").exit_code, 4);

  // After the only CRL is removed, number 1 is out of range, so the second removal is a usage
  // error.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "remove-crl", store, "1"}, "store pass\n").exit_code, 0);
  EXPECT_NE(Vorstore({"list-crls", store}).out.find("0 CRLs"), std::string::npos);
  EXPECT_EQ(Vorstore({"--password-fd", "3", "remove-crl", store, "1"}, "store pass\n").exit_code, 2);
  // Only the imported root remains after the user is removed.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "remove", store, "serial:1234"}, "store pass\n").exit_code, 0);
  const ToolRun after = Vorstore({"--no-password", "list", store});
  EXPECT_NE(after.out.find("1 certificate\n"), std::string::npos) << after.out;
  EXPECT_EQ(after.out.find("Vorstore User"), std::string::npos);
}

// Changes the password, then checks that the old one is refused and the new one still opens the
// key.
TEST_F(VorstoreTest, PasswdChangesThePasswordAndKeysStillOpen) {
  const std::string store = StoreWithUser();
  const ToolRun changed = Vorstore({"--password-fd", "3", "--new-password-fd", "3", "passwd", store},
                               "store pass\nnew store pass\n");
  ASSERT_EQ(changed.exit_code, 0) << changed.err;
  // The old password is now refused with exit 3.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "list", store}, "store pass\n").exit_code, 3);
  const ToolRun check = Vorstore({"--password-fd", "3", "check", store}, "new store pass\n");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // "1 keys open" comes from Check's summary line.
  EXPECT_NE(check.out.find("1 keys open"), std::string::npos) << check.out;
  // A wrong old password changes nothing; a too short new one is the library's refusal.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "--new-password-fd", "3", "passwd", store},
                     "store pass\nx y z\n").exit_code,
            3);
  // The old password is accepted here, so exit 1 comes from VorChangePassword refusing the new
  // one.
  EXPECT_EQ(Vorstore({"--password-fd", "3", "--new-password-fd", "3", "passwd", store},
                     "new store pass\nabc\n").exit_code,
            1);
}

// A store checks as sound until one of its key records is overwritten behind the library's back.
TEST_F(VorstoreTest, CheckFindsADamagedKeyRecord) {
  const std::string store = StoreWithUser();
  const ToolRun sound = Vorstore({"--password-fd", "3", "check", store}, "store pass\n");
  EXPECT_EQ(sound.exit_code, 0) << sound.out;
  // Check pads its "ok" and "PROBLEM" prefixes to one width, which is why several spaces follow
  // "ok".
  EXPECT_NE(sound.out.find("ok       file integrity"), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find("store is sound"), std::string::npos);
  // Spoil the encrypted key in place.
  sqlite3* db = nullptr;
  // The store is opened with SQLite directly, outside the tool.
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  // Overwrites the data of the records that the key prefix in the WHERE clause selects.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = X'3082000100' WHERE substr(key,1,1) = X'4B'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const ToolRun spoiled = Vorstore({"--password-fd", "3", "check", store}, "store pass\n");
  // Exit 5 comes from the failed key export, and the problem line names the certificate by its
  // list number.
  EXPECT_EQ(spoiled.exit_code, 5) << spoiled.out;
  EXPECT_NE(spoiled.out.find("PROBLEM  key of certificate 1"), std::string::npos) << spoiled.out;
}

// Verifies a user that has a CRL in the store, then one whose issuer has none.
TEST_F(VorstoreTest, VerifyPrintsEveryCheckAndFailsWhenOneFails) {
  // The original-format store holds the user, its root and the root's current CRL.
  const std::string legacy = Path("basic.vor");
  CopyFile(Legacy("basic.vor"), legacy);
  // verify opens the copy, which moves it to the current format first.
  const ToolRun sound = Vorstore({"--password-fd", "3", "verify", legacy, "1"}, "Legacy Pass 2005\n");
  EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
  // Each check's name appears on its own line.
  for (const char* check : {"Not Before", "Not After", "Certificate Signature", "CRL Check"}) {
    EXPECT_NE(sound.out.find(check), std::string::npos) << check << "\n" << sound.out;
  }
  EXPECT_NE(sound.out.find("all checks passed"), std::string::npos);
  // The openssl-made user has no CRL of its issuer in the store.
  const std::string store = StoreWithUser();
  // The openssl user's issuer has no CRL in the store, so one check fails and the exit code is 5.
  const ToolRun missing_crl = Vorstore({"--password-fd", "3", "verify", store, "1"}, "store pass\n");
  EXPECT_EQ(missing_crl.exit_code, 5) << missing_crl.out << missing_crl.err;
  // The signature check still passes; only the CRL chain fails.
  EXPECT_NE(missing_crl.out.find("Certificate Signature  OK"), std::string::npos) << missing_crl.out;
  EXPECT_NE(missing_crl.out.find("CRL Chain Check        FAIL"), std::string::npos) << missing_crl.out;
}

TEST_F(VorstoreTest, MigrateAndEveryCommandOnStoresOfTheOriginalFormat) {
  // "interrupted" also has a journal file, which is copied next to the store under the name
  // "<store>-journal".
  for (const std::string name : {"basic", "interrupted"}) {
    SCOPED_TRACE(name);
    const std::string store = Path(name + ".vor");
    CopyFile(Legacy(name + ".vor"), store);
    // Checks the journal's presence with lstat.
    if (Exists(Legacy(name + ".vor-journal"))) CopyFile(Legacy(name + ".vor-journal"), store + "-journal");
    const ToolRun moved = Vorstore({"migrate", store});
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    // The kept name is the store's path plus the suffix, since the path reaches the file without a
    // link.
    EXPECT_NE(moved.out.find("original kept as " + store + ".sqlite2-original"), std::string::npos);
    // The journal line appears only for the store that has a journal.
    EXPECT_EQ(moved.out.find("journal kept") != std::string::npos, name == "interrupted");
    // The kept original is byte for byte the fixture.
    EXPECT_TRUE(ReadFile(store + ".sqlite2-original") == ReadFile(Legacy(name + ".vor")));
    // A second migrate finds the current format and moves nothing.
    const ToolRun again = Vorstore({"migrate", store});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_NE(again.out.find("nothing to move"), std::string::npos);
    // The migrated store opens with the password of the original-format fixture.
    const ToolRun check = Vorstore({"--password-fd", "3", "check", store}, "Legacy Pass 2005\n");
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("2 certificates read (1 user, 1 root, 0 token); 1 keys open"),
              std::string::npos)
        << check.out;
  }
  // Through a symbolic link the file it names moves, and the kept name is beside that file.
  const std::string real = Path("real.vor");
  // The link names this file, so the file moves and its kept copy lies beside it.
  CopyFile(Legacy("basic.vor"), real);
  // migrate is given the link's name.
  ASSERT_EQ(::symlink(real.c_str(), Path("link.vor").c_str()), 0);
  const ToolRun linked = Vorstore({"migrate", Path("link.vor")});
  EXPECT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_NE(linked.out.find("original kept as " + real + ".sqlite2-original"), std::string::npos)
      << linked.out;
  // The kept name follows the link to the real file.
  EXPECT_TRUE(Exists(real + ".sqlite2-original"));
  // Any command moves a store it opens, and says so.
  const std::string store = Path("listed.vor");
  // A plain list on an original-format store also moves it.
  CopyFile(Legacy("large.vor"), store);
  const ToolRun list = Vorstore({"--password-fd", "3", "list", store}, "Legacy Pass 2005\n");
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The summary line is on stdout; the notice that the store was moved goes to stderr.
  EXPECT_NE(list.out.find("302 certificates"), std::string::npos);
  EXPECT_NE(list.err.find("original format"), std::string::npos);
  // A damaged one stays as it was, with the library's words.
  const std::string damaged = Path("damaged.vor");
  // The first 200000 bytes keep the header, so the file is still taken as the original format, but
  // the library cannot read the rest.
  const std::string bytes = ReadFile(Legacy("large.vor")).substr(0, 200000);
  std::ofstream(damaged, std::ios::binary) << bytes;
  const ToolRun failed = Vorstore({"migrate", damaged});
  // The library's error becomes exit 1, its SQLite text and code appear in stderr, and the file is
  // left untouched.
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("The database disk image is malformed (code 11"), std::string::npos)
      << failed.err;
  EXPECT_TRUE(ReadFile(damaged) == bytes);
  // A path that does not exist is exit 4.
  EXPECT_EQ(Vorstore({"migrate", Path("none.vor")}).exit_code, 4);
}

}  // namespace
