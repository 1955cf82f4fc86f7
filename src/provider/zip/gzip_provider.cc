#include "provider/zip/gzip_provider.h"

#include <zlib.h>

#include <cstdint>
#include <string>

#include "core/exception.h"
#include "provider/zip/growing_buffer.h"

namespace {

constexpr size_t kWorkingBufferSize = 16384;
constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr int kOperatingSystem = 11;
// Window bits of zlib's gzip wrapper (15 + 16) and of a raw deflate stream.
constexpr int kGzipWindowBits = 31;
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagsReserved = 0xE0;

[[noreturn]] void ThrowZip(const char* function, int code, const z_stream& stream) {
  throw GzipException(VOR_WHERE(function), code, stream.msg != nullptr ? stream.msg : "");
}

[[noreturn]] void ThrowHeader(const char* text) {
  throw GzipException(VOR_WHERE("GzipProvider::CheckHeader"), Z_DATA_ERROR, text);
}

// zlib streams end on every path.
struct DeflateStream {
  z_stream stream{};
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&stream);
  }
};
struct InflateStream {
  z_stream stream{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&stream);
  }
};

// Runs deflate with `flush` (Z_SYNC_FLUSH: until the input is consumed and flushed; Z_FINISH:
// until the stream is ended), appending what it writes to `out`.
void RunDeflate(z_stream& stream, int flush, GrowingBuffer& out) {
  unsigned char chunk[kWorkingBufferSize];
  for (;;) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int rc = deflate(&stream, flush);
    if (rc != Z_OK && rc != Z_STREAM_END) ThrowZip("GzipProvider::ZipWrite", rc, stream);
    out.Append(chunk, sizeof chunk - stream.avail_out);
    if (rc == Z_STREAM_END) break;
    if (flush != Z_FINISH && stream.avail_out != 0) break;
  }
  explicit_bzero(chunk, sizeof chunk);
}

// Reads the gzip header of `data` (size >= header + trailer); returns the offset of the
// deflate stream. Input without the gzip magic has no header: 0.
size_t SkipHeader(const unsigned char* data, size_t size) {
  if (data[0] != 0x1F || data[1] != 0x8B) return 0;
  const unsigned char method = data[2];
  const unsigned char flags = data[3];
  if (method != Z_DEFLATED || (flags & kFlagsReserved) != 0) ThrowHeader("Invalid Data");
  size_t pos = kHeaderSize;  // magic, method, flags, time, extra flags, operating system
  auto need = [&](size_t count) {
    if (count > size - pos) ThrowHeader("Invalid Header");
  };
  if (flags & kFlagExtra) {
    need(2);
    const size_t length = data[pos] | (static_cast<size_t>(data[pos + 1]) << 8);
    pos += 2;
    need(length);
    pos += length;
  }
  for (unsigned char flag : {kFlagName, kFlagComment}) {
    if ((flags & flag) == 0) continue;
    for (;;) {
      need(1);
      if (data[pos++] == 0) break;
    }
  }
  if (flags & kFlagHeaderCrc) {
    need(2);
    pos += 2;
  }
  // The header must leave room for the trailer.
  if (pos > size - kTrailerSize) ThrowHeader("Invalid Header");
  return pos;
}

// zlib counts input in 32 bits; the library's own buffers never come near that.
void CheckSize(const char* function, size_t size) {
  if (size > 0xFFFFFFFFu) throw GzipException(VOR_WHERE(function), Z_BUF_ERROR);
}

uint32_t ReadLittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

size_t GzipProvider::Compress(const SecureBuffer& input, SecureBuffer& output) {
  DeflateStream deflater;
  z_stream& stream = deflater.stream;
  int rc = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                        Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) ThrowZip("GzipProvider::ZipWrite", rc, stream);
  deflater.open = true;
  // zlib writes the header from this record: no flags, time 0, operating system 11; the
  // extra-flags byte is 0 at the default level. It also writes the CRC-32 and length trailer.
  gz_header header{};
  header.os = kOperatingSystem;
  rc = deflateSetHeader(&stream, &header);
  if (rc != Z_OK) ThrowZip("GzipProvider::ZipWrite", rc, stream);

  CheckSize("GzipProvider::ZipWrite", input.size());
  GrowingBuffer out(deflateBound(&stream, input.size()) + 64);
  if (!input.empty()) {
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    RunDeflate(stream, Z_SYNC_FLUSH, out);
  }
  RunDeflate(stream, Z_FINISH, out);
  output = out.Release();
  return output.size();
}

size_t GzipProvider::Decompress(const SecureBuffer& input, SecureBuffer& output) {
  const unsigned char* data = input.data();
  const size_t size = input.size();
  if (size < kHeaderSize + kTrailerSize) ThrowHeader("Invalid Header");
  const size_t start = SkipHeader(data, size);
  const size_t end = size - kTrailerSize;
  CheckSize("GzipProvider::ZipRead", end - start);

  InflateStream inflater;
  z_stream& stream = inflater.stream;
  int rc = inflateInit2(&stream, kRawWindowBits);
  if (rc != Z_OK) ThrowZip("GzipProvider::ZipRead", rc, stream);
  inflater.open = true;

  GrowingBuffer out(end - start < (size_t{1} << 20) ? (end - start) * 4 : end - start);
  unsigned char chunk[kWorkingBufferSize];
  stream.next_in = const_cast<Bytef*>(data + start);
  stream.avail_in = static_cast<uInt>(end - start);
  uLong crc = crc32(0L, Z_NULL, 0);
  // A stream cut before its end marker runs out of input; the next call then makes no
  // progress and zlib answers Z_BUF_ERROR.
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_SYNC_FLUSH);
    const uInt produced = static_cast<uInt>(sizeof chunk - stream.avail_out);
    out.Append(chunk, produced);
    crc = crc32(crc, chunk, produced);
  } while (rc == Z_OK);
  explicit_bzero(chunk, sizeof chunk);
  if (rc != Z_STREAM_END) ThrowZip("GzipProvider::ZipRead", rc, stream);

  if (crc != ReadLittleEndian32(data + end)) {
    throw GzipException(VOR_WHERE("GzipProvider::ZipRead"), Z_DATA_ERROR,
                        "Calculated CRC does not match");
  }
  output = out.Release();
  return output.size();
}
