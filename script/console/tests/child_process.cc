/*
 * Runs test programs through posix_spawn, with their output captured in files and read back when
 * wanted. ChildProcess spawns in its constructor and Wait reaps it, through a pidfd when one opens
 * and otherwise by polling. The destructor kills and reaps any child still unreaped. RunProcess
 * runs one child to its end, and ChildrenOf lists a parent's children from /proc.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "scratch_folder.h"

extern char** environ;

namespace vor::script::testing {
namespace {

// Copies the current environment into a map and applies each change, a value setting the variable
// and nullopt erasing it. The child gets one NAME=value per name, sorted, and entries without '='
// are dropped.
std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into `texts`, which must outlive them unchanged; the final nullptr ends the
// array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const EnvironmentChanges& env,
                           const std::string& working_dir, const std::string& capture_dir) {
  // The atomic counter gives each child of this process its own child-N capture files.
  static std::atomic<int> counter{0};
  const std::string stem = capture_dir + "child-" + std::to_string(counter++);
  out_path_ = stem + ".out";
  err_path_ = stem + ".err";
  std::vector<std::string> environment = ChangedEnvironment(env);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // File actions run in order, so the capture files open before the chdir.
  if (!working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Clears any signal mask inherited from the test thread, so signals sent through Signal reach
  // the child.
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // posix_spawn does no PATH search, so argv[0] must be a path; it returns its error number rather
  // than setting errno, hence strerror(rc).
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, argv_pointers.data(),
                       env_pointers.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Once the child is reaped its pid may be reused, so no signal is sent.
void ChildProcess::Signal(int signal_number) const {
  if (!reaped_) kill(pid_, signal_number);
}

// Returns the exit code, -1 when a signal ended the child, or nullopt on timeout; after reaping,
// the stored value comes back at once.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  auto reap = [this] {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  };
  // A pidfd becomes readable the moment the child ends, so the wait (and the run times the
  // benchmarks take from it) is not rounded up to a polling interval.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready = {pidfd, POLLIN, 0};
      // Waits at most the time left, capped at 1000 ms, then reap() checks again.
      poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    close(pidfd);
    if (!reaped_) return std::nullopt;
    return status_;
  }
  // When pidfd_open fails, WaitUntil polls reap every 20 ms.
  if (!WaitUntil(reap, timeout)) return std::nullopt;
  return status_;
}

std::string ChildProcess::Output() const { return ReadFile(out_path_); }
std::string ChildProcess::Errors() const { return ReadFile(err_path_); }

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvironmentChanges& env,
                         const std::string& working_dir, const std::string& capture_dir,
                         std::chrono::milliseconds timeout) {
  ChildProcess child(argv, env, working_dir, capture_dir);
  ProcessResult result;
  std::optional<int> code = child.Wait(timeout);
  // On timeout the child is killed and reaped; exit_code stays -1 and whatever it printed is still
  // returned.
  if (!code) {
    result.timed_out = true;
    child.Signal(SIGKILL);
    child.Wait(std::chrono::seconds(10));
  } else {
    result.exit_code = *code;
  }
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

// Reads the stat line of each numeric /proc entry. The command name in parentheses may hold spaces
// or ')', so state and parent pid are read after the last ')'. A process that vanished mid-scan
// gives empty text and is skipped.
std::vector<ChildInfo> ChildrenOf(pid_t parent) {
  std::vector<ChildInfo> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat_file("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), {});
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    char state = '?';
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back({static_cast<pid_t>(pid), state});
  }
  closedir(proc);
  return children;
}

}  // namespace vor::script::testing
