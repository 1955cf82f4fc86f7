// The store-secret operations of the engine: the pass string, the key pass phrase and its
// protection, byte for byte.
#include <openssl/evp.h>

#include <string>

#include "core/exception.h"
#include "gtest/gtest.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/openssl_support.h"
#include "provider/security/password_cipher.h"

namespace {

SecureBuffer Text(std::string_view text) { return SecureBuffer::FromView(text); }

class PasswordOperationsTest : public testing::Test {
 protected:
  SecureBuffer Hash(std::string_view password) {
    EngineRequest request;
    request.input = Text(password);
    engine_.HashPassword(request);
    return std::move(request.output);
  }

  // A new store secret under `pass`: (key pass phrase, salt text, protected text).
  struct Protected {
    SecureBuffer keyPassword;
    SecureBuffer salt;
    SecureBuffer output;
  };
  Protected ProtectNew(const SecureBuffer& pass) {
    EngineRequest request;
    request.passPhrase = pass.Clone();
    engine_.ProtectKeyPassword(request);
    return {std::move(request.keyPassword), std::move(request.salt), std::move(request.output)};
  }

  SecureBuffer Recover(const SecureBuffer& pass, const SecureBuffer& salt,
                       const SecureBuffer& protectedText) {
    EngineRequest request;
    request.passPhrase = pass.Clone();
    request.salt = salt.Clone();
    request.input = protectedText.Clone();
    engine_.RecoverKeyPassword(request);
    return std::move(request.output);
  }

