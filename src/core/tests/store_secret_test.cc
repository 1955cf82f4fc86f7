// The store-secret records decrypted without the library's engine: the test derives the
// PKCS#5 v1.5 key with MD5 itself and runs single DES-CBC, as any other reader of the store
// file format would.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store_test_support.h"

namespace {

// Base64 of bytes in lines of 64 characters, each line and the text ended by a line feed.
std::string Base64Lines(const std::string& bytes) {
  // Each 48-byte chunk encodes to 64 characters. EVP_EncodeBlock also writes a terminating NUL,
  // hence the +1, and n counts only the characters. For example, an 8-byte salt gives 12
  // characters plus a line feed, which is the 13 asserted below.
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 48) {
    const std::string chunk = bytes.substr(at, 48);
    std::string line(4 * ((chunk.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data()),
                                  reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<int>(chunk.size()));
    text += line.substr(0, static_cast<size_t>(n)) + "\n";
  }
  return text;
}

// Line feeds are stripped before decoding. EVP_DecodeBlock yields 3 bytes per 4 characters,
// counting '=' padding as bytes, so trailing '=' characters are trimmed: 12 characters for 8 bytes
// decode to 9, minus one pad, giving 8.
std::string Base64Decode(std::string text) {
  std::string joined;
  for (char c : text) {
    if (c != '\n') joined += c;
  }
  std::string bytes(joined.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(joined.data()),
                                static_cast<int>(joined.size()));
  EXPECT_GE(n, 0);
  size_t padding = 0;
  if (!joined.empty() && joined.back() == '=') ++padding;
  if (joined.size() > 1 && joined[joined.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<size_t>(n) - padding);
  return bytes;
}

// The digest is fetched by name from the default library context; its length comes from
// EVP_Digest, 16 for MD5 and 20 for SHA1.
std::string Digest(const char* name, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EXPECT_NE(md, nullptr);
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  EVP_MD_free(md);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// PKCS#5 v1.5 decryption with MD5 and DES-CBC: D = MD5^2048(pass || salt), key = D[0..8),
// IV = D[8..16), PKCS padding. Returns false when the padding is wrong.
bool Pbes1Decrypt(const std::string& pass, const std::string& salt, const std::string& cipher,
                  std::string& plain) {
  // The first round hashes pass followed by salt and 2047 more rounds hash the previous digest,
  // 2048 in all. The 16-byte MD5 result gives the DES key in its first 8 bytes and the IV in the
  // next 8.
  std::string derived = Digest("MD5", pass + salt);
  for (int i = 1; i < 2048; ++i) derived = Digest("MD5", derived);

  // In OpenSSL 3, DES-CBC comes from the legacy provider, which is loaded into a private context
  // alongside the default one; both are unloaded again before returning.
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
  EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
  EXPECT_NE(des, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* key = reinterpret_cast<const unsigned char*>(derived.data());
  bool ok = EVP_DecryptInit_ex(ctx, des, nullptr, key, key + 8) == 1;
  // Eight spare bytes leave room for the final block.
  std::string out(cipher.size() + 8, '\0');
  int n = 0;
  int tail = 0;
  ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                               reinterpret_cast<const unsigned char*>(cipher.data()),
                               static_cast<int>(cipher.size())) == 1;
  // DecryptFinal checks the PKCS padding, which is where a wrong key normally shows as a failure.
  ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  OSSL_PROVIDER_unload(base);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(context);
  // plain is written only on success.
  if (ok) plain = out.substr(0, static_cast<size_t>(n + tail));
  return ok;
}

TEST_F(StoreTest, TheKeyRecordDecryptsWithTheSchemeAlone) {
  const std::string path = PathOf("scheme.store");
  const std::string password = "practice password";
  CreateStore(path, password.c_str()).reset();

  const std::string salt_text = RawRecord(path, "S");
  const std::string secret_text = RawRecord(path, "P");
  // 13 characters are the 12 Base64 characters of an 8-byte salt plus the line feed.
  ASSERT_EQ(salt_text.size(), 13u);
  EXPECT_EQ(salt_text.back(), '\n');
  const std::string salt = Base64Decode(salt_text);
  ASSERT_EQ(salt.size(), 8u);
  EXPECT_EQ(Base64Lines(salt), salt_text);

  const std::string cipher = Base64Decode(secret_text);
  EXPECT_EQ(cipher.size(), 40u);  // 33 bytes padded to whole DES blocks
  EXPECT_EQ(Base64Lines(cipher), secret_text);

  // The scheme's passphrase is the Base64 line of the password's SHA-1: 20 bytes give 28
  // characters plus a line feed, 29 in all.
  const std::string pass = Base64Lines(Digest("SHA1", password));
  ASSERT_EQ(pass.size(), 29u);
  EXPECT_EQ(pass.back(), '\n');

  std::string key_pass_phrase;
  ASSERT_TRUE(Pbes1Decrypt(pass, salt, cipher, key_pass_phrase));
  ASSERT_EQ(key_pass_phrase.size(), 33u);
  EXPECT_EQ(key_pass_phrase.back(), '\n');
  // 33 characters are 32 Base64 characters plus a line feed, which decode to 24 bytes.
  EXPECT_EQ(Base64Decode(key_pass_phrase).size(), 24u);
  EXPECT_EQ(Base64Lines(Base64Decode(key_pass_phrase)), key_pass_phrase);

  std::string ignored;
  // A wrong key can pass the padding check by chance, so the size is checked too; both passing
  // together would mean the wrong password was accepted.
  EXPECT_FALSE(Pbes1Decrypt(Base64Lines(Digest("SHA1", "other password")), salt, cipher, ignored) &&
               ignored.size() == 33);
}

// The same password in two stores still gives different S and P records, so salt and secret are
// chosen per store.
TEST_F(StoreTest, EveryStoreHasItsOwnSecretAndSalt) {
  CreateStore(PathOf("one.store"), "same password").reset();
  CreateStore(PathOf("two.store"), "same password").reset();
  EXPECT_NE(RawRecord(PathOf("one.store"), "S"), RawRecord(PathOf("two.store"), "S"));
  EXPECT_NE(RawRecord(PathOf("one.store"), "P"), RawRecord(PathOf("two.store"), "P"));
}

}  // namespace
