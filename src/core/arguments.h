// The (data, length) byte arguments of the library's calls, checked once for every call that
// takes them.
#ifndef VOR_CORE_ARGUMENTS_H_
#define VOR_CORE_ARGUMENTS_H_

#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "core/secure_buffer.h"

// The bytes of a (data, length) argument, borrowed for the call: nothing that outlives the call
// may keep them (objects and stores copy what they keep). A negative length is refused with 2,
// a null pointer with a positive length with 1; both name `function`.
inline SecureBuffer BorrowedArgument(const char* function, const unsigned char* data,
                                     int32_t length) {
  VOR_CHECK(function, length >= 0, kVorArgumentInvalid);
  VOR_CHECK(function, data != nullptr || length == 0, kVorArgumentNull);
  return SecureBuffer::Borrow(data, static_cast<size_t>(length));
}

#endif  // VOR_CORE_ARGUMENTS_H_
