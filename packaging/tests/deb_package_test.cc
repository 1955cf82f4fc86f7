// The Debian package: built with CPack from this build, its contents and control data read
// back with dpkg-deb, checked by lintian and systemd-analyze, and unpacked into a scratch root
// whose installed service, run as a user other than root, answers a dropped claim script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "../../script/console/tests/child_process.h"
#include "../../script/console/tests/sample_scripts.h"
#include "../../script/console/tests/scratch_folder.h"

#ifndef VOR_BUILD_DIR
#error "VOR_BUILD_DIR must name the build folder"
#endif
#ifndef VOR_PROJECT_VERSION
#error "VOR_PROJECT_VERSION must name the project's version"
#endif

namespace fs = std::filesystem;

namespace vor::script {
namespace {

using testing::ChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::ScratchFolder;
using testing::WaitUntil;
using testing::WriteFile;

// This is the time limit for every external tool this test runs, from cpack over the whole build
// down to a single dpkg-deb listing.
constexpr auto kTool = std::chrono::seconds(180);
// The user the service runs as when the test runs as root (nobody, nogroup).
constexpr uid_t kOtherUser = 65534;

// The package is built once per test program in SetUpTestSuite and shared by all tests through
// static members. SetUp fails each test, printing cpack's output, when no .deb was found.
class DebPackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder is created once for the suite and deleted in TearDownTestSuite, so every test's
    // folders live under the same scratch path.
    folder_ = new ScratchFolder("deb");
    // Only the parent of the made path is used: the out folder becomes CPack's output prefix, so
    // the .deb lands there.
    const std::string out = folder_->Make("out/x");
    // cpack runs in the build folder with the build's own CPackConfig; -B puts CPack's working
    // tree in the scratch folder.
    ProcessResult result = RunProcess(
        {"/usr/bin/cpack", "-G", "DEB", "--config",
         std::string(VOR_BUILD_DIR) + "/CPackConfig.cmake", "-B", folder_->path() + "cpack", "-D",
         "CPACK_OUTPUT_FILE_PREFIX=" + fs::path(out).parent_path().string()},
        {}, VOR_BUILD_DIR, folder_->path(), kTool);
    // Both streams are kept for SetUp's failure message.
    build_output_ = result.out + result.err;
    // If cpack failed, no .deb exists and package_ stays empty.
    for (const auto& entry : fs::directory_iterator(fs::path(out).parent_path())) {
      if (entry.path().extension() == ".deb") package_ = entry.path().string();
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // An ASSERT in SetUp ends the test before its body runs.
  void SetUp() override { ASSERT_FALSE(package_.empty()) << build_output_; }

  // The failure message reads argv[1], so every argv given must have at least two elements. A
  // non-zero exit is a non-fatal failure, and stdout is answered anyway.
  static std::string Tool(const std::vector<std::string>& argv) {
    ProcessResult result = RunProcess(argv, {}, folder_->path(), folder_->path(), kTool);
    EXPECT_EQ(result.exit_code, 0) << argv[0] << " " << argv[1] << ": " << result.err;
    return result.out;
  }
  // The package unpacked into a scratch root (once for the test program). Its links between
  // top-level folders are absolute, as Debian wants them; here each is pointed at the same
  // path inside the scratch root, as a change of root would resolve it.
  static const std::string& Root() {
    // This function-local static is unpacked on the first call only. Every later test sees the
    // same tree, including files an earlier test changed, such as the setup file the service test
    // rewrites.
    static const std::string root = [] {
      const std::string folder = folder_->Make("root/x");
      const std::string path = fs::path(folder).parent_path().string();
      Tool({"/usr/bin/dpkg-deb", "-x", package_, path});
      // For example, var/lib/vor/service/wrnsr -> /usr/lib/vor/wrnkolrun becomes a link to the
      // root path followed by /usr/lib/vor/wrnkolrun. Relative links such as kavol ->
      // ../../share/vor/kavol are left as they are.
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (!entry.is_symlink()) continue;
        const fs::path target = fs::read_symlink(entry.path());
        if (!target.is_absolute()) continue;
        fs::remove(entry.path());
        fs::create_symlink(path + target.string(), entry.path());
      }
      return path;
    }();
    return root;
  }

