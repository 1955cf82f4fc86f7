// RAII owners for the GMime objects the MIME manager makes, and byte moves between GMime
// streams and SecureBuffers. Internal to src/provider/mime.
#ifndef VOR_PROVIDER_MIME_GMIME_SUPPORT_H_
#define VOR_PROVIDER_MIME_GMIME_SUPPORT_H_

#include <gmime/gmime.h>

#include <memory>

#include "core/secure_buffer.h"

namespace vor::gmime {

// Initialises GMime once per process (thread-safe).
void EnsureInitialised();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
// Owns one reference on a GObject (a GMime object, stream, parser or data wrapper).
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
using FormatOptionsPtr = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

struct ParserOptionsFree {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};
using ParserOptionsPtr = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

// Format options that write CRLF line ends.
FormatOptionsPtr CrlfFormat();

// A memory stream holding a copy of `size` bytes.
GPtr<GMimeStream> StreamOver(const unsigned char* data, size_t size);

// A memory stream that reads `size` bytes at `data` in place, without a copy. The bytes, and
// this owner, must outlive every GMime object made from the stream (declare the owner first).
class BorrowedStream {
 public:
  BorrowedStream(const unsigned char* data, size_t size);
  ~BorrowedStream();
  BorrowedStream(const BorrowedStream&) = delete;
  BorrowedStream& operator=(const BorrowedStream&) = delete;
  GMimeStream* get() const { return stream_.get(); }

 private:
  GByteArray* array_;
  GPtr<GMimeStream> stream_;
};

// Everything left in `stream` from its start. Returns false when the stream cannot be read.
bool ReadAll(GMimeStream* stream, SecureBuffer& out);

// `object` written with CRLF line ends. Returns false when GMime fails to write it.
bool WriteObject(GMimeObject* object, SecureBuffer& out);

}  // namespace vor::gmime

#endif  // VOR_PROVIDER_MIME_GMIME_SUPPORT_H_