  OpenSSLEngine engine_;
};

TEST_F(PasswordOperationsTest, HashIsTheBase64OfSha1WithItsLineFeed) {
  struct Case {
    std::string password;
    std::string pass;
  };
  // Known SHA-1 digests, written as base64 text.
  const Case cases[] = {
      {"password", "W6ph5Mm5Pz8GgiULbPgzG37mj9g=\n"},
      {"", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n"},
      {"abc", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=\n"},
  };
  for (const Case& c : cases) {
    const SecureBuffer pass = Hash(c.password);
    EXPECT_EQ(pass.ToString(), c.pass) << c.password;
    EXPECT_EQ(pass.size(), 29u);
  }
  // Bytes after a NUL count: the hash is over the bytes given, not a C string.
  EngineRequest request;
  request.input = SecureBuffer("a\0b", 3);
  engine_.HashPassword(request);
  EXPECT_NE(request.output.ToString(), Hash("a").ToString());
}

TEST_F(PasswordOperationsTest, ANewSecretHasTheStoreFormatsShape) {
  const Protected made = ProtectNew(Hash("store password"));
  ASSERT_EQ(made.keyPassword.size(), 33u);
  EXPECT_EQ(made.keyPassword.data()[32], '\n');
  EXPECT_EQ(vor::openssl::Base64Decode(made.keyPassword).size(), 24u);
  ASSERT_EQ(made.salt.size(), 13u);
  EXPECT_EQ(made.salt.data()[12], '\n');
  EXPECT_EQ(vor::openssl::Base64Decode(made.salt).size(), 8u);
  // 33 bytes encrypt to 40 (whole DES blocks), 56 base64 characters and a line feed.
  EXPECT_EQ(made.output.size(), 57u);
  EXPECT_EQ(vor::openssl::Base64Decode(made.output).size(), 40u);

  const Protected other = ProtectNew(Hash("store password"));
  EXPECT_NE(other.keyPassword.ToString(), made.keyPassword.ToString());
  EXPECT_NE(other.salt.ToString(), made.salt.ToString());
}

TEST_F(PasswordOperationsTest, RecoverGivesBackTheSecretOnlyForTheRightPassword) {
  const SecureBuffer pass = Hash("store password");
  const Protected made = ProtectNew(pass);
  EXPECT_EQ(Recover(pass, made.salt, made.output).ToString(), made.keyPassword.ToString());

  int wrong_padding = 0;
  for (const char* wrong : {"Store password", "store password ", "", "x"}) {
    try {
      const SecureBuffer recovered = Recover(Hash(wrong), made.salt, made.output);
      ADD_FAILURE() << "a wrong password recovered " << recovered.size() << " bytes: " << wrong;
    } catch (const VorException& failure) {
      // A wrong key that happens to leave valid padding: refused by the shape check.
      EXPECT_EQ(failure.code(), kVorPasswordIncorrect);
    } catch (const OpenSSLException& failure) {
      ++wrong_padding;
      EXPECT_EQ(failure.function_name().ToString(), "EVP_CipherFinal");
      EXPECT_NE(failure.code(), 0);
      EXPECT_FALSE(failure.GetMessageText().empty());
      EXPECT_EQ(failure.MessageCode(),
                static_cast<int32_t>(static_cast<uint32_t>(failure.code()) | 0x80000000u));
    }
  }
  EXPECT_GE(wrong_padding, 3);
}

// The padding check of the decryption lets some wrong passwords through; what they decrypt to
// is never a key pass phrase. Plaintexts of every other shape, protected under the right
// password and salt, stand in for them: only the exact shape is given back.
TEST_F(PasswordOperationsTest, RecoverAcceptsOnlyTheShapeOfAKeyPassPhrase) {
  const SecureBuffer pass = Hash("store password");
  const Protected made = ProtectNew(pass);
  const SecureBuffer salt = vor::openssl::Base64Decode(made.salt);
  const PasswordCipher cipher(engine_.libraryContext());
  auto protect = [&](const std::string& plain) {
    return vor::openssl::Base64Encode(cipher.Encrypt(pass, salt, Text(plain)));
  };
  const std::string good = made.keyPassword.ToString();
  ASSERT_EQ(good.size(), 33u);
  EXPECT_EQ(Recover(pass, made.salt, protect(good)).ToString(), good);
  EXPECT_EQ(Recover(pass, made.salt, protect("AZaz09+/AZaz09+/AZaz09+/AZaz09+/\n")).ToString(),
            "AZaz09+/AZaz09+/AZaz09+/AZaz09+/\n");

  const struct {
    const char* label;
    std::string plain;
  } wrong[] = {
      {"empty", ""},
      {"no line feed", good.substr(0, 32)},
      {"32 characters and another", good.substr(0, 32) + "A"},
      {"one byte longer", good + "\n"},
      {"one character short", good.substr(1)},
      {"padding character", "=" + good.substr(1)},
      {"line feed inside", "\n" + good.substr(1)},
      {"NUL inside", std::string(1, '\0') + good.substr(1)},
      {"URL-safe alphabet", "-" + good.substr(1)},
      {"high byte", "\xC3" + good.substr(1)},
      {"carriage return line end", good.substr(0, 32) + "\r"},
      {"short garbage", "\x01\x02\x03"},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.label);
    try {
      const SecureBuffer recovered = Recover(pass, made.salt, protect(w.plain));
      ADD_FAILURE() << "accepted as a key pass phrase: " << recovered.size() << " bytes";
    } catch (const VorException& failure) {
      EXPECT_EQ(failure.code(), kVorPasswordIncorrect);
      EXPECT_EQ(failure.function_name().ToString(), "OpenSSLEngine::RecoverKeyPassword");
    }
  }
}

TEST_F(PasswordOperationsTest, ReprotectingKeepsSaltAndSecret) {
  const SecureBuffer old_pass = Hash("old");
  const SecureBuffer new_pass = Hash("new");
  const Protected made = ProtectNew(old_pass);

  EngineRequest request;
  request.passPhrase = new_pass.Clone();
  request.salt = made.salt.Clone();
  request.keyPassword = made.keyPassword.Clone();
  engine_.ProtectKeyPassword(request);
  EXPECT_EQ(request.salt.ToString(), made.salt.ToString());
  EXPECT_EQ(request.keyPassword.ToString(), made.keyPassword.ToString());
  EXPECT_NE(request.output.ToString(), made.output.ToString());
  EXPECT_EQ(Recover(new_pass, made.salt, request.output).ToString(), made.keyPassword.ToString());

  // The same password and salt give the same protected text: the scheme is deterministic.
  EngineRequest again;
  again.passPhrase = old_pass.Clone();
  again.salt = made.salt.Clone();
  again.keyPassword = made.keyPassword.Clone();
  engine_.ProtectKeyPassword(again);
  EXPECT_EQ(again.output.ToString(), made.output.ToString());
}

TEST_F(PasswordOperationsTest, DamagedRecordsFailInsteadOfInventingASalt) {
  const SecureBuffer pass = Hash("store password");
  const Protected made = ProtectNew(pass);
  try {
    Recover(pass, Text(""), made.output);
    ADD_FAILURE() << "an empty salt was accepted";
  } catch (const VorException& failure) {
    EXPECT_EQ(failure.code(), kVorArgumentInvalid);
  }
  try {
    Recover(pass, made.salt, Text("!!!!\n"));
    ADD_FAILURE() << "an undecodable secret was accepted";
  } catch (const ComException& failure) {
    EXPECT_NE(failure.GetFacility(), 0u);
  }
  EngineRequest request;
  request.passPhrase = pass.Clone();
  request.keyPassword = made.keyPassword.Clone();  // salt missing: not a new store either
  EXPECT_THROW(engine_.ProtectKeyPassword(request), VorException);
}

}  // namespace
