// vorstore: the administrator's tool for certificate stores, on the library's C interface
// (vor/vor.h) only. See vorstore.1 and docs/vorstore.md for the commands and exit codes.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "password_reader.h"
#include "vor/vor.h"

namespace vorstore {
namespace {

// Exit codes (documented in vorstore.1).
enum Exit {
  // main returns one of these values, either directly or through a Failure's exit_code.
  kExitOk = 0,
  kExitLibrary = 1,   // the library failed the request
  kExitUsage = 2,     // wrong command line
  kExitPassword = 3,  // no password could be read, or the store refused it
  kExitFile = 4,      // a file named on the command line could not be read or written
  kExitFindings = 5,  // check found problems; verify found failed checks
};

// Compared with the low 16 bits of a result's message code; Require turns it into kExitPassword.
constexpr int kPasswordIncorrect = 4;
// A failed result with this message code is treated as a request the library cannot yet do: Verify
// reports it as such and Check prints "skipped" and does not count a problem.
constexpr int kNotImplemented = 0;
// IsLegacyFile compares sizeof bytes, which takes in the terminating zero, so the file's byte
// right after this text must be zero too.
constexpr char kLegacyHeader[] = "** This file contains an SQLite 2.1 database **";
// KeptName appends it; Migrate strips exactly this length off again to find the journal.
constexpr char kKeptSuffix[] = ".sqlite2-original";

// Printed to stdout for --help and to stderr when no command is given.
const char kUsage[] =
    "Usage: vorstore [options] COMMAND STORE [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  create STORE                 make a new store (new password asked twice)\n"
    "  list STORE                   certificates: kind, subject, issuer, serial, validity, key\n"
    "  list-crls STORE              CRLs: issuer and update times\n"
    "  show STORE CERT              every attribute of one certificate\n"
    "  import-p12 STORE FILE        import a PKCS#12 file (certificates and key)\n"
    "  export-p12 STORE CERT FILE   write a certificate and its key as a new PKCS#12 file\n"
    "  import-cert STORE FILE       import a certificate (DER or PEM)\n"
    "  import-crl STORE FILE        import a CRL (DER or PEM)\n"
    "  remove STORE CERT            remove a certificate (and its key and default marker)\n"
    "  remove-crl STORE CRL         remove a CRL (its number from list-crls)\n"
    "  passwd STORE                 change the store password\n"
    "  verify STORE CERT            validity, chain and CRL checks of a certificate\n"
    "  check STORE                  file integrity, and every record read and every key opened\n"
    "  migrate STORE                move a store of the original format to the current one\n"
    "\n"
    "CERT is the number that list shows, or serial:HEX (the serial number in hex).\n"
    "\n"
    "Options:\n"
    "  --password-fd N       read the store password (one line) from descriptor N\n"
    "  --new-password-fd N   read the new store password from descriptor N (create, passwd)\n"
    "  --p12-password-fd N   read the PKCS#12 pass phrase from descriptor N\n"
    "  --no-password         list, show and verify without connecting (keys unknown)\n"
    "  -h, --help            this text\n"
    "\n"
    "Passwords are read from the terminal without echo unless a descriptor is given; they are\n"
    "never taken from the command line.\n"
    "\n"
    "Exit codes: 0 success; 1 the library failed the request; 2 wrong command line;\n"
    "3 no password could be read, or the store refused it; 4 a file could not be read or\n"
    "written; 5 check found problems, or verify found failed checks.\n";

// One caller handle, released when the object goes.
class Handle {
 public:
  // Owns one VorHandle; null means it owns nothing.
  explicit Handle(VorHandle handle = nullptr) : handle_(handle) {}
  // Each handle the library returns, including list elements, is released once, through this
  // destructor.
  ~Handle() {
    if (handle_ != nullptr) VorRelease(handle_);
  }
  // The source is left null, so only the new owner releases the handle.
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // Swaps instead of releasing: the handle held before passes to `other` and is released when
  // `other` is destroyed. For example, `session_ = Handle(...)` releases the old session when the
  // temporary ends.
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // The caller borrows the handle; ownership stays here.
  VorHandle get() const { return handle_; }

