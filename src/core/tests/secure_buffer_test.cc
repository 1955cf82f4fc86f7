// SecureBuffer: ownership, termination, moves, borrowing and the copy rule.
#include "core/secure_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Owned storage has one byte more than size(). For size 5 the loop reads indices 0 through 5, so
// the sixth byte is a terminator past the end, and every byte starts as zero.
TEST(SecureBuffer, OwnedStorageIsZeroFilledAndTerminated) {
  SecureBuffer sized(5);
  EXPECT_EQ(sized.size(), 5u);
  EXPECT_TRUE(sized.owned());
  for (size_t i = 0; i <= 5; ++i) EXPECT_EQ(sized.data()[i], 0);

  const char bytes[] = {'a', 'b', 'c'};
  SecureBuffer copy(bytes, sizeof bytes);
  EXPECT_STREQ(copy.c_str(), "abc");
  EXPECT_EQ(copy.c_str()[3], '\0');

  SecureBuffer empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ(empty.c_str(), "");
  // FromText(nullptr) gives an empty buffer whose c_str() is still a valid empty string, not a
  // null pointer.
  EXPECT_STREQ(SecureBuffer::FromText(nullptr).c_str(), "");
}

TEST(SecureBuffer, MoveTakesOverAndLeavesTheSourceEmpty) {
  SecureBuffer source = SecureBuffer::FromText("secret");
  const unsigned char* storage = source.data();
  // The move keeps the same storage pointer, so the bytes are not copied. The source is left empty
  // and no longer owning.
  SecureBuffer target(std::move(source));
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.view(), "secret");
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the contract under test
  EXPECT_FALSE(source.owned());

  SecureBuffer other = SecureBuffer::FromText("old");
  other = std::move(target);
  EXPECT_EQ(other.view(), "secret");
  EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecureBuffer, BorrowedBytesAreNeitherOwnedNorChanged) {
  char lender[] = "borrowed";
  {
    SecureBuffer borrowed = SecureBuffer::Borrow(lender, 8);
    EXPECT_FALSE(borrowed.owned());
    EXPECT_EQ(borrowed.data(), reinterpret_cast<unsigned char*>(lender));
    // A borrowed buffer gives out no writable pointer. Clone is the way to get an owned copy that
    // can be changed.
    EXPECT_EQ(borrowed.mutable_data(), nullptr);
    SecureBuffer clone = borrowed.Clone();
    EXPECT_TRUE(clone.owned());
    EXPECT_NE(clone.data(), borrowed.data());
    EXPECT_EQ(clone.view(), "borrowed");
  }
  EXPECT_STREQ(lender, "borrowed") << "a borrowed buffer never wipes its lender";
}

TEST(SecureBuffer, AppendAndAssignKeepTermination) {
  SecureBuffer buffer = SecureBuffer::FromText("ab");
  buffer.Append("cd");
  // The explicit length of 2 keeps the embedded NUL, so the size grows 2 + 2 + 2 = 6 and byte 6 is
  // the terminator.
  buffer.Append(std::string("\0e", 2));
  EXPECT_EQ(buffer.size(), 6u);
  EXPECT_EQ(std::memcmp(buffer.data(), "abcd\0e", 6), 0);
  EXPECT_EQ(buffer.data()[6], 0);
  // Assigning from the buffer's own bytes is safe.
  buffer.Assign(buffer.data() + 2, 2);
  EXPECT_EQ(buffer.view(), "cd");
  char lender[] = "xy";
  SecureBuffer borrowed = SecureBuffer::Borrow(lender, 2);
  // Appending to a borrowed buffer turns it into an owned copy holding "xyz". The lender's "xy" is
  // left untouched.
  borrowed.Append("z");
  EXPECT_TRUE(borrowed.owned());
  EXPECT_EQ(borrowed.view(), "xyz");
  EXPECT_STREQ(lender, "xy");
}

TEST(SecureBuffer, CopyOutFollowsTheCopyRule) {
  const SecureBuffer buffer = SecureBuffer::FromText("0123456789");
  char out[16];
  struct Case {
    char* target;
    int32_t size;
    int32_t returns;
  };
  // The table sets the rule. A null target returns the full length 10 whatever the size, a size of
  // zero copies nothing, a size of 4 copies 4, a size of 16 copies only the 10 bytes there are,
  // and a negative size returns -1.
  const Case cases[] = {{nullptr, 0, 10}, {nullptr, 3, 10}, {out, 0, 0},  {out, 4, 4},
                        {out, 10, 10},    {out, 16, 10},    {out, -1, -1}};
  for (const Case& c : cases) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(buffer.CopyOut(c.target, c.size), c.returns) << c.size;
    if (c.target != nullptr && c.returns >= 0) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(c.returns)),
                std::string("0123456789").substr(0, static_cast<size_t>(c.returns)));
      // The '#' fill byte right after the copied bytes must survive, so CopyOut never writes a
      // terminator.
      EXPECT_EQ(out[c.returns], '#') << "no terminator";
    }
  }
}

TEST(SecureBuffer, TextEqualityStopsAtTheFirstNul) {
  // Seven bytes with a NUL at index 3. Only "abc" counts as text, so "abcdef" does not match, and
  // an empty buffer equals a null string.
  SecureBuffer buffer(std::string("abc\0def", 7).data(), 7);
  EXPECT_TRUE(buffer.TextEquals("abc"));
  EXPECT_FALSE(buffer.TextEquals("abcdef"));
  EXPECT_TRUE(SecureBuffer().TextEquals(nullptr));
}

}  // namespace
