// GzipProvider against zlib and the outside `gzip` tool: the exact member bytes, round trips
// of empty to 20 MB inputs, members of `gzip` with its header flags, and every reading failure
// with its text.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "gtest/gtest.h"
#include "provider/zip/gzip_provider.h"

namespace {

// Each helper passes its bytes in through SecureBuffer::FromView, checks that the returned length
// equals the size of the output buffer, and hands the result back as a std::string so that
// EXPECT_EQ can compare bytes.
std::string Compress(const std::string& input) {
  SecureBuffer out;
  const size_t length = GzipProvider::Compress(SecureBuffer::FromView(input), out);
  EXPECT_EQ(length, out.size());
  return out.ToString();
}

// A GzipException from the provider goes straight up to the caller; DecompressFailure catches it.
std::string Decompress(const std::string& member) {
  SecureBuffer out;
  const size_t length = GzipProvider::Decompress(SecureBuffer::FromView(member), out);
  EXPECT_EQ(length, out.size());
  return out.ToString();
}

// Deterministic data that compresses moderately: words from a small vocabulary with random
// bytes mixed in.
std::string SampleData(size_t size, unsigned seed) {
  // A fixed seed makes each (size, seed) pair give the same bytes on every run, so a failing size
  // can be reproduced.
  std::mt19937 random(seed);
  static const char* const kWords[] = {"claim ", "voucher ", "service ", "Medicare\n", "0042 "};
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    // About one step in four adds a random byte and the rest add a whole word, so the last word
    // can overshoot `size`.
    if (random() % 4 == 0) {
      data.push_back(static_cast<char>(random() & 0xFF));
    } else {
      data += kWords[random() % 5];
    }
  }
  // Trims that overshoot so the length is exact, which the chunk-boundary sizes below depend on.
  data.resize(size);
  return data;
}

// Files written here outlive the test: the name-cut case below reads the claim-gzip.gz that
// MembersOfGzipDecompress left.
std::string Scratch() {
  const char* dir = std::getenv("VOR_TEST_TMP");
  return dir != nullptr ? dir : "/tmp";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // An ASSERT inside a void helper ends only the helper; the calling test goes on.
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Returns the raw status of std::system; the tests accept only 0.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// The member as described byte for byte: fixed header, raw deflate fed with a sync flush and
// then finished, CRC-32 and length.
std::string ReferenceMember(const std::string& input) {
  // Builds the member by hand, independently of the provider: a raw deflate stream (-15) at the
  // same level, memory level and strategy.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // The fixed ten-byte header described in gzip_provider.h.
  std::string member("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10);
  std::vector<unsigned char> chunk(1 << 16);
  // The sync flush repeats while the chunk comes back full; Z_FINISH repeats until zlib reports
  // Z_STREAM_END.
  auto run = [&](int flush) {
    int rc;
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&stream, flush);
      member.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - stream.avail_out);
    } while (flush == Z_FINISH ? rc != Z_STREAM_END : stream.avail_out == 0);
  };
  if (!input.empty()) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    run(Z_SYNC_FLUSH);
  }
  run(Z_FINISH);
  deflateEnd(&stream);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(input.data()),
                          static_cast<uInt>(input.size()));
  // CRC first, then the length, each written low byte first; for example, 70000 (0x11170) becomes
  // 70 11 01 00.
  for (uint32_t value : {static_cast<uint32_t>(crc), static_cast<uint32_t>(input.size())}) {
    for (int i = 0; i < 4; ++i) member.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  return member;
}