 private:
  VorHandle handle_;
};

// Asks for the length, allocates exactly that many bytes, then trims to the count the copy
// reports. Example: length 10 and 7 copied gives 7 bytes; a length or count of 0 or less gives an
// empty string.
std::string CopyOut(VorHandle object, int (*length_of)(VorHandle),
                    int (*copy)(VorHandle, char*, int)) {
  const int length = length_of(object);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  const int copied = copy(object, bytes.data(), length);
  bytes.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return bytes;
}
// A name and a value share CopyOut and differ only in the two accessors.
std::string NameOf(VorHandle object) { return CopyOut(object, VorGetNameLength, VorGetName); }
std::string ValueOf(VorHandle object) { return CopyOut(object, VorGetValueLength, VorGetValue); }

// (name, value) pairs of an attribute list.
std::vector<std::pair<std::string, std::string>> Pairs(VorHandle list) {
  // Each element handle is released as soon as its name and value have been copied out.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < VorSize(list); ++i) {
    Handle attribute(VorGetAt(list, i));
    pairs.emplace_back(NameOf(attribute.get()), ValueOf(attribute.get()));
  }
  return pairs;
}

// What a failed result says, as one line: text, code and the function that failed.
std::string FailureText(VorHandle result) {
  // If several attributes are named "Function Name", the last one wins.
  std::string function;
  Handle attributes(VorGetAttributes(result));
  for (const auto& [name, value] : Pairs(attributes.get())) {
    if (name == "Function Name") function = value;
  }
  std::string text = CopyOut(result, VorGetMessageTextLength, VorGetMessageText);
  char code[32];
  // Only the low 16 bits are shown: a code of 0x00050004 prints as "code 4".
  std::snprintf(code, sizeof(code), "%d", VorGetMessageCode(result) & 0xffff);
  text += std::string(" (code ") + code + (function.empty() ? "" : ", " + function) + ")";
  return text;
}

// Masked the same way as in FailureText, so comparisons with kPasswordIncorrect and
// kNotImplemented see the printed code.
int MessageCode(VorHandle result) { return VorGetMessageCode(result) & 0xffff; }

// Any answer other than 1 counts as failure.
bool Succeeded(VorHandle result) { return VorIsCallSuccessful(result) == 1; }

// A failure reported to the user; carries the exit code.
struct Failure {
  int exit_code;
  std::string text;
};

// Every error path goes through here; it never returns.
[[noreturn]] void Fail(int exit_code, std::string text) { throw Failure{exit_code, std::move(text)}; }

// Checks a result: on failure raises the library's words with `what` in front.
Handle Require(VorHandle result, const std::string& what) {
  // Ownership is taken before any check, so the result is released even when Fail throws.
  Handle owned(result);
  if (result == nullptr) Fail(kExitLibrary, what + ": no result");
  if (!Succeeded(result)) {
    // Only the password code becomes exit 3; every other library failure is exit 1.
    const int exit_code = MessageCode(result) == kPasswordIncorrect ? kExitPassword : kExitLibrary;
    Fail(exit_code, what + ": " + FailureText(result));
  }
  return owned;
}

// A descriptor of -1 means "ask at the terminal", because ReadPassword reads from /dev/tty for any
// fd below 0.
struct Options {
  int password_fd = -1;
  int new_password_fd = -1;
  int p12_password_fd = -1;
  bool no_password = false;
  std::string command;
  std::vector<std::string> arguments;
};

// An open failure is exit 4 with the system's reason; an empty file gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail(kExitFile, path + ": " + std::strerror(errno));
  std::string bytes;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) Fail(kExitFile, path + ": read error");
  return bytes;
}

// A new file (never an existing one), owner-only: it may hold a private key.
void WriteNewFile(const std::string& path, const std::string& bytes) {
  // O_EXCL makes creation fail if anything exists at the path, including a symbolic link, so no
  // existing file is ever written through. The 0600 mode is further reduced by the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail(kExitFile, path + ": " + std::strerror(errno));
  // Whatever step fails, the descriptor is closed and the partial file removed.
  auto fail = [&](int error) {
    // The reason is taken before close and unlink, which may change errno.
    const std::string reason = std::strerror(error);
    ::close(fd);
    ::unlink(path.c_str());
    Fail(kExitFile, path + ": " + reason);
  };
  size_t done = 0;
  // write may store fewer bytes than asked, so the loop resumes at `done`; an interrupted write is
  // retried.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail(errno);
    done += static_cast<size_t>(put);
  }
  // The data reaches the disk before "wrote" is printed.
  if (::fsync(fd) != 0) fail(errno);
  // The descriptor is already closed at this point, so this path unlinks directly instead of
  // calling `fail`.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    Fail(kExitFile, path + ": " + std::strerror(error));
  }
}

