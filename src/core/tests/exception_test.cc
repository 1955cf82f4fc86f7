// The failure family: message codes, facilities, texts, and the check helpers.
#include "core/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The expected codes show the facility combined into the high bits with the code: VorException 4
// gives 0x04000004 and DatabaseException 11 gives 0x4000000B. A negative gzip code such as -5 is
// reported unchanged. The MIME and token failures carry only text and report -1.
TEST(Exceptions, MessageCodeIsCodeOrFacility) {
  // Each failure is held through a base-class pointer, so the loop exercises the virtual
  // MessageCode of each subclass.
  struct Case {
    std::unique_ptr<ComException> failure;
    int32_t message_code;
  };
  Case cases[] = {
      {std::make_unique<VorException>(VOR_WHERE("f"), 4), 0x04000004},
      {std::make_unique<DatabaseException>(VOR_WHERE("f"), 11, "t"), 0x4000000B},
      {std::make_unique<MimeException>(VOR_WHERE("f"), "t"), -1},
      {std::make_unique<OpenSSLTokenException>(VOR_WHERE("f"), "t"), -1},
      {std::make_unique<GzipException>(VOR_WHERE("f"), -5), -5},
      {std::make_unique<GzipException>(VOR_WHERE("f"), 1), 0x10000001},
      {std::make_unique<OpenSSLException>(VOR_WHERE("f"), 0x06000066, "t"),
       static_cast<int32_t>(0x86000066u)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.failure->MessageCode(), c.message_code);
}

// Indexes 0 and 39 are the first and last table entries. Both 40 and -1 fall outside the table and
// get the fallback text. A gzip failure has no table entry, so its text is built from the number,
// as in "Zip Error: -3".
TEST(Exceptions, VorMessageTableEnds) {
  EXPECT_STREQ(VorMessageText(0), "Function not implemented or not applicable");
  EXPECT_STREQ(VorMessageText(39), "Root Certificate cannot be converted to a Token Certificate");
  EXPECT_STREQ(VorMessageText(40), "Unknown error");
  EXPECT_STREQ(VorMessageText(-1), "Unknown error");
  EXPECT_EQ(GzipException(VOR_WHERE("f"), -3).GetMessageText(), "Zip Error: -3");
}

TEST(Exceptions, CheckRecordsFunctionFileAndLine) {
  // The check sits two lines below this one, so inserting a line between them breaks the line
  // assertion.
  const int expected_line = __LINE__ + 2;
  try {
    // The condition is false, so the check throws; the true condition at the end of the test must
    // not throw.
    VOR_CHECK("VorList::GetAttributeByName", 1 + 1 == 3, kVorWrongObjectType);
    FAIL() << "the check should have thrown";
  } catch (const ComException& failure) {
    EXPECT_EQ(failure.code(), kVorWrongObjectType);
    EXPECT_EQ(failure.function_name().view(), "VorList::GetAttributeByName");
    // Only the base name of the source file is recorded, not the full path.
    EXPECT_EQ(failure.file().view(), "exception_test.cc");
    EXPECT_EQ(failure.line(), expected_line);
    EXPECT_EQ(failure.GetMessageText(), "Wrong Object Type");
    EXPECT_EQ(failure.GetFacility(), VorException::kFacility);
  }
  EXPECT_NO_THROW(VOR_CHECK("f", true, kVorNotFound));
}

TEST(Exceptions, CopiesAreIndependent) {
  auto original = std::make_unique<DatabaseException>(VOR_WHERE("sqlite3_open_v2"), 14,
                                                      "unable to open database file");
  // The original is destroyed straight after copying, so the copy's views must not depend on
  // storage owned by the original.
  const DatabaseException copy(*original);
  original.reset();
  EXPECT_EQ(copy.code(), 14);
  EXPECT_EQ(copy.function_name().view(), "sqlite3_open_v2");
  EXPECT_EQ(copy.GetMessageText(), "unable to open database file");
}

}  // namespace
