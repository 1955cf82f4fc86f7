// Test support: runs the real programs as child processes with a chosen environment, and
// looks at the processes a parent has.
#ifndef VOR_SCRIPT_CONSOLE_TESTS_CHILD_PROCESS_H_
#define VOR_SCRIPT_CONSOLE_TESTS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vor::script::testing {

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct ProcessResult {
  int exit_code = -1;  // -1 when the process was killed or timed out
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A child process whose standard output and error go to files in `capture_dir`. The child is
// killed (SIGKILL) and reaped when the object goes away while it is still running.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, const EnvironmentChanges& env,
               const std::string& working_dir, const std::string& capture_dir);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // Waits for the end of the process; nullopt (still running) after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string out_path_;
  std::string err_path_;
};

// Runs a program to its end (killed after `timeout`) and returns what it printed.
ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvironmentChanges& env,
                         const std::string& working_dir, const std::string& capture_dir,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

struct ChildInfo {
  pid_t pid = 0;
  char state = '?';  // from /proc/<pid>/stat: 'Z' for a zombie
};
// The processes whose parent is `parent`.
std::vector<ChildInfo> ChildrenOf(pid_t parent);

// Polls `condition` every 20 ms until it holds or `timeout` passes; returns its last answer.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout);

}  // namespace vor::script::testing

#include <thread>

namespace vor::script::testing {

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vor::script::testing

#endif  // VOR_SCRIPT_CONSOLE_TESTS_CHILD_PROCESS_H_