// DER bytes of a file holding DER or PEM: a certificate or (with `crl`) a CRL.
std::string DerOf(const std::string& path, bool crl) {
  // Any "-----BEGIN" anywhere makes the file count as PEM; otherwise the bytes go to the library
  // unchanged, and it decides whether they are DER.
  const std::string bytes = ReadWholeFile(path);
  if (bytes.find("-----BEGIN") == std::string::npos) return bytes;
  // The BIO reads from `bytes` without copying it, so it is freed before `bytes` goes out of
  // scope.
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  unsigned char* der = nullptr;
  int length = -1;
  if (crl) {
    X509_CRL* object = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
    // With `der` null, i2d allocates the output itself, which is why OPENSSL_free releases it
    // below. Only the first PEM object is converted.
    if (object != nullptr) length = i2d_X509_CRL(object, &der);
    X509_CRL_free(object);
  } else {
    X509* object = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (object != nullptr) length = i2d_X509(object, &der);
    X509_free(object);
  }
  BIO_free(bio);
  // No PEM object of the wanted kind, or one that cannot be encoded again, is a file error.
  if (length <= 0) Fail(kExitFile, path + ": no PEM " + (crl ? "CRL" : "certificate") + " in it");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

// A missing, unreadable or shorter file is not in the original format.
bool IsLegacyFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char head[sizeof(kLegacyHeader)] = {};
  const size_t got = std::fread(head, 1, sizeof(head), file);
  std::fclose(file);
  return got == sizeof(head) && std::memcmp(head, kLegacyHeader, sizeof(head)) == 0;
}

// Where the library keeps the original of a moved store: beside the file the path names,
// links followed.
std::string KeptName(const std::string& path) {
  // realpath follows links. If it fails, for example on a missing file, the path is used as given.
  // Example: link.vor naming real.vor gives real.vor.sqlite2-original.
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string base = real != nullptr ? real : path;
  std::free(real);
  return base + kKeptSuffix;
}

// lstat, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Prints the name of every object in the list that `get` takes from an import's result.
void PrintImported(VorHandle result, VorHandle (*get)(VorHandle), const char* what) {
  // The caller picks the list with `get`: certificates for certificate and PKCS#12 imports, CRLs
  // for a CRL import.
  Handle list(get(result));
  for (int i = 0; i < VorSize(list.get()); ++i) {
    Handle object(VorGetAt(list.get(), i));
    std::printf("imported %s%s\n", what, NameOf(object.get()).c_str());
  }
}

// Runs one command. Run opens the store first (except for create and migrate), which sets path_,
// session_ and store_; Connect then uses store_ and path_ and sets connected_, which List and Show
// read to decide whether to ask about keys.
class Tool {
 public:
  explicit Tool(Options options) : options_(std::move(options)) {}
  int Run();

 private:
  // Opens the store named on the command line (a store of the original format is moved to
  // the current one by the library as it opens; the tool says so).
  void OpenStore(const std::string& path);
  void Connect();
  Secret Password(int fd, const std::string& prompt, bool confirm);
  const std::string& Argument(size_t index, const char* what);
  void ExpectArguments(size_t count);

  std::vector<Handle> Certificates();
  std::vector<Handle> Crls();
  // The certificate a CERT argument names.
  Handle SelectCertificate(const std::string& selector);
  std::map<std::string, std::string> AttributesOf(VorHandle object);
  std::string KindOf(const std::map<std::string, std::string>& attributes);

  int Create();
  int List();
  int ListCrls();
  int Show();
  int ImportP12();
  int ExportP12();
  int ImportCertificate();
  int ImportCrl();
  int Remove();
  int RemoveCrl();
  int ChangePassword();
  int Verify();
  int Check();
  int Migrate();

  Options options_;
  Handle session_;
  // Declared after session_, so it is destroyed and released before the session it belongs to.
  Handle store_;
  // Set by OpenStore, Create or Migrate; it appears in prompts, and Check opens it with SQLite.
  std::string path_;
  // Stays false with --no-password; then key questions are skipped.
  bool connected_ = false;
};

// A failed read is exit 3 with the reader's own reason; the Secret is moved out of the optional,
// and a Secret's move wipes the source.
Secret Tool::Password(int fd, const std::string& prompt, bool confirm) {
  std::string error;
  std::optional<Secret> secret = ReadPassword(fd, prompt, confirm, error);
  if (!secret) Fail(kExitPassword, error);
  return std::move(*secret);
}

// An index past the arguments is a usage error that names what is missing.
const std::string& Tool::Argument(size_t index, const char* what) {
  if (index >= options_.arguments.size()) Fail(kExitUsage, std::string("missing ") + what);
  return options_.arguments[index];
}

// Every command takes an exact number of arguments; too many is as wrong as too few.
void Tool::ExpectArguments(size_t count) {
  if (options_.arguments.size() != count) {
    Fail(kExitUsage, options_.command + " takes " + std::to_string(count) + " argument" +
                         (count == 1 ? "" : "s") + " (see --help)");
  }
}

// Whether the file is in the original format, and its kept name, must be worked out before
// VorOpenStore, because opening moves such a store, so afterwards it is no longer in the original
// format.
void Tool::OpenStore(const std::string& path) {
  path_ = path;
  Handle created = Require(VorCreateSession(), "session");
  // `created` is released when this function returns; session_ keeps the session taken from it.
  session_ = Handle(VorGetSession(created.get()));
  const bool legacy = IsLegacyFile(path);
  const std::string kept = legacy ? KeptName(path) : std::string();
  Handle opened = Require(VorOpenStore(session_.get(), path.c_str()), path);
  store_ = Handle(VorGetStore(opened.get()));
  if (legacy) {
    std::fprintf(stderr, "vorstore: %s was in the original format and has been moved to the "
                 "current one; the original is kept as %s\n",
                 path.c_str(), kept.c_str());
  }
}

