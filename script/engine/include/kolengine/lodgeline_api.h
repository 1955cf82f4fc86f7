// TLodgelineAPI: reads the claims interface's text for a result code through getErrorText.
//
// Owned by one interpreter and used by its thread only.
#ifndef KOLENGINE_LODGELINE_API_H_
#define KOLENGINE_LODGELINE_API_H_

#include <cstdint>
#include <string>

namespace kol {

class TLodgelineAPI {
 public:
  // A negative size is replaced by 1024 on first use.
  explicit TLodgelineAPI(int32_t buffer_size) : BufferSize(buffer_size) {}

  // Calls getErrorText(SessionId, code, buffer, BufferSize) with a fresh zero-filled buffer.
  // On result 0 `text` becomes the buffer's text; on any other result `text` is left as the
  // caller passed it. Returns the result unchanged.
  int32_t GetErrorText(const std::string& code, std::string& text);

  int32_t BufferSize;
  int32_t SessionId = 0;  // written by the caller before each use
};

}  // namespace kol

#endif  // KOLENGINE_LODGELINE_API_H_
