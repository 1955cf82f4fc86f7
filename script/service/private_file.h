// Writes a whole file that only the service's user may read (mode 0600): through a temporary
// file beside it, flushed to disk and renamed over the old one, so a reader never sees half of
// it and a crash leaves the old or the new content.
#ifndef VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_
#define VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_

#include <string>

namespace vor::script {

// False (with `error` naming the file and the system's reason) when the file could not be
// written; the old file is then left as it was.
bool WritePrivateFile(const std::string& path, const std::string& content, std::string* error);

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_PRIVATE_FILE_H_