// A member written by zlib's gzip wrapper with the given header record.
std::string ZlibMember(const std::string& input, gz_header* header) {
  // Window bits 31 select zlib's own gzip wrapper, which writes every optional header field from
  // the record.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  EXPECT_EQ(deflateSetHeader(&stream, header), Z_OK);
  // The buffer is large enough for a single Z_FINISH call to end the stream; it is then cut to
  // total_out.
  std::string member(deflateBound(&stream, input.size()) + 256, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(member.data());
  stream.avail_out = static_cast<uInt>(member.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  member.resize(stream.total_out);
  deflateEnd(&stream);
  return member;
}

struct Failure {
  std::string function;
  int code = 0;
  std::string text;
  int message_code = 0;
};

// When nothing is thrown, this records a non-fatal failure and returns an empty Failure, so the
// caller's field checks fail as well.
Failure DecompressFailure(const std::string& member) {
  try {
    Decompress(member);
  } catch (const GzipException& failure) {
    return {failure.function_name().ToString(), failure.code(), failure.GetMessageText(),
            failure.MessageCode()};
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST(GzipProviderTest, MemberBytesAreExactlyTheDescribedForm) {
  // The inputs are the empty one (the sync-flush run is skipped), one byte, mixed data over
  // several 16384-byte chunks, and a long run of one byte.
  for (const std::string& input :
       {std::string(), std::string("a"), SampleData(100000, 1), std::string(70000, 'x')}) {
    const std::string member = Compress(input);
    EXPECT_EQ(member, ReferenceMember(input)) << input.size();
    EXPECT_EQ(member.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10));
  }
}

TEST(GzipProviderTest, NonEmptyInputHoldsTheSyncFlushMarker) {
  const std::string member = Compress("hello");
  // The empty stored block of a sync flush: 00 00 FF FF, before the final block.
  EXPECT_NE(member.find(std::string("\x00\x00\xFF\xFF", 4)), std::string::npos);
}

TEST(GzipProviderTest, EmptyInputGivesAValidMemberWithZeroTrailer) {
  // The CRC-32 of no bytes is 0 and the length is 0, so the trailer is eight zero bytes.
  const std::string member = Compress("");
  ASSERT_GE(member.size(), 20u);
  EXPECT_EQ(member.substr(member.size() - 8), std::string(8, '\0'));
  EXPECT_EQ(Decompress(member), "");
}

TEST(GzipProviderTest, RoundTripsFromEmptyTo20Megabytes) {
  // The sizes 16383 to 16385 straddle the provider's 16384-byte working chunk; 20 MB makes the
  // output buffer grow many times.
  for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385},
                      size_t{1} << 20, size_t{20} << 20}) {
    const std::string input = SampleData(size, static_cast<unsigned>(size));
    EXPECT_EQ(Decompress(Compress(input)), input) << size;
  }
}

TEST(GzipProviderTest, OurMembersDecompressWithGzip) {
  const std::string dir = Scratch();
  for (size_t size : {size_t{0}, size_t{5}, size_t{300000}}) {
    const std::string input = SampleData(size, 7);
    const std::string path = dir + "/ours-" + std::to_string(size) + ".gz";
    WriteFile(path, Compress(input));
    // `gzip -t` checks the member's integrity; `-dc` then writes the decoded bytes beside it for
    // comparison.
    ASSERT_EQ(Shell("gzip -t '" + path + "'"), 0) << size;
    ASSERT_EQ(Shell("gzip -dc '" + path + "' > '" + path + ".out'"), 0) << size;
    EXPECT_EQ(ReadFile(path + ".out"), input) << size;
  }
}

TEST(GzipProviderTest, MembersOfGzipDecompress) {
  const std::string dir = Scratch();
  const std::string input = SampleData(250000, 11);
  WriteFile(dir + "/claim.txt", input);
  // With the file name (flag 0x08), without it, and at both ends of the level range.
  for (const std::string options : {"", "-n", "-1", "-9", "-N -9"}) {
    const std::string path = dir + "/claim-gzip" + options + ".gz";
    ASSERT_EQ(Shell("gzip -c " + options + " '" + dir + "/claim.txt' > '" + path + "'"), 0);
    const std::string member = ReadFile(path);
    if (options.empty()) {
      // Byte 3 is the flag byte.
      ASSERT_EQ(member[3] & 0x08, 0x08);  // the name is stored
    }
    EXPECT_EQ(Decompress(member), input) << options;
  }
  // From standard input: no name.
  ASSERT_EQ(Shell("gzip -c < '" + dir + "/claim.txt' > '" + dir + "/stdin.gz'"), 0);
  EXPECT_EQ(Decompress(ReadFile(dir + "/stdin.gz")), input);
}

// Sets every optional field, so the reader must skip the extra field, the name, the comment and
// the header CRC in that order.
TEST(GzipProviderTest, HeaderFieldsOfEveryFlagAreSkipped) {
  const std::string input = SampleData(5000, 3);
  unsigned char extra[] = {'V', 'R', 3, 0, 1, 2, 3};
  char name[] = "claim.txt";
  char comment[] = "a comment";
  gz_header header{};
  header.text = 1;
  header.time = 1700000000;
  header.os = 3;
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  header.hcrc = 1;
  const std::string member = ZlibMember(input, &header);
  // 0x1F is text 0x01 + header CRC 0x02 + extra 0x04 + name 0x08 + comment 0x10.
  ASSERT_EQ(static_cast<unsigned char>(member[3]), 0x1F);  // text, hcrc, extra, name, comment
  EXPECT_EQ(Decompress(member), input);
}