// The password is wiped when `password` goes at the end of this method; a refused password is exit
// 3 through Require.
void Tool::Connect() {
  Secret password = Password(options_.password_fd, "Store password for " + path_ + ": ", false);
  Require(VorConnect(store_.get(), password.c_str()), "connect");
  connected_ = true;
}

// emplace keeps the first value of a name that repeats; Show reads the list through Pairs to keep
// every value.
std::map<std::string, std::string> Tool::AttributesOf(VorHandle object) {
  Handle result = Require(VorListAttributes(object), "attributes");
  Handle list(VorGetAttributes(result.get()));
  std::map<std::string, std::string> attributes;
  for (auto& [name, value] : Pairs(list.get())) attributes.emplace(name, value);
  return attributes;
}

// The CA flag decides first; otherwise a Location other than "Store" makes a token. A missing
// Location counts as user.
std::string Tool::KindOf(const std::map<std::string, std::string>& attributes) {
  const auto ca = attributes.find("Is CA Cert");
  if (ca != attributes.end() && ca->second == "Yes") return "root";
  const auto location = attributes.find("Location");
  if (location != attributes.end() && location->second != "Store") return "token";
  return "user";
}

// The library's order gives the numbers list prints (index + 1), and SelectCertificate counts in
// the same order.
std::vector<Handle> Tool::Certificates() {
  Handle result = Require(VorListCertificates(store_.get()), "list certificates");
  Handle list(VorGetCertificates(result.get()));
  std::vector<Handle> certificates;
  for (int i = 0; i < VorSize(list.get()); ++i) certificates.emplace_back(VorGetAt(list.get(), i));
  return certificates;
}

std::vector<Handle> Tool::Crls() {
  Handle result = Require(VorListCRLs(store_.get()), "list CRLs");
  Handle list(VorGetCRLs(result.get()));
  std::vector<Handle> crls;
  for (int i = 0; i < VorSize(list.get()); ++i) crls.emplace_back(VorGetAt(list.get(), i));
  return crls;
}

Handle Tool::SelectCertificate(const std::string& selector) {
  std::vector<Handle> certificates = Certificates();
  // All digits means a list number: "2" with two certificates takes index 1, while "0" and numbers
  // past the end are usage errors. "+1" and "-1" are not all digits, so they fail as neither form.
  if (!selector.empty() && std::all_of(selector.begin(), selector.end(), ::isdigit)) {
    // A number too large for unsigned long comes back as ULONG_MAX, which is past the end and so a
    // usage error.
    const unsigned long number = std::strtoul(selector.c_str(), nullptr, 10);
    if (number < 1 || number > certificates.size()) {
      Fail(kExitUsage, "no certificate number " + selector + " (list shows " +
                           std::to_string(certificates.size()) + ")");
    }
    return std::move(certificates[number - 1]);
  }
  if (selector.rfind("serial:", 0) != 0) Fail(kExitUsage, "CERT is a number or serial:HEX");
  // Drops colons and spaces and upper-cases the rest: "ab:cd" and "AB CD" both become "ABCD".
  // Leading zeros are kept, so "serial:01234" does not match "1234".
  auto upper = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c != ':' && c != ' ') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
  };
  const std::string wanted = upper(selector.substr(7));
  std::vector<size_t> matches;
  for (size_t i = 0; i < certificates.size(); ++i) {
    // operator[] gives an empty string when a certificate has no serial attribute, so a bare
    // "serial:" matches exactly those certificates.
    if (upper(AttributesOf(certificates[i].get())["Serial Number (HEX)"]) == wanted) {
      matches.push_back(i);
    }
  }
  if (matches.empty()) Fail(kExitUsage, "no certificate with serial " + selector.substr(7));
  // The user must then choose by number; every matching number is listed.
  if (matches.size() > 1) {
    std::string numbers;
    for (size_t i : matches) numbers += " " + std::to_string(i + 1);
    Fail(kExitUsage, "several certificates have that serial; choose by number:" + numbers);
  }
  return std::move(certificates[matches.front()]);
}

