/*
 * Turns a script function call into the argument storage that a native call needs. Each parameter
 * goes by its data type into a list of texts, a list of 32-bit numbers, or a list of zero-filled
 * char buffers. Buffers are addressed 1-based, are created on demand, grow for larger outputs and
 * are zeroed on destruction. IsSecretParameter reports which parameters hold pass phrases.
 * FormatWithTexts fills a printf-like format that accepts only string conversions.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "engine_internal.h"

namespace kol {
namespace {

// Every buffer holds at least this many bytes, so Out only has to grow a buffer for sizes above
// 1024.
constexpr size_t kMinimumBufferBytes = 1025;
const std::string kNoText;

// Claims function numbers (function list lines) that take pass phrases, with the kind-4
// ordinals of those parameters.
struct SecretParameters {
  int function_id;
  int ordinals[2];
};
constexpr SecretParameters kSecretParameters[] = {
    {4, {2, 0}},   // createSessionLodgeline
    {19, {1, 0}},  // authoriseDBClaim
    {23, {1, 0}},  // submitPCClaim
    {24, {1, 0}},  // acceptPCClaim
    {25, {1, 0}},  // authorisePCClaim
    {58, {1, 0}},  // authoriseContent
    {62, {2, 0}},  // sendContent
    {63, {1, 0}},  // acceptContent
    {70, {6, 8}},  // createCryptoStore: Passphrase, NewPassphrase
};

}  // namespace

// For kSetKeys only position 1 counts. Otherwise the first table row with the id decides, and
// ordinal 0 never matches. For example, id 70 with ordinal 8 is secret, while ordinal 7 is not.
bool IsSecretParameter(int function_id, int kind4_ordinal, int param_position) {
  if (function_id == kSetKeys) return param_position == 1;
  for (const SecretParameters& entry : kSecretParameters) {
    if (entry.function_id != function_id) continue;
    return kind4_ordinal > 0 &&
           (entry.ordinals[0] == kind4_ordinal || entry.ordinals[1] == kind4_ordinal);
  }
  return false;
}

ParameterLists::ParameterLists(const TKOLFunction& call) {
  for (const TKOLParameter& param : call.Params) {
    switch (param.DataType) {
      case kKindString:
        texts_.push_back(param.Value);
        break;
      case kKindLongInt:
      case kKindInteger:
        // A value that is not an integer is stored as 0.
        numbers_.push_back(ParseScriptInteger(param.Value).value_or(0));
        break;
      case kKindPChar: {
        // A five-character value still gets 1025 zeroed bytes, so the copy ends in NUL and has
        // room up to the minimum size.
        std::vector<char> buffer(std::max(param.Value.size() + 1, kMinimumBufferBytes), '\0');
        std::memcpy(buffer.data(), param.Value.data(), param.Value.size());
        buffers_.push_back(std::move(buffer));
        break;
      }
      default:
        break;
    }
  }
}

ParameterLists::~ParameterLists() {
  for (std::vector<char>& buffer : buffers_) {
    // Writing through volatile keeps these stores from being dropped as dead before the memory is
    // freed.
    volatile char* bytes = buffer.data();
    for (size_t i = 0; i < buffer.size(); ++i) bytes[i] = 0;
  }
}

const std::string& ParameterLists::S(size_t k) const {
  return k < texts_.size() ? texts_[k] : kNoText;
}

int32_t& ParameterLists::N1() {
  // Creates slot 0 when it is missing, so the caller can always write through the returned
  // reference.
  if (numbers_.empty()) numbers_.push_back(0);
  return numbers_[0];
}

// k is 1-based and must be at least 1. Any missing buffers up to k are added at the minimum size.
void ParameterLists::EnsureBuffer(size_t k) {
  while (buffers_.size() < k) buffers_.emplace_back(kMinimumBufferBytes, '\0');
}

char* ParameterLists::B(size_t k) {
  EnsureBuffer(k);
  return buffers_[k - 1].data();
}

char* ParameterLists::Out(size_t k, int32_t n) {
  EnsureBuffer(k);
  std::vector<char>& buffer = buffers_[k - 1];
  // n is the byte count the caller allows to be written. For example, n = 4000 on a 1025-byte
  // buffer grows it to 4001 bytes, while sizes of 1024 or less use the buffer as it is.
  if (n > 1024 && static_cast<size_t>(n) + 1 > buffer.size()) {
    if (static_cast<size_t>(n) + 1 > kMaxOutputBufferBytes) throw std::bad_alloc();
    buffer.resize(static_cast<size_t>(n) + 1, '\0');
  }
  return buffer.data();
}

std::string ParameterLists::Text(size_t k) {
  EnsureBuffer(k);
  const std::vector<char>& buffer = buffers_[k - 1];
  return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

void ParameterLists::SetText(size_t k, std::string_view text) {
  EnsureBuffer(k);
  std::vector<char>& buffer = buffers_[k - 1];
  if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
  // The whole buffer is zeroed first, so no tail of a longer earlier text survives past the new
  // terminator.
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
}

bool FormatWithTexts(std::string_view format, const std::vector<std::string>& args,
                     std::string* out) {
  std::string result;
  size_t next_arg = 0;
  size_t i = 0;
  auto read_number = [&](size_t& pos, int* value) {
    size_t start = pos;
    int64_t number = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      // The number saturates at 1 << 20, so a long run of digits cannot overflow it.
      number = std::min<int64_t>(number * 10 + (format[pos] - '0'), 1 << 20);
      ++pos;
    }
    *value = static_cast<int>(number);
    return pos > start;
  };
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      if (result.size() >= kMaxFormattedBytes) throw std::bad_alloc();
      result += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) return false;
    if (format[i] == '%') {
      result += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type; '*' would take an integer argument.
    size_t pos = i;
    int number = 0;
    if (pos < format.size() && format[pos] == '*') return false;
    // An index followed by ':' moves the argument counter, and later specs without an index
    // continue from there. For example, "%1:-5s|%s" with {"a","bc","d"} gives "bc   |d".
    if (read_number(pos, &number) && pos < format.size() && format[pos] == ':') {
      next_arg = static_cast<size_t>(number);
      ++pos;
    } else {
      // Without a ':' the digits are read again below, this time as the width.
      pos = i;
    }
    bool left = false;
    if (pos < format.size() && format[pos] == '-') {
      left = true;
      ++pos;
    }
    if (pos < format.size() && format[pos] == '*') return false;
    int width = 0;
    read_number(pos, &width);
    int precision = -1;
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      if (pos < format.size() && format[pos] == '*') return false;
      read_number(pos, &precision);
    }
    if (pos >= format.size()) return false;
    const char type = format[pos];
    // Only s and S are accepted. Any other type, a missing argument or a trailing '%' makes the
    // call return false and leaves *out unchanged.
    if (type != 's' && type != 'S') return false;
    if (next_arg >= args.size()) return false;
    std::string value = args[next_arg++];
    if (precision >= 0 && value.size() > static_cast<size_t>(precision))
      value.resize(static_cast<size_t>(precision));
    if (value.size() < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - value.size(), ' ');
      value = left ? value + pad : pad + value;
    }
    if (result.size() + value.size() > kMaxFormattedBytes) throw std::bad_alloc();
    result += value;
    i = pos + 1;
  }
  *out = std::move(result);
  return true;
}

}  // namespace kol