TEST(GzipProviderTest, ReadingFailuresCarryTheirTexts) {
  const std::string good = Compress(SampleData(4000, 5));
  struct Case {
    const char* name;
    std::string member;
    const char* function;
    int code;
    const char* text;
  };
  auto with_byte = [&](size_t at, unsigned char value) {
    std::string member = good;
    member[at] = static_cast<char>(value);
    return member;
  };
  // When the earlier gzip test left no file, this makes a member of "short" whose header also
  // stores the name.
  std::string named = ReadFile(Scratch() + "/claim-gzip.gz");
  if (named.empty()) {
    WriteFile(Scratch() + "/short.txt", "short");
    ASSERT_EQ(Shell("gzip -c '" + Scratch() + "/short.txt' > '" + Scratch() + "/short.gz'"), 0);
    named = ReadFile(Scratch() + "/short.gz");
  }
  // Ten header bytes, four name bytes, then eight 'x': the 22 bytes pass the length check, but the
  // name's terminating zero never comes.
  std::string cut_in_name = named.substr(0, 14) + std::string(8, 'x');  // name runs on
  // Sets the flags to the name flag alone, whatever gzip wrote.
  cut_in_name[3] = 0x08;
  // Half of the deflate data with the original trailer passes the header checks, but inflate runs
  // out of input.
  std::string truncated = good.substr(0, good.size() / 2) + good.substr(good.size() - 8);
  std::string damaged = good;
  // Byte 10 is the first deflate byte; 0xFF sets the final-block bit and block type bits 11, which
  // is type 3.
  damaged[10] = static_cast<char>(0xFF);  // reserved block type 3
  const std::vector<Case> cases = {
      {"flag 0x20", with_byte(3, 0x20), "GzipProvider::CheckHeader", -3, "Invalid Data"},
      {"flag 0x40", with_byte(3, 0x40), "GzipProvider::CheckHeader", -3, "Invalid Data"},
      {"flag 0x80", with_byte(3, 0x80), "GzipProvider::CheckHeader", -3, "Invalid Data"},
      {"method 7", with_byte(2, 7), "GzipProvider::CheckHeader", -3, "Invalid Data"},
      {"17 bytes", good.substr(0, 17), "GzipProvider::CheckHeader", -3, "Invalid Header"},
      {"empty", "", "GzipProvider::CheckHeader", -3, "Invalid Header"},
      {"cut inside the name", cut_in_name, "GzipProvider::CheckHeader", -3, "Invalid Header"},
      {"CRC changed", with_byte(good.size() - 8, good[good.size() - 8] ^ 1),
       "GzipProvider::ZipRead", -3, "Calculated CRC does not match"},
      {"deflate cut short", truncated, "GzipProvider::ZipRead", Z_BUF_ERROR, "Zip Error: -5"},
      {"deflate damaged", damaged, "GzipProvider::ZipRead", Z_DATA_ERROR, "invalid block type"},
  };
  for (const Case& c : cases) {
    const Failure failure = DecompressFailure(c.member);
    EXPECT_EQ(failure.function, c.function) << c.name;
    EXPECT_EQ(failure.code, c.code) << c.name;
    EXPECT_EQ(failure.text, c.text) << c.name;
    // The message code is the code with bit 28 set; for -3 (0xFFFFFFFD) the bit is already set, so
    // the code stays the same.
    EXPECT_EQ(static_cast<uint32_t>(failure.message_code),
              static_cast<uint32_t>(c.code) | 0x10000000u)
        << c.name;
  }
}

TEST(GzipProviderTest, StoredLengthIsNotChecked) {
  const std::string input = SampleData(3000, 9);
  std::string member = Compress(input);
  // Flips a bit in the top byte of the stored length, which is never checked, so the data still
  // decodes.
  member[member.size() - 1] ^= 0x40;
  EXPECT_EQ(Decompress(member), input);
}

TEST(GzipProviderTest, DataWithoutMagicIsInflatedAsItIs) {
  // A raw deflate stream with a trailer and no header decodes; plain text fails in inflate.
  const std::string input = SampleData(2000, 4);
  const std::string member = Compress(input);
  // Dropping the ten header bytes leaves no magic, so SkipHeader returns 0 and the raw stream with
  // its trailer inflates.
  EXPECT_EQ(Decompress(member.substr(10)), input);
  // The text is longer than 18 bytes and has no magic, so it passes the header checks and fails
  // inside inflate.
  const Failure failure = DecompressFailure("This is not a gzip member at all.");
  EXPECT_EQ(failure.function, "GzipProvider::ZipRead");
}

}  // namespace
