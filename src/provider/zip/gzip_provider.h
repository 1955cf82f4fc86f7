// GzipProvider: one gzip member (RFC 1952) from a byte buffer, and the bytes back from one.
//
// Written members are always the same shape: the ten header bytes 1F 8B 08 00 00000000 00 0B
// (deflate, no flags, no modification time, no extra flags, operating system 11), a raw
// deflate stream made at the default level in which the whole input was fed with a sync
// flush before the stream was finished (so a member of non-empty input holds the empty stored
// block of the flush), then the CRC-32 and the length of the input modulo 2^32, both
// little-endian.
//
// Reading parses the header itself (so that its failures carry the texts below), inflates
// what lies between the header and the last eight bytes, and checks the CRC; the stored
// length is not checked. Failures are GzipException (facility 0x10000000):
//   "GzipProvider::CheckHeader"  -3 "Invalid Data"    magic ok, method not 8 or a reserved flag
//                                -3 "Invalid Header"  input ends inside the header, or shorter
//                                                     than a header and a trailer
//   "GzipProvider::ZipRead"      zlib's code and text: the deflate stream is damaged or cut
//                                -3 "Calculated CRC does not match"
//   "GzipProvider::ZipWrite"     zlib's code and text (compression failed)
// Input that does not start with the gzip magic is handed to inflate as it is.
//
// The provider has no state; any number of threads may use it at once.
#ifndef VOR_PROVIDER_ZIP_GZIP_PROVIDER_H_
#define VOR_PROVIDER_ZIP_GZIP_PROVIDER_H_

#include <cstddef>

#include "core/secure_buffer.h"

class GzipProvider {
 public:
  // Replaces `output` with the member made from `input`; returns its length.
  static size_t Compress(const SecureBuffer& input, SecureBuffer& output);
  // Replaces `output` with the data held by the member `input`; returns its length.
  static size_t Decompress(const SecureBuffer& input, SecureBuffer& output);
};

#endif  // VOR_PROVIDER_ZIP_GZIP_PROVIDER_H_