int Tool::Run() {
  const std::string& command = options_.command;
  using Member = int (Tool::*)();
  // Maps each command to its method and its exact argument count; STORE is always argument 0.
  static const std::map<std::string, std::pair<Member, size_t>> kCommands = {
      {"create", {&Tool::Create, 1}},          {"list", {&Tool::List, 1}},
      {"list-crls", {&Tool::ListCrls, 1}},     {"show", {&Tool::Show, 2}},
      {"import-p12", {&Tool::ImportP12, 2}},   {"export-p12", {&Tool::ExportP12, 3}},
      {"import-cert", {&Tool::ImportCertificate, 2}}, {"import-crl", {&Tool::ImportCrl, 2}},
      {"remove", {&Tool::Remove, 2}},          {"remove-crl", {&Tool::RemoveCrl, 2}},
      {"passwd", {&Tool::ChangePassword, 1}},  {"verify", {&Tool::Verify, 2}},
      {"check", {&Tool::Check, 1}},            {"migrate", {&Tool::Migrate, 1}},
  };
  const auto found = kCommands.find(command);
  if (found == kCommands.end()) Fail(kExitUsage, "unknown command '" + command + "' (see --help)");
  ExpectArguments(found->second.second);
  // create makes a file that may not exist yet and migrate must look at the file before the
  // library opens it, so neither gets the store opened here. ExpectArguments has already made sure
  // argument 0 exists.
  if (command != "create" && command != "migrate") OpenStore(Argument(0, "STORE"));
  // Calls the chosen member on this Tool.
  return (this->*found->second.first)();
}

// No store is opened: the session alone creates it.
int Tool::Create() {
  path_ = Argument(0, "STORE");
  Handle created = Require(VorCreateSession(), "session");
  session_ = Handle(VorGetSession(created.get()));
  // At the terminal the new password is asked twice; from a descriptor it is read once.
  Secret password = Password(options_.new_password_fd, "New store password: ", true);
  // The result is only checked; its handle is released at the end of the statement.
  Require(VorCreateStore(session_.get(), path_.c_str(), password.c_str()), path_);
  std::printf("created %s\n", path_.c_str());
  return kExitOk;
}

int Tool::List() {
  // With --no-password the store is read without connecting.
  if (!options_.no_password) Connect();
  std::vector<Handle> certificates = Certificates();
  for (size_t i = 0; i < certificates.size(); ++i) {
    VorHandle certificate = certificates[i].get();
    std::map<std::string, std::string> attributes = AttributesOf(certificate);
    const std::string kind = KindOf(attributes);
    std::string key = "unknown";
    if (connected_) {
      const int available = VorIsPrivateKeyAvailable(store_.get(), certificate);
      // 1 means yes, 0 no, and any other answer prints "-".
      key = available == 1 ? "yes" : available == 0 ? "no" : "-";
    }
    std::printf("%zu  %s  key: %s%s\n", i + 1, kind.c_str(), key.c_str(),
                VorIsDefault(store_.get(), certificate) == 1 ? "  default" : "");
    std::printf("   Subject: %s\n", attributes["Subject"].c_str());
    std::printf("   Issuer:  %s\n", attributes["Issuer"].c_str());
    std::printf("   Serial:  %s\n", attributes["Serial Number (HEX)"].c_str());
    std::printf("   Valid:   %s to %s\n", attributes["Not Before"].c_str(),
                attributes["Not After"].c_str());
  }
  // "1 certificate" and "n certificates".
  std::printf("%zu certificate%s\n", certificates.size(), certificates.size() == 1 ? "" : "s");
  return kExitOk;
}

int Tool::ListCrls() {
  // Never connects, whatever options are given, so CRLs list without a password.
  std::vector<Handle> crls = Crls();
  for (size_t i = 0; i < crls.size(); ++i) {
    std::map<std::string, std::string> attributes = AttributesOf(crls[i].get());
    std::printf("%zu  Issuer: %s\n   Last Update: %s\n   Next Update: %s\n", i + 1,
                attributes["Issuer"].c_str(), attributes["Last Update"].c_str(),
                attributes.count("Next Update") ? attributes["Next Update"].c_str() : "-");
  }
  std::printf("%zu CRL%s\n", crls.size(), crls.size() == 1 ? "" : "s");
  return kExitOk;
}

int Tool::Show() {
  if (!options_.no_password) Connect();
  // The store is connected before the certificate is chosen.
  Handle certificate = SelectCertificate(Argument(1, "CERT"));
  // In the library's order (a name may repeat, such as several distribution points).
  Handle result = Require(VorListAttributes(certificate.get()), "attributes");
  Handle list(VorGetAttributes(result.get()));
  for (const auto& [name, value] : Pairs(list.get())) {
    std::printf("%s: %s\n", name.c_str(), value.c_str());
  }
  // The key line appears only after a connect.
  if (connected_) {
    const int available = VorIsPrivateKeyAvailable(store_.get(), certificate.get());
    std::printf("Private Key: %s\n", available == 1 ? "yes" : available == 0 ? "no" : "-");
  }
  return kExitOk;
}

