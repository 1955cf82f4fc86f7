// The pass-phrase key object: decryption, its -ERR answers, expansion, key replacement, and
// the key request and key script helpers.
#include "kolengine/phrase_keys.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kol {
namespace {

// Key line 1 is the output alphabet of most cases: n = 5, expansion marker '*'.
// Key line 2 is the input alphabet. Key line 3 is a short output alphabet (n = 3).
const char kKeys[] = "Z3ab*\r\n12345\r\nabc\r\n\r\n";

class PhraseKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { TPhraseEncPresharedKeys::Create().SetKeys(kKeys); }
  std::string Decrypt(const std::string& cipher) {
    return TPhraseEncPresharedKeys::Instance()->Decrypt(cipher);
  }
};

TEST_F(PhraseKeysTest, DecryptsWorkedCiphers) {
  struct Case {
    const char* cipher;
    const char* plain;
  } cases[] = {
      {"010203", ""},  // six characters: an empty pass phrase
      {"010203"
       "5",
       "a"},  // k = n: p stays, A[p] again
      {"010203"
       "53",
       "a*"},  // backward to exactly 0 becomes n; a marker at the end stays
      {"010203"
       "x",
       "a"},  // a character not in B moves nothing
      {"010205"
       "541",
       "ZZZ"},  // marker, Z, 3: Z three times
      {"010205"
       "542",
       "Za"},  // marker, Z, a letter: the marker disappears
      {"010201"
       "2",
       "a"},  // odd position moves forward: 1 + 2
      {"010202"
       "21",
       "ba"},  // forward 2 to 4, then backward 1 to 3
      {"010201"
       "34",
       "b*"},  // forward 3 to 4, backward 4 to 0 which becomes 5
      {"010201"
       "44",
       "*Z"},  // 5 then 1: a marker one before the end is copied
      {"010204"
       "3",
       "3"},  // forward 3 from 4 is 7, one step back into range is 2
  };
  for (const Case& c : cases) EXPECT_EQ(Decrypt(c.cipher), c.plain) << c.cipher;
}

TEST_F(PhraseKeysTest, FaultyCiphersAnswerErrTexts) {
  struct Case {
    const char* cipher;
    std::string_view answer;
  } cases[] = {
      {"000101", kFaultyKey1},
      {"040101", kFaultyKey1},
      {"zz0101", kFaultyKey1},
      {"0", kFaultyKey1},
      {"010001", kFaultyKey2},
      {"0104", kFaultyKey2},
      {"010200", kFaultyKey3},
      {"010206", kFaultyKey3},
      // output alphabet of 3, forward 5 from 3: 8, one step back into range is 5: outside
      {"030203"
       "5",
       kDecryptionFault},
  };
  for (const Case& c : cases) EXPECT_EQ(Decrypt(c.cipher), c.answer) << c.cipher;
}

TEST_F(PhraseKeysTest, NonHexStartPositionRaises) {
  EXPECT_THROW(Decrypt("0102zz1"), KeyError);
  EXPECT_THROW(Decrypt("0102"), KeyError);
}

TEST_F(PhraseKeysTest, SecondKeySetReplacesTheFirst) {
  EXPECT_EQ(Decrypt("010201"
                    "2"),
            "a");
  TPhraseEncPresharedKeys::Instance()->SetKeys("qrstu\n12345");
  EXPECT_EQ(Decrypt("010201"
                    "2"),
            "s");
  EXPECT_EQ(Decrypt("030101"), kFaultyKey1) << "line 3 is gone";
}

TEST_F(PhraseKeysTest, EmptyKeySetRaisesAndLeavesNoKeys) {
  EXPECT_THROW(TPhraseEncPresharedKeys::Instance()->SetKeys("\r\n\r\n"), KeyError);
  EXPECT_EQ(TPhraseEncPresharedKeys::Instance()->key_count(), 0u);
  EXPECT_EQ(Decrypt("010101"), kFaultyKey1);
}

TEST(KeyScriptTest, MarkerIsExactAndCaseSensitive) {
  EXPECT_TRUE(IsKeyScript("BEGINDOC,,PHRASEKEYS\r\nabc\r\nENDDOC\r\nSETKEYS,0,,,PHRASEKEYS\r\n"));
  EXPECT_FALSE(IsKeyScript("setkeys,0,,,PHRASEKEYS"));
  EXPECT_FALSE(IsKeyScript("SETKEYS,,,,PHRASEKEYS"));
}

TEST(KeyRequestTest, WritesRequestAndMarker) {
  const std::string dir = testing::ScratchFolder("keyrequest");
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  const auto when =
      std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(67);
  EXPECT_EQ(KeyRequestName(when), "KEYREQUEST.02012026030405067.klf");
  ASSERT_TRUE(WriteKeyRequest(dir, true, when));
  EXPECT_EQ(testing::ReadFile(dir + "KEYREQUEST.02012026030405067.resp"), "REQUESTKEYS,,,,\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "control/KEYREQUEST.02012026030405067.resp"));
  EXPECT_EQ(std::filesystem::file_size(dir + "control/KEYREQUEST.02012026030405067.resp"), 0u);
}

}  // namespace
}  // namespace kol
