// GrowingBuffer: an append-only byte buffer for output whose final size is not known in
// advance (deflate and inflate output, MIME text).
//
// Storage is SecureBuffer, doubled when full, so appending n bytes costs O(n) overall; every
// block given up is wiped by SecureBuffer. Release() hands the bytes over as one exact-size
// SecureBuffer. Not thread-safe; one owner at a time.
#ifndef VOR_PROVIDER_ZIP_GROWING_BUFFER_H_
#define VOR_PROVIDER_ZIP_GROWING_BUFFER_H_

#include <cstddef>
#include <cstring>

#include "core/secure_buffer.h"

class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  explicit GrowingBuffer(size_t capacity) : storage_(capacity) {}

  size_t size() const { return size_; }

  void Append(const void* data, size_t length) {
    if (length == 0) return;
    Reserve(size_ + length);
    std::memcpy(storage_.mutable_data() + size_, data, length);
    size_ += length;
  }

  // The bytes written so far as an exact-size buffer; this buffer is empty afterwards.
  SecureBuffer Release() {
    if (size_ == storage_.size()) {
      size_ = 0;
      return std::move(storage_);
    }
    SecureBuffer out(storage_.data(), size_);
    storage_.Clear();
    size_ = 0;
    return out;
  }

 private:
  void Reserve(size_t needed) {
    if (needed <= storage_.size()) return;
    size_t capacity = storage_.size() < 4096 ? 4096 : storage_.size();
    while (capacity < needed) capacity *= 2;
    SecureBuffer larger(capacity);
    if (size_ > 0) std::memcpy(larger.mutable_data(), storage_.data(), size_);
    storage_ = std::move(larger);
  }

  SecureBuffer storage_;
  size_t size_ = 0;
};

#endif  // VOR_PROVIDER_ZIP_GROWING_BUFFER_H_