int Tool::ImportP12() {
  // Reading order on a shared descriptor: the store password first, then the file, then the pass
  // phrase, so a missing file fails before the pass phrase is asked.
  Connect();
  const std::string file = Argument(1, "FILE");
  const std::string bytes = ReadWholeFile(file);
  Secret pass = Password(options_.p12_password_fd, "Pass phrase of " + file + ": ", false);
  // The byte count is passed as an int.
  Handle result = Require(VorImportP12(store_.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()), pass.c_str()),
                          "import " + file);
  PrintImported(result.get(), VorGetCertificates, "");
  return kExitOk;
}

int Tool::ExportP12() {
  Connect();
  // The certificate is chosen before FILE is looked at, so a bad CERT is a usage error even when
  // FILE exists.
  Handle certificate = SelectCertificate(Argument(1, "CERT"));
  const std::string file = Argument(2, "FILE");
  // Checked before the pass phrase is asked, so nothing is asked for a file that would be refused;
  // WriteNewFile's O_EXCL also refuses a file that appears in between.
  if (Exists(file)) Fail(kExitFile, file + ": exists; not replaced");
  Secret pass = Password(options_.p12_password_fd, "New pass phrase for " + file + ": ", true);
  Handle result = Require(VorExportP12(store_.get(), certificate.get(), pass.c_str()), "export");
  // The export result's value holds the PKCS#12 bytes.
  WriteNewFile(file, ValueOf(result.get()));
  std::printf("wrote %s\n", file.c_str());
  return kExitOk;
}

int Tool::ImportCertificate() {
  Connect();
  // DerOf turns PEM into DER and passes other bytes through unchanged.
  const std::string der = DerOf(Argument(1, "FILE"), false);
  Handle result = Require(VorImportCertificate(store_.get(), reinterpret_cast<const unsigned char*>(der.data()),
                                               static_cast<int>(der.size())),
                          "import");
  PrintImported(result.get(), VorGetCertificates, "");
  return kExitOk;
}

int Tool::ImportCrl() {
  Connect();
  // The same as a certificate import, but a PEM file must hold a CRL.
  const std::string der = DerOf(Argument(1, "FILE"), true);
  Handle result = Require(VorImportCRL(store_.get(), reinterpret_cast<const unsigned char*>(der.data()),
                                       static_cast<int>(der.size())),
                          "import");
  PrintImported(result.get(), VorGetCRLs, "CRL of ");
  return kExitOk;
}

int Tool::Remove() {
  Connect();
  Handle certificate = SelectCertificate(Argument(1, "CERT"));
  // The name is copied before the record is removed, to be printed afterwards.
  const std::string subject = NameOf(certificate.get());
  Require(VorRemove(store_.get(), certificate.get()), "remove");
  std::printf("removed %s\n", subject.c_str());
  return kExitOk;
}

int Tool::RemoveCrl() {
  Connect();
  // Listed first so that the numbers match list-crls.
  std::vector<Handle> crls = Crls();
  const std::string& selector = Argument(1, "CRL");
  // Only all-digit selectors count; an empty one also gives 0 here, and so is refused.
  const unsigned long number = std::strtoul(selector.c_str(), nullptr, 10);
  if (selector.empty() || !std::all_of(selector.begin(), selector.end(), ::isdigit) ||
      number < 1 || number > crls.size()) {
    Fail(kExitUsage, "no CRL number " + selector + " (list-crls shows " +
                         std::to_string(crls.size()) + ")");
  }
  // The issuer is read before removal for the message.
  const std::string issuer = NameOf(crls[number - 1].get());
  Require(VorRemove(store_.get(), crls[number - 1].get()), "remove");
  std::printf("removed the CRL of %s\n", issuer.c_str());
  return kExitOk;
}

int Tool::ChangePassword() {
  // Not through Connect: the old password is kept because VorChangePassword needs it again.
  Secret old_password = Password(options_.password_fd, "Current password for " + path_ + ": ", false);
  // Connecting first makes a wrong old password fail with exit 3 before the new password is read.
  Require(VorConnect(store_.get(), old_password.c_str()), "connect");
  Secret new_password = Password(options_.new_password_fd, "New password: ", true);
  // A new password the library refuses is exit 1 through Require.
  Require(VorChangePassword(store_.get(), old_password.c_str(), new_password.c_str()), "passwd");
  std::printf("password changed\n");
  return kExitOk;
}