  static ScratchFolder* folder_;
  static std::string package_;
  static std::string build_output_;
};

ScratchFolder* DebPackageTest::folder_ = nullptr;
std::string DebPackageTest::package_;
std::string DebPackageTest::build_output_;

TEST_F(DebPackageTest, ContentsInTheirDebianPlaces) {
  // The file name carries the project version and a fixed amd64 architecture.
  EXPECT_EQ(fs::path(package_).filename().string(),
            std::string("vor_") + VOR_PROJECT_VERSION + "_amd64.deb");
  const std::string listing = Tool({"/usr/bin/dpkg-deb", "-c", package_});
  for (const char* path :
       {"./usr/lib/vor/wrnkolsvc", "./usr/lib/vor/wrnkolrun", "./usr/lib/vor/libLodgelineC.so",
        "./usr/share/vor/kavol/lodgeline-sim.jar", "./usr/lib/vor/kavonline_function_calls.txt",
        "./usr/lib/vor/ecodes.txt", "./etc/vor/wrnkolsvc.inf",
        "./lib/systemd/system/wrnkolsvc.service", "./usr/lib/sysusers.d/vor.conf",
        "./usr/share/doc/vor/copyright", "./usr/share/doc/vor/changelog.gz",
        "./usr/lib/vor/vorstore", "./usr/share/man/man1/vorstore.1.gz", "./var/lib/vor/service/"}) {
    // The leading space and trailing newline make each path match a whole entry, so
    // ./usr/lib/vor/vorstore must be its own line and not the start of a longer name. Folders end
    // in a slash, as ./var/lib/vor/service/ shows.
    EXPECT_THAT(listing, HasSubstr(std::string(" ") + path + "\n")) << path;
  }
  for (const char* link :
       {"./usr/lib/vor/wrnsr -> wrnkolrun", "./usr/lib/vor/kavol -> ../../share/vor/kavol",
        "./usr/lib/vor/wrnkolsvc.inf -> /etc/vor/wrnkolsvc.inf",
        "./var/lib/vor/service/wrnsr -> /usr/lib/vor/wrnkolrun",
        "./var/lib/vor/service/wrnkolsvc.inf -> /etc/vor/wrnkolsvc.inf",
        "./var/lib/vor/service/kavol -> /usr/share/vor/kavol",
        "./var/lib/vor/service/ecodes.txt -> /usr/lib/vor/ecodes.txt"}) {
    // Links are matched as dpkg-deb prints them: the name, then " -> ", then the target.
    EXPECT_THAT(listing, HasSubstr(link)) << link;
  }
  // Nothing of the hand-installed layout, and every entry is root's.
  EXPECT_THAT(listing, Not(HasSubstr("./opt/")));
  // Each non-empty listing line must show owner and group root/root.
  for (const std::string& line : testing::SplitLines(listing)) {
    if (!line.empty()) {
      EXPECT_THAT(line, HasSubstr(" root/root ")) << line;
    }
  }
}

TEST_F(DebPackageTest, ControlDataNamesVersionDependenciesAndScripts) {
  // dpkg-deb -I prints the control fields and names each control member; the loop below finds
  // those names by a leading space.
  const std::string info = Tool({"/usr/bin/dpkg-deb", "-I", package_});
  EXPECT_THAT(info, HasSubstr(std::string("Version: ") + VOR_PROJECT_VERSION + "\n"));
  EXPECT_THAT(info, HasSubstr("Package: vor\n"));
  // -f prints the Depends field alone, so these checks cannot match text elsewhere in the control
  // data.
  const std::string depends = Tool({"/usr/bin/dpkg-deb", "-f", package_, "Depends"});
  // From dpkg-shlibdeps (the C library, OpenSSL of the PKI library) and the Java runtime.
  EXPECT_THAT(depends, HasSubstr("libc6 (>="));
  EXPECT_THAT(depends, HasSubstr("libssl3 (>="));
  EXPECT_THAT(depends, HasSubstr("default-jre-headless | java17-runtime-headless"));
  EXPECT_THAT(depends, HasSubstr("systemd | systemd-standalone-sysusers | systemd-sysusers"));
  for (const char* part : {"conffiles", "postinst", "prerm", "postrm", "md5sums"}) {
    EXPECT_THAT(info, HasSubstr(std::string(" ") + part)) << part;
  }
  const std::string control = folder_->Make("control/x");
  const std::string control_dir = fs::path(control).parent_path().string();
  Tool({"/usr/bin/dpkg-deb", "-e", package_, control_dir});
  // The setup file must be the only conffile.
  EXPECT_EQ(ReadFile(control_dir + "/conffiles"), "/etc/vor/wrnkolsvc.inf\n");
  const std::string postinst = ReadFile(control_dir + "/postinst");
  EXPECT_THAT(postinst, HasSubstr("systemd-sysusers"));
  EXPECT_THAT(postinst, HasSubstr("deb-systemd-helper enable"));
  EXPECT_THAT(postinst, HasSubstr("dpkg-statoverride --update --add root vor 1770"));
  EXPECT_THAT(ReadFile(control_dir + "/prerm"), HasSubstr("deb-systemd-invoke stop"));
  const std::string postrm = ReadFile(control_dir + "/postrm");
  // The data goes on purge only.
  const size_t purge = postrm.find("if [ \"$1\" = purge ]; then");
  ASSERT_NE(purge, std::string::npos);
  const size_t removal = postrm.find("rm -rf \"$data/service\"");
  ASSERT_NE(removal, std::string::npos);
  EXPECT_GT(removal, purge);
}

TEST_F(DebPackageTest, LintianFindsNoErrors) {
  // --tag-display-limit 0 lifts lintian's cap on repeated tags, so the printed report is complete.
  ProcessResult result = RunProcess({"/usr/bin/lintian", "--tag-display-limit", "0", package_}, {},
                                    folder_->path(), folder_->path(), kTool);
  const std::string report = result.out + result.err;
  EXPECT_EQ(result.exit_code, 0) << report;  // lintian fails on errors
  for (const std::string& line : testing::SplitLines(report)) {
    // rfind with position 0 is a starts-with test: any line opening with "E: " is an error tag.
    EXPECT_FALSE(line.rfind("E: ", 0) == 0) << line;
  }
  std::cout << report;  // the warnings, for the record
}

TEST_F(DebPackageTest, SystemdAcceptsTheHardenedUnit) {
  const std::string unit = Root() + "/lib/systemd/system/wrnkolsvc.service";
  // Verified as installed, its program taken from the unpacked tree (verify checks that the
  // program exists and can be run).
  const std::string copy = folder_->Make("verify/wrnkolsvc.service");
  // Only the ExecStart prefix is rewritten, and only in a copy. The unit inside the root stays as
  // packaged and is read again below for its exact lines.
  WriteFile(copy, std::regex_replace(ReadFile(unit), std::regex("ExecStart=/usr/lib/vor/"),
                                     "ExecStart=" + Root() + "/usr/lib/vor/"));
  ProcessResult verify = RunProcess({"/usr/bin/systemd-analyze", "verify", copy}, {},
                                    folder_->path(), folder_->path(), kTool);
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  // Any output, even a warning, fails the test.
  EXPECT_EQ(verify.out + verify.err, "") << "no complaint";
  // --offline=true reads the unit file without asking a running systemd.
  ProcessResult security =
      RunProcess({"/usr/bin/systemd-analyze", "security", "--offline=true", "--threshold=25", unit},
                 {}, folder_->path(), folder_->path(), kTool);
  std::smatch score;
  const std::string text = security.out;
  // The regex takes the first score. For example, "Overall exposure level for wrnkolsvc.service:
  // 2.1 OK" yields 2.1, which passes the check against 2.5.
  ASSERT_TRUE(
      std::regex_search(text, score, std::regex(R"(Overall exposure level for \S+: (\d+\.\d))")))
      << text << security.err;
  EXPECT_LE(std::stod(score[1]), 2.5) << text;
  const std::string content = ReadFile(unit);
  // Each expected line ends in a newline so that it must match a whole setting line.
  for (const char* line :
       {"ExecStart=/usr/lib/vor/wrnkolsvc\n", "User=vor\n",
        "Environment=VOR_PROGRAM_DIR=/var/lib/vor/service\n", "ProtectSystem=strict\n",
        "ProtectHome=yes\n", "PrivateTmp=yes\n", "NoNewPrivileges=yes\n",
        "SystemCallFilter=@system-service\n", "WantedBy=multi-user.target\n"}) {
    EXPECT_THAT(content, HasSubstr(line));
  }
}

TEST_F(DebPackageTest, UnpackedRunnerNamesTheJavaRuntimeItFound) {
  const std::string root = Root();
  const std::string work = folder_->Make("runner/x");
  const std::string dir = fs::path(work).parent_path().string() + "/";
  // This is a one-line script ending in CRLF.
  WriteFile(dir + "hello.klf", "PRINTF,,,,\"%s\",\"hello\"\r\n");
  // The runner is started through the wrnsr link, and VOR_REGISTRY_DIR points into the scratch
  // folder.
  ProcessResult result = RunProcess({root + "/usr/lib/vor/wrnsr", dir + "hello.klf", dir},
                                    {{"VOR_PROGRAM_DIR", std::nullopt},
                                     {"VOR_REGISTRY_DIR", dir + "registry"},
                                     {"java_jre_dll", std::nullopt},
                                     {"kavol_lib_path", std::nullopt}},
                                    dir, folder_->path(), kTool);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = testing::SplitLines(result.out);
  ASSERT_FALSE(lines.empty());
  // MatchesRegex must match the whole first line, so the runner has to print the absolute path of
  // a libjvm.so under lib/server.
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("Checking java version: Java runtime found: "
                                                "/.*/lib/server/libjvm\\.so"));
  // The answer is written beside the script, named after it with .resp.
  EXPECT_THAT(ReadFile(dir + "hello.resp"), HasSubstr("hello"));
  // Started by hand, its program folder is /usr/lib/vor, where the setup file is linked:
  // logging is on, into that folder.
  EXPECT_THAT(ReadFile(root + "/usr/lib/vor/WRNKOLSVClog.txt"), HasSubstr("Function was PRINTF"));
}

