// Starts console runner processes for the service and reaps them when they end.
//
// A runner is started with posix_spawn from an argument vector (never through a shell), in the
// program folder, in a process group of its own (so a Ctrl-C meant for a service run by hand
// does not cut a claim short), with the default signal mask and dispositions, standard input
// and standard output on /dev/null (the response goes to its file; the runner's copy on
// standard output is not wanted in a service log) and standard error inherited.
//
// The launcher owns every child it started until Reap() has collected it; the destructor does
// not wait (the owner decides, see WaitForAll()). Not thread-safe: one owner thread.
#ifndef VOR_SCRIPT_SERVICE_RUNNER_LAUNCHER_H_
#define VOR_SCRIPT_SERVICE_RUNNER_LAUNCHER_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vor::script {

// One runner that has ended.
struct TFinishedRunner {
  pid_t pid = 0;
  std::string tag;           // what Start() was given to remember the runner by
  int wait_status = 0;       // as returned by waitpid
  bool ended_by_us = false;  // EndRunner() or EndOverdue() ended it
};

class TRunnerLauncher {
 public:
  // `program` is the runner's path; `working_dir` the folder it starts in.
  TRunnerLauncher(std::string program, std::string working_dir);
  TRunnerLauncher(const TRunnerLauncher&) = delete;
  TRunnerLauncher& operator=(const TRunnerLauncher&) = delete;

  // Starts the runner with `arguments` (argv[1..]). `tag` names the runner in the reaping
  // report (the service passes the script name). Returns false and sets `error` to the
  // system's text when the process could not be started (missing or non-executable program,
  // no processes left); nothing is then remembered.
  bool Start(const std::vector<std::string>& arguments, const std::string& tag, std::string* error,
             pid_t* started = nullptr);

  // Ends the process group of every runner that has run longer than `limit` (SIGKILL: a stuck
  // claims client may not answer anything gentler) and returns their tags. They are reaped as
  // usual, marked ended_by_us.
  std::vector<std::string> EndOverdue(std::chrono::milliseconds limit);
  // Ends the process groups of all runners (see EndOverdue).
  void EndAll();

  // Collects every runner that has ended, without waiting.
  std::vector<TFinishedRunner> Reap();

  // Waits until every runner has ended or `timeout` has passed, reaping as they end.
  // Returns the runners reaped meanwhile; running() tells whether some are left.
  std::vector<TFinishedRunner> WaitForAll(std::chrono::milliseconds timeout);

  size_t running() const { return children_.size(); }
  std::vector<pid_t> pids() const;
  std::vector<std::string> tags() const;
  bool IsRunning(const std::string& tag) const;
  const std::string& program() const { return program_; }

  // Describes how a runner ended ("exit code 3", "signal 9"), for the log.
  static std::string DescribeStatus(int wait_status);

 private:
  std::string program_;
  std::string working_dir_;
  struct Child {
    std::string tag;
    std::chrono::steady_clock::time_point started;
    bool ended_by_us = false;
  };
  void End(pid_t pid, Child& child);
  std::map<pid_t, Child> children_;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_RUNNER_LAUNCHER_H_