int Tool::Verify() {
  if (!options_.no_password) Connect();
  Handle certificate = SelectCertificate(Argument(1, "CERT"));
  // Not through Require, so that the not-implemented code can get its own message.
  Handle call(VorVerify(store_.get(), certificate.get()));
  if (call.get() == nullptr || !Succeeded(call.get())) {
    if (call.get() != nullptr && MessageCode(call.get()) == kNotImplemented) {
      Fail(kExitLibrary, "verify: this library cannot verify yet: " + FailureText(call.get()));
    }
    Fail(kExitLibrary, "verify: " + (call.get() != nullptr ? FailureText(call.get()) : "no result"));
  }
  Handle results(VorGetResults(call.get()));
  int failed = 0;
  // Each element is one check: its name, its message text, and a value that is printed as is.
  for (int i = 0; i < VorSize(results.get()); ++i) {
    Handle check(VorGetAt(results.get(), i));
    const bool ok = Succeeded(check.get());
    if (!ok) ++failed;
    // Names are padded to 22 columns plus one space: "Certificate Signature" (21 characters) is
    // followed by two spaces, "CRL Chain Check" (15 characters) by eight.
    std::printf("%-22s %s  %s\n", NameOf(check.get()).c_str(),
                CopyOut(check.get(), VorGetMessageTextLength, VorGetMessageText).c_str(),
                ValueOf(check.get()).c_str());
  }
  std::printf("%s\n", failed == 0 ? "all checks passed" : "some checks failed");
  // A single failed check is enough for exit 5.
  return failed == 0 ? kExitOk : kExitFindings;
}

int Tool::Check() {
  // Every finding is printed and counted, and the check goes on; only the count decides exit 5.
  int problems = 0;
  auto problem = [&](const std::string& text) {
    ++problems;
    std::printf("PROBLEM  %s\n", text.c_str());
  };
  // The file itself: SQLite's own check, read-only beside the library's connection.
  sqlite3* db = nullptr;
  // Run has already opened the store through the library, so a file in the original format has
  // been moved before this read-only check.
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
      // integrity_check returns one row "ok" for a sound file, or one row per fault; several rows
      // are joined with "; ".
      while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!verdict.empty()) verdict += "; ";
        verdict += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
    }
    sqlite3_finalize(statement);
    if (verdict == "ok") {
      std::printf("ok       file integrity\n");
    } else {
      // An empty verdict means the statement failed or gave no rows, so SQLite's last error stands
      // in for it.
      problem("file integrity: " + (verdict.empty() ? std::string(sqlite3_errmsg(db)) : verdict));
    }
  } else {
    // SQLite may hand back a connection even when opening fails; its error message is read from it
    // here and it is closed below in either case.
    problem(std::string("file integrity: cannot open read-only: ") + sqlite3_errmsg(db));
  }
  sqlite3_close(db);

  // The records, through the library: the password opens the store secret, every record is
  // read as its kind, every stored key is decrypted (exported to memory and dropped).
  Connect();
  // Printed only when Connect returns; a refused password ends the run with exit 3 before any
  // summary.
  std::printf("ok       password opens the store secret\n");
  std::map<std::string, int> kinds;
  int keys = 0;
  std::vector<Handle> certificates;
  // Not through Require, so a failed listing becomes a finding instead of ending the check.
  Handle listed(VorListCertificates(store_.get()));
  if (!Succeeded(listed.get())) {
    problem("certificates: " + FailureText(listed.get()));
  } else {
    Handle list(VorGetCertificates(listed.get()));
    for (int i = 0; i < VorSize(list.get()); ++i) certificates.emplace_back(VorGetAt(list.get(), i));
  }
  for (size_t i = 0; i < certificates.size(); ++i) {
    VorHandle certificate = certificates[i].get();
    // AttributesOf uses Require, so a certificate whose attributes cannot be listed ends the check
    // with exit 1.
    const std::map<std::string, std::string> attributes = AttributesOf(certificate);
    ++kinds[KindOf(attributes)];
    // Only keys the library reports as available are opened, by exporting them to memory with a
    // fixed pass phrase; the export is released at once.
    if (VorIsPrivateKeyAvailable(store_.get(), certificate) != 1) continue;
    Handle exported(VorExportP12(store_.get(), certificate, "vorstore check"));
    if (Succeeded(exported.get())) {
      ++keys;
    } else {
      problem("key of certificate " + std::to_string(i + 1) + " (" + NameOf(certificate) +
              "): " + FailureText(exported.get()));
    }
  }
  // operator[] gives 0 for a kind no certificate had.
  std::printf("ok       %zu certificates read (%d user, %d root, %d token); %d keys open\n",
              certificates.size(), kinds["user"], kinds["root"], kinds["token"], keys);
  // Each entry pairs a listing call with the getter for its list.
  struct Listing {
    const char* what;
    VorHandle (*list)(VorHandle);
    VorHandle (*get)(VorHandle);
  };
  for (const Listing& listing : {Listing{"CRLs", VorListCRLs, VorGetCRLs},
                                 Listing{"modules", VorListModules, VorGetModules},
                                 Listing{"directories", VorListDirectories, VorGetDirectories}}) {
    Handle result(listing.list(store_.get()));
    if (!Succeeded(result.get())) {
      // Code 0 counts as not available in this library: it is shown as skipped and not counted as
      // a problem.
      if (MessageCode(result.get()) == kNotImplemented) {
        std::printf("skipped  %s: %s\n", listing.what, FailureText(result.get()).c_str());
      } else {
        problem(std::string(listing.what) + ": " + FailureText(result.get()));
      }
      continue;
    }
    Handle list(listing.get(result.get()));
    std::printf("ok       %d %s read\n", VorSize(list.get()), listing.what);
  }
  std::printf("%s\n", problems == 0 ? "store is sound" : "store has problems");
  // 0 when nothing was found, 5 otherwise.
  return problems == 0 ? kExitOk : kExitFindings;
}

