// Writes a whole file that only the service's user may read (mode 0600): through a new
// temporary file beside it (created with O_EXCL, never through a planted link), flushed to disk
// when `durable` and renamed over the old one, so a reader never sees half of it and a crash
// leaves the old or the new content.
#ifndef VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_
#define VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_

#include <string>

namespace vor::script {

// False (with `error` naming the file and the system's reason) when the file could not be
// written; the old file is then left as it was.
bool WritePrivateFile(const std::string& path, const std::string& content, std::string* error,
                      bool durable = true);

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_
