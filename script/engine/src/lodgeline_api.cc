#include "kolengine/lodgeline_api.h"

#include <cstring>
#include <vector>

#include "lodgeline/lodgeline.h"

namespace kol {

int32_t TLodgelineAPI::GetErrorText(const std::string& code, std::string& text) {
  if (BufferSize < 0) BufferSize = 1024;
  // One spare zero byte: whatever the interface writes, the text read back ends in a NUL.
  std::vector<char> buffer(static_cast<size_t>(BufferSize) + 1, '\0');
  const int32_t result = getErrorText(SessionId, code.c_str(), buffer.data(), BufferSize);
  if (result == 0) text.assign(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  return result;
}

}  // namespace kol
