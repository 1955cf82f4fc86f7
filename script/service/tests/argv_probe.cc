// A stand-in runner for the launcher tests: writes what it was started with to the file named
// by $VOR_PROBE_OUT (one fact per line), then sleeps for $VOR_PROBE_SLEEP_MS milliseconds and
// exits with $VOR_PROBE_EXIT.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("VOR_PROBE_OUT");
  if (out_path) {
    std::ofstream out(out_path, std::ios::trunc);
    for (int i = 0; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    char cwd[4096] = {0};
    out << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    out << "own_group=" << (getpgid(0) == getpid() ? "yes" : "no") << "\n";
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, nullptr, &blocked);
    out << "term_blocked=" << (sigismember(&blocked, SIGTERM) ? "yes" : "no") << "\n";
    char target[4096] = {0};
    ssize_t n = readlink("/proc/self/fd/1", target, sizeof target - 1);
    out << "stdout=" << (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") << "\n";
  }
  if (const char* ms = std::getenv("VOR_PROBE_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  }
  const char* code = std::getenv("VOR_PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
