/*
 * Spawns runner processes with posix_spawn and tracks each one in children_, keyed by pid, with a
 * tag, a start time and a killed flag. Reap polls every child with WNOHANG and removes the
 * finished ones, returning their status; WaitForAll repeats Reap until no child is left or the
 * timeout passes. EndOverdue and EndAll send SIGKILL to a runner's process group and mark it, but
 * the entry stays until a later Reap collects it, and that flag is passed back in the result.
 */
#include "runner_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The environment is passed to posix_spawn so the runner inherits the service's variables.
extern char** environ;

namespace vor::script {
namespace {

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  // Each init result is remembered so the destructor destroys only what was actually initialised.
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an errno value.
  int Prepare(const std::string& working_dir) {
    if (!attr_ok_ || !actions_ok_) return ENOMEM;
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    // These signals are reset to their default action in the child, whatever disposition the
    // service gave them.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD, SIGPIPE}) {
      sigaddset(&defaults, sig);
    }
    // With an empty mask the runner starts with no signals blocked, even when the spawning thread
    // blocks some.
    int rc = posix_spawnattr_setsigmask(&attr_, &empty_mask);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Process group 0 makes the child lead a new group whose id equals its pid, which End relies
    // on when it calls kill(-pid).
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) {
      rc = posix_spawnattr_setflags(
          &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    // Standard input and output go to /dev/null; descriptor 2 is left untouched, so error output
    // is inherited.
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0 && !working_dir.empty()) {
      rc = posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str());
    }
    return rc;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

}  // namespace

TRunnerLauncher::TRunnerLauncher(std::string program, std::string working_dir)
    : program_(std::move(program)), working_dir_(std::move(working_dir)) {}

bool TRunnerLauncher::Start(const std::vector<std::string>& arguments, const std::string& tag,
                            std::string* error, pid_t* started) {
  std::vector<std::string> owned;
  // argv[0] is the program path, followed by the caller's arguments. The owned strings keep the
  // char pointers valid until posix_spawn returns.
  owned.reserve(arguments.size() + 1);
  owned.push_back(program_);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = setup.Prepare(working_dir_);
  pid_t pid = 0;
  if (rc == 0) {
    rc = posix_spawn(&pid, program_.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  }
  // posix_spawn returns its error number instead of setting errno, which is why rc goes straight
  // to strerror.
  if (rc != 0) {
    if (error) *error = "Could not start " + program_ + ": " + std::strerror(rc);
    return false;
  }
  children_.emplace(pid, Child{tag, std::chrono::steady_clock::now(), false});
  if (started) *started = pid;
  return true;
}

std::vector<TFinishedRunner> TRunnerLauncher::Reap() {
  std::vector<TFinishedRunner> finished;
  for (auto it = children_.begin(); it != children_.end();) {
    int status = 0;
    pid_t got = waitpid(it->first, &status, WNOHANG);
    // A result of 0 means the child is still running, so it stays. ECHILD means the child can no
    // longer be waited for, so it is reported with status 0. Other errors keep the entry for a
    // later try.
    if (got == it->first || (got < 0 && errno == ECHILD)) {
      finished.push_back(
          {it->first, it->second.tag, got == it->first ? status : 0, it->second.ended_by_us});
      it = children_.erase(it);
    } else {
      ++it;
    }
  }
  return finished;
}

std::vector<TFinishedRunner> TRunnerLauncher::WaitForAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<TFinishedRunner> finished = Reap();
  while (!children_.empty() && std::chrono::steady_clock::now() < deadline) {
    // Polls every 20 ms, so the wait can run up to about one poll past the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<TFinishedRunner> more = Reap();
    finished.insert(finished.end(), more.begin(), more.end());
  }
  return finished;
}

bool TRunnerLauncher::IsRunning(const std::string& tag) const {
  for (const auto& [pid, child] : children_) {
    if (child.tag == tag) return true;
  }
  return false;
}

std::vector<pid_t> TRunnerLauncher::pids() const {
  std::vector<pid_t> out;
  for (const auto& [pid, child] : children_) out.push_back(pid);
  return out;
}

std::vector<std::string> TRunnerLauncher::tags() const {
  std::vector<std::string> out;
  for (const auto& [pid, child] : children_) out.push_back(child.tag);
  return out;
}

void TRunnerLauncher::End(pid_t pid, Child& child) {
  // The ended_by_us flag ensures each child is killed at most once.
  if (child.ended_by_us) return;
  // The runner leads its own process group: whatever it started ends with it.
  if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
  child.ended_by_us = true;
}

std::vector<std::string> TRunnerLauncher::EndOverdue(std::chrono::milliseconds limit) {
  std::vector<std::string> ended;
  const auto now = std::chrono::steady_clock::now();
  for (auto& [pid, child] : children_) {
    // Already-killed children are skipped, so each tag appears in the returned list only once.
    if (child.ended_by_us || now - child.started < limit) continue;
    End(pid, child);
    ended.push_back(child.tag);
  }
  return ended;
}

void TRunnerLauncher::EndAll() {
  for (auto& [pid, child] : children_) End(pid, child);
}

// For example, exit(3) gives "exit code 3" and a SIGKILL death gives "signal 9"; any other status
// is printed raw.
std::string TRunnerLauncher::DescribeStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit code " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "status " + std::to_string(wait_status);
}

}  // namespace vor::script
