// SecureBuffer: the owned byte buffer that holds every string, key, blob and path inside the
// PKI library.
//
// Owned storage is always one byte longer than the data and zero-filled, so the content can
// be read as NUL-terminated text (c_str()); before owned storage is released or replaced it is
// overwritten with zeros. A buffer may instead borrow foreign bytes (owned() is false): it then
// never frees or wipes them, and c_str() is only NUL-terminated if the lender's bytes are.
//
// Move-only: moving takes over data, length and ownership and leaves the source empty. Use
// Clone() for an owned deep copy. Not thread-safe; one owner uses it at a time.
#ifndef VOR_CORE_SECURE_BUFFER_H_
#define VOR_CORE_SECURE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SecureBuffer {
 public:
  SecureBuffer() = default;
  // Owned, zero-filled storage of `length` bytes.
  explicit SecureBuffer(size_t length);
  // Owned copy of `length` bytes at `data` (`data` may be null only when `length` is 0).
  SecureBuffer(const void* data, size_t length);
  // Owned copy of the bytes of a text (without its NUL); a null text gives an empty buffer.
  static SecureBuffer FromText(const char* text);
  static SecureBuffer FromView(std::string_view text);
  // Borrows `length` bytes at `data`; the lender keeps them alive while the buffer is used.
  static SecureBuffer Borrow(const void* data, size_t length);

  ~SecureBuffer();
  SecureBuffer(SecureBuffer&& other) noexcept;
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;

  // Owned deep copy (also of a borrowed buffer).
  SecureBuffer Clone() const;

  // Wipes and frees owned storage (forgets borrowed bytes); the buffer is empty afterwards.
  void Clear();
  // Replaces the content by an owned copy of the given bytes.
  void Assign(const void* data, size_t length);
  // Appends bytes; the result is owned (a borrowed buffer is copied first). Old storage is
  // wiped before it is freed.
  void Append(const void* data, size_t length);
  void Append(std::string_view text) { Append(text.data(), text.size()); }

  const unsigned char* data() const { return data_ != nullptr ? data_ : kEmpty; }
  // Writable bytes of an owned buffer (nullptr for a borrowed or empty one).
  unsigned char* mutable_data() { return owned_ ? data_ : nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool owned() const { return owned_; }
  // The bytes as text; "" when empty. See the class comment for borrowed buffers.
  const char* c_str() const { return reinterpret_cast<const char*>(data()); }
  std::string_view view() const { return {c_str(), size_}; }
  std::string ToString() const { return std::string(view()); }

  // The copy rule of the C interface: with a null `buffer` returns the length; otherwise
  // copies min(size, length) bytes without a terminating NUL and returns that count. A
  // negative `size` with a buffer copies nothing and returns -1. Lengths above INT32_MAX are
  // reported as INT32_MAX.
  int32_t CopyOut(char* buffer, int32_t size) const;

  // Compares as NUL-terminated texts (strcmp semantics on the bytes up to the first NUL).
  bool TextEquals(const char* text) const;

 private:
  static const unsigned char kEmpty[1];

  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;
};

#endif  // VOR_CORE_SECURE_BUFFER_H_
