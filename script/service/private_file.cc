/*
 * Fixes mode 0600 and the ".svc-" temporary prefix for platform::ReplaceFile, and turns its
 * nonzero result into a strerror message.
 */
#include "private_file.h"

#include <cstring>

#include "platform/paths.h"

namespace vor::script {

bool WritePrivateFile(const std::string& path, const std::string& content, std::string* error,
                      bool durable) {
  const int failure = platform::ReplaceFile(path, content, 0600, durable, ".svc-");
  if (failure == 0) return true;
  if (error) *error = "Could not write " + path + ": " + std::strerror(failure);
  return false;
}

}  // namespace vor::script
