// Tells whether a dropped script is still open for writing by some process, so that the
// service never hands a half-written script to a runner (and its runner never deletes a file
// whose writer is still writing into it).
//
// Two ways, the first that works for a file:
//  - A lease probe: a read lease (fcntl F_SETLEASE, F_RDLCK) cannot be had while any process
//    has the file open for writing (EAGAIN); it is released at once. Exact, also for a writer
//    that pauses for seconds, and costs two system calls. The kernel grants leases only to the
//    file's owner or a process with CAP_LEASE, and not on every file system.
//  - Where the probe is refused (a service running as a normal user that does not own the
//    dropped file), an inotify watch of the folder: a name that was created or written and has
//    not been closed after writing since (IN_CLOSE_WRITE) is taken as still being written. It
//    only knows what happened after the watch began, and a writer that opens an existing file
//    and pauses before its first write goes unseen; writers should therefore still write under
//    another name (or in another folder) and rename the finished script in.
//
// Neither way adds a wait: a script still being written is passed over and looked at again by
// a later scan. Not thread-safe: one owner thread.
#ifndef VOR_SCRIPT_SERVICE_WRITER_PROBE_H_
#define VOR_SCRIPT_SERVICE_WRITER_PROBE_H_

#include <set>
#include <string>

namespace vor::script {

class TWriterProbe {
 public:
  // Watches `folder` (ending in '/'). Without inotify (no watches left) only the lease probe
  // is used.
  explicit TWriterProbe(const std::string& folder);
  ~TWriterProbe();
  TWriterProbe(const TWriterProbe&) = delete;
  TWriterProbe& operator=(const TWriterProbe&) = delete;

  // True when the file `name` in the folder, open read-only as `fd`, has a writer.
  bool HasWriter(const std::string& name, int fd);

  // For tests: never use the lease probe, as for a service that may not take leases.
  void DisableLeaseProbe() { lease_probe_ = false; }
  bool watching() const { return inotify_fd_ >= 0; }

 private:
  // Takes the pending inotify events into being_written_.
  void Drain();

  int inotify_fd_ = -1;
  bool lease_probe_ = true;
  std::set<std::string> being_written_;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_WRITER_PROBE_H_
