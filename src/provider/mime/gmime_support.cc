#include "provider/mime/gmime_support.h"

#include <mutex>

#include "provider/zip/growing_buffer.h"

namespace vor::gmime {

void EnsureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

FormatOptionsPtr CrlfFormat() {
  FormatOptionsPtr options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  return options;
}

GPtr<GMimeStream> StreamOver(const unsigned char* data, size_t size) {
  static const unsigned char kNothing[1] = {0};
  return GPtr<GMimeStream>(g_mime_stream_mem_new_with_buffer(
      reinterpret_cast<const char*>(data != nullptr ? data : kNothing), size));
}

BorrowedStream::BorrowedStream(const unsigned char* data, size_t size) {
  static unsigned char nothing[1] = {0};
  // The array only lends the bytes: the stream does not own it, and only its header is freed.
  array_ = g_byte_array_new_take(data != nullptr ? const_cast<guint8*>(data) : nothing, size);
  stream_.reset(g_mime_stream_mem_new_with_byte_array(array_));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream_.get()), FALSE);
}

BorrowedStream::~BorrowedStream() {
  stream_.reset();
  g_byte_array_free(array_, FALSE);
}

namespace {

// Wipes and frees the byte array of a memory stream the caller made.
struct WipedByteArray {
  GByteArray* array = g_byte_array_new();
  ~WipedByteArray() {
    if (array->len > 0) explicit_bzero(array->data, array->len);
    g_byte_array_free(array, TRUE);
  }
};

}  // namespace

bool ReadAll(GMimeStream* stream, SecureBuffer& out) {
  if (g_mime_stream_reset(stream) == -1) return false;
  // Streams of parsed content know their length: read straight into a buffer of that size.
  const gint64 known = g_mime_stream_length(stream);
  GrowingBuffer bytes(known > 0 ? static_cast<size_t>(known) : 0);
  char chunk[16384];
  for (;;) {
    const ssize_t n = g_mime_stream_read(stream, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.Append(chunk, static_cast<size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
  out = bytes.Release();
  return true;
}

bool WriteObject(GMimeObject* object, SecureBuffer& out) {
  WipedByteArray array;
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(array.array));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
  FormatOptionsPtr options = CrlfFormat();
  if (g_mime_object_write_to_stream(object, options.get(), stream.get()) < 0) return false;
  if (g_mime_stream_flush(stream.get()) < 0) return false;
  out.Assign(array.array->data, array.array->len);
  return true;
}

}  // namespace vor::gmime