// Makes a folder for the service's user (the test's own, or nobody's when the test is root).
void GiveToServiceUser(const std::string& path) {
  // When the test is not root, the service runs as the test's own user, who already owns the
  // folder, so chown is needed only for root.
  fs::create_directories(path);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
  }
}

TEST_F(DebPackageTest, UnpackedServiceAnswersADroppedClaimAsAnotherUser) {
  const std::string root = Root();
  // The path ends in a slash because the log name is appended directly below.
  const std::string program_folder = root + "/var/lib/vor/service/";
  const std::string site = folder_->Make("site/x");
  const std::string base = fs::path(site).parent_path().string() + "/";
  for (const char* folder : {"link", "response", "store", "registry"}) {
    GiveToServiceUser(base + folder);
  }
  GiveToServiceUser(program_folder);
  // As a site edits its setup: the drop and response folders of this scratch site.
  std::string setup = ReadFile(root + "/etc/vor/wrnkolsvc.inf");
  // [^\r\n]* stops before the line end, so a CRLF setup file keeps its line endings. The edit
  // stays in the shared root for any later test.
  setup =
      std::regex_replace(setup, std::regex("LINKFILEDIR=[^\r\n]*"), "LINKFILEDIR=" + base + "link");
  setup = std::regex_replace(setup, std::regex("RESPONSEDIR=[^\r\n]*"),
                             "RESPONSEDIR=" + base + "response");
  WriteFile(root + "/etc/vor/wrnkolsvc.inf", setup);

  std::vector<std::string> argv = {root + "/usr/lib/vor/wrnkolsvc"};
  // As root, setpriv switches to uid and gid 65534 and clears supplementary groups before the
  // service starts.
  if (geteuid() == 0) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  // The unit's environment, pointed into the scratch root.
  ChildProcess service(argv,
                       {{"VOR_PROGRAM_DIR", program_folder},
                        {"VOR_REGISTRY_DIR", base + "registry"},
                        {"kavol_lib_path", std::nullopt},
                        {"java_jre_dll", std::nullopt},
                        {"lodge_api_log", std::nullopt},
                        {"HOME", base + "store"}},
                       program_folder, base);
  const std::string log = program_folder + "WRNKOLSVClog.txt";
  // The claim is dropped only after the service logs its start; the wait lasts up to 30 s.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("Service Started.") != std::string::npos; },
                        std::chrono::seconds(30)))
      << ReadFile(log) << service.Output() << service.Errors();
  WriteFile(base + "link/claim.klf", testing::ClaimScript(base + "store"));
  if (geteuid() == 0) {
    // The dropped file is given to the service user as well.
    ASSERT_EQ(chown((base + "link/claim.klf").c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string response = base + "response/claim.resp";
  // The outcome is recorded before the service is stopped and asserted only after Wait, so a
  // missing answer still stops the child first.
  const bool answered =
      WaitUntil([&] { return testing::Exists(response); }, std::chrono::seconds(60));
  service.Signal(SIGTERM);
  // SIGTERM must end the service with exit code 0.
  EXPECT_EQ(service.Wait(std::chrono::seconds(60)), 0);
  ASSERT_TRUE(answered) << ReadFile(log);
  EXPECT_THAT(ReadFile(response), HasSubstr(testing::kClaimScriptOutput));
  // The service's own files are in its program folder, written by the other user.
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  // When the test is root, a non-zero owner shows the log was written by the other user; when it
  // is not root, this holds for the test's own user.
  EXPECT_NE(info.st_uid, 0u);
  EXPECT_THAT(ReadFile(log), HasSubstr("Running KOL Script claim.klf"));
}

}  // namespace
}  // namespace vor::script