int Tool::Migrate() {
  path_ = Argument(0, "STORE");
  // A missing path is exit 4, with the system's text for ENOENT.
  if (!Exists(path_)) Fail(kExitFile, path_ + ": " + std::strerror(ENOENT));
  // A store already in the current format is success, with nothing changed.
  if (!IsLegacyFile(path_)) {
    std::printf("%s is not in the original format; nothing to move\n", path_.c_str());
    return kExitOk;
  }
  const std::string kept = KeptName(path_);
  // The journal sits beside the real file: stripping the suffix gives the resolved path, so
  // real.vor.sqlite2-original leads to real.vor-journal.
  const bool journal = Exists(kept.substr(0, kept.size() - std::strlen(kKeptSuffix)) + "-journal");
  Handle created = Require(VorCreateSession(), "session");
  session_ = Handle(VorGetSession(created.get()));
  // Opening the store is what moves it; `opened` is kept only so that it is released.
  Handle opened = Require(VorOpenStore(session_.get(), path_.c_str()), path_);
  std::printf("moved %s to the current format\n", path_.c_str());
  std::printf("original kept as %s\n", kept.c_str());
  if (journal) std::printf("its journal kept as %s-journal\n", kept.c_str());
  return kExitOk;
}

// Parses "--name N" / "--name=N" descriptor options; false when `argument` is not one.
bool DescriptorOption(const std::string& name, const std::vector<std::string>& args, size_t& i,
                      int& out) {
  // Accepts "--name N", which consumes the next argument by moving `i` past it, and "--name=N".
  const std::string& argument = args[i];
  std::string value;
  if (argument == name) {
    if (i + 1 >= args.size()) Fail(kExitUsage, name + " needs a descriptor number");
    value = args[++i];
  } else if (argument.rfind(name + "=", 0) == 0) {
    value = argument.substr(name.size() + 1);
  } else {
    return false;
  }
  char* end = nullptr;
  const long fd = std::strtol(value.c_str(), &end, 10);
  // The whole value must be a number from 0 to 65535: "" and "3x" are usage errors.
  if (value.empty() || *end != '\0' || fd < 0 || fd > 65535) {
    Fail(kExitUsage, name + ": '" + value + "' is not a descriptor number");
  }
  // A descriptor that is not open is exit 3, like any other password that cannot be read, and it
  // fails before any store is touched.
  if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    Fail(kExitPassword, name + ": descriptor " + value + " is not open");
  }
  out = static_cast<int>(fd);
  return true;
}

}  // namespace
}  // namespace vorstore

int main(int argc, char** argv) {
  using namespace vorstore;
  // Options and words may come in any order; arguments are handled left to right, so an error in
  // an option before --help fails before help is printed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& argument = args[i];
      if (argument == "-h" || argument == "--help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
      }
      // Each DescriptorOption call checks only its own name, so the three options can be given in
      // any order.
      if (DescriptorOption("--password-fd", args, i, options.password_fd) ||
          DescriptorOption("--new-password-fd", args, i, options.new_password_fd) ||
          DescriptorOption("--p12-password-fd", args, i, options.p12_password_fd)) {
        continue;
      }
      if (argument == "--no-password") {
        options.no_password = true;
      } else if (argument.rfind("--password", 0) == 0 || argument == "-p") {
        Fail(kExitUsage, "passwords are not taken from the command line; use --password-fd N "
                         "or type them at the prompt");
      } else if (argument.size() > 1 && argument[0] == '-') {
        Fail(kExitUsage, "unknown option " + argument + " (see --help)");
      } else if (options.command.empty()) {
        options.command = argument;
      } else {
        options.arguments.push_back(argument);
      }
    }
    // Without a command the usage text goes to stderr and the exit code is 2.
    if (options.command.empty()) {
      std::fputs(kUsage, stderr);
      return kExitUsage;
    }
    // If Run throws, the Tool temporary is destroyed while the stack unwinds, so its handles are
    // released before the message is printed.
    return Tool(std::move(options)).Run();
  } catch (const Failure& failure) {
    // Every failure is printed as one stderr line prefixed with "vorstore:".
    std::fprintf(stderr, "vorstore: %s\n", failure.text.c_str());
    return failure.exit_code;
  }
}
