/*
 * Keeps sensitive bytes in a zero-filled heap block one byte longer than the content, so owned
 * content is followed by a NUL, and wipes that block before freeing it. A buffer either owns its
 * block, as every sized construction, clone, assign or append does, or borrows caller memory,
 * which Clear and the destructor leave alone. Moves hand the block over and leave the source empty
 * and non-owning.
 */
#include "core/secure_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Zero-filled storage of length + 1 bytes (the extra byte keeps the content NUL-terminated).
unsigned char* AllocateZeroed(size_t length) {
  // Keeps length + 1 from wrapping to zero: with length at the largest size_t, calloc would be
  // asked for 0 bytes.
  if (length == std::numeric_limits<size_t>::max()) throw std::bad_alloc();
  void* storage = std::calloc(length + 1, 1);
  if (storage == nullptr) throw std::bad_alloc();
  return static_cast<unsigned char*>(storage);
}

void WipeAndFree(unsigned char* data, size_t length) {
  if (data == nullptr) return;
  explicit_bzero(data, length + 1);
  std::free(data);
}

}  // namespace

const unsigned char SecureBuffer::kEmpty[1] = {0};

SecureBuffer::SecureBuffer(size_t length)
    : data_(AllocateZeroed(length)), size_(length), owned_(true) {}

SecureBuffer::SecureBuffer(const void* data, size_t length) : SecureBuffer(length) {
  if (length > 0) std::memcpy(data_, data, length);
}

SecureBuffer SecureBuffer::FromText(const char* text) {
  if (text == nullptr) return SecureBuffer();
  return SecureBuffer(text, std::strlen(text));
}

SecureBuffer SecureBuffer::FromView(std::string_view text) {
  return SecureBuffer(text.data(), text.size());
}

SecureBuffer SecureBuffer::Borrow(const void* data, size_t length) {
  SecureBuffer buffer;
  buffer.data_ = static_cast<unsigned char*>(const_cast<void*>(data));
  // Borrowed memory is never wiped or freed here, so it must outlive the buffer; null data gives
  // size 0 whatever length says.
  buffer.size_ = data != nullptr ? length : 0;
  buffer.owned_ = false;
  return buffer;
}

SecureBuffer::~SecureBuffer() { Clear(); }

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), owned_(other.owned_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.owned_ = false;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  if (this != &other) {
    // The old block is wiped and freed before this buffer takes over the other's.
    Clear();
    data_ = other.data_;
    size_ = other.size_;
    owned_ = other.owned_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.owned_ = false;
  }
  return *this;
}

SecureBuffer SecureBuffer::Clone() const { return SecureBuffer(data(), size_); }

void SecureBuffer::Clear() {
  if (owned_) WipeAndFree(data_, size_);
  data_ = nullptr;
  size_ = 0;
  owned_ = false;
}

void SecureBuffer::Assign(const void* data, size_t length) {
  // Copy first: `data` may point into this buffer.
  SecureBuffer copy(data, length);
  *this = std::move(copy);
}

void SecureBuffer::Append(const void* data, size_t length) {
  // An empty append to a borrowed buffer still runs, which gives it an owned copy of its content.
  if (length == 0 && owned_) return;
  // Rejects sizes where size_ + length + 1 would overflow; for example, size_ 3 and length 5 give
  // an 8-byte block plus its NUL.
  if (length > std::numeric_limits<size_t>::max() - size_ - 1) throw std::bad_alloc();
  SecureBuffer joined(size_ + length);
  if (size_ > 0) std::memcpy(joined.data_, this->data(), size_);
  if (length > 0) std::memcpy(joined.data_ + size_, data, length);
  *this = std::move(joined);
}

int32_t SecureBuffer::CopyOut(char* buffer, int32_t size) const {
  const size_t max = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  const int32_t length = static_cast<int32_t>(size_ < max ? size_ : max);
  // A null buffer only asks for the needed length, clamped to INT32_MAX.
  if (buffer == nullptr) return length;
  if (size < 0) return -1;
  // Copies at most size bytes and writes no NUL: size_ 10 into size 4 copies 4 bytes and returns
  // 4.
  const int32_t count = size < length ? size : length;
  if (count > 0) std::memcpy(buffer, data(), static_cast<size_t>(count));
  return count;
}

bool SecureBuffer::TextEquals(const char* text) const {
  // Null text compares as empty, and strcmp stops at the first NUL on either side.
  return std::strcmp(c_str(), text != nullptr ? text : "") == 0;
}
