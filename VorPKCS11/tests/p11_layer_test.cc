// The PKCS#11 layer on real SoftHSM2 tokens: module loading, the token list, token facts, log
// in and PIN rules, object search, import, destruction, token keys inside OpenSSL, and the
// return code texts.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "VorPKCS11/src/p11.h"
#include "cert_fixtures.h"
#include "core/exception.h"
#include "core/list.h"
#include "gtest/gtest.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "softhsm_fixture.h"

namespace {

using vortest::Fixtures;
using vortest::kSoftHsmModule;
using vortest::kSoPin;
using vortest::kUserPin;
using vortest::SoftHsm;

// Tokens made before the module loads; each test works on its own.
struct Tokens {
  // Serial numbers returned by SoftHsm::InitToken. Find matches tokens against these, not against
  // labels.
  std::string login, objects, sign, pin, init, removed;
};
// A function-local static, so the global environment and every test share the same serials.
Tokens& Made() {
  static Tokens tokens;
  return tokens;
}

class SoftHsmEnvironment : public testing::Environment {
 public:
  // The tokens are created before P11M_load. removed is created last, so a non-empty serial there
  // shows that every creation got that far.
  void SetUp() override {
    SoftHsm::Start(vortest::ScratchDir());
    Made().login = SoftHsm::InitToken("layer-login");
    Made().objects = SoftHsm::InitToken("layer-objects");
    Made().sign = SoftHsm::InitToken("layer-sign");
    Made().pin = SoftHsm::InitToken("layer-pin");
    Made().init = SoftHsm::InitToken("layer-init");
    Made().removed = SoftHsm::InitToken("layer-removed");
    ASSERT_FALSE(Made().removed.empty());
    ASSERT_EQ(P11M_load(kSoftHsmModule), CKR_OK);
  }
};
// Registering during static initialisation makes gtest run SetUp once before any test. gtest owns
// the environment object.
const auto* const environment = testing::AddGlobalTestEnvironment(new SoftHsmEnvironment);

// Refreshes the list and then returns the entry whose token serial matches. The pointer is owned
// by list. It is null if the refresh fails or nothing matches. Entries whose info call fails are
// skipped.
TokenEntry* Find(TokenList& list, const std::string& serial) {
  if (P11T_refresh(list) != CKR_OK) return nullptr;
  for (auto& entry : list.entries()) {
    TokenFacts facts;
    if (P11T_info(*entry, &facts) == CKR_OK && facts.serial == serial) return entry.get();
  }
  return nullptr;
}

// Big-endian bytes of the RSA modulus without leading zeros, the same form the layer stores in
// TokenObject::modulus and that P11O_findKey takes.
std::string Modulus(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, "n", &n);
  std::string bytes(static_cast<size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(n);
  return bytes;
}

// Every object handle the token's session finds.
template <typename Visit>
CK_RV EachObjectForTest(TokenEntry& token, Visit visit) {
  CK_FUNCTION_LIST_PTR f = token.functions;
  CK_RV rv = f->C_FindObjectsInit(token.session, nullptr, 0);
  if (rv != CKR_OK) return rv;
  std::vector<CK_OBJECT_HANDLE> handles;
  CK_OBJECT_HANDLE handle = 0;
  CK_ULONG found = 0;
  // One handle per call. The loop stops on the first call that finds nothing or returns an error.
  while ((rv = f->C_FindObjects(token.session, &handle, 1, &found)) == CKR_OK && found == 1) {
    handles.push_back(handle);
  }
  f->C_FindObjectsFinal(token.session);
  for (CK_OBJECT_HANDLE h : handles) visit(h);
  return rv;
}

size_t CountKind(const TokenObjectList& objects, TokenObjectKind kind) {
  size_t count = 0;
  for (const auto& object : objects) count += object->kind == kind ? 1 : 0;
  return count;
}

// The folder is cut at either kind of slash, the name is lowercased, and it is cut at the first
// library extension. For example, "/opt/lib.sofoo.so" gives "lib".
TEST(P11Module, NamesFollowTheFilePartRule) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Program Files\\Vendor\\PKCS11.DLL", "pkcs11"},
      {"/usr/lib/softhsm/libsofthsm2.so", "libsofthsm2"},
      {"/opt/vendor/libtoken.dylib", "libtoken"},
      {"/opt/vendor/libtoken.so.1", "libtoken"},
      {"/opt/lib.sofoo.so", "lib"},  // the first ".so" cuts, even inside a word
      {"card.dll.so", "card"},
      {"C:/mixed\\Folder\\Token.Dll", "token"},
      {"plainname", "plainname"},
  };
  for (const auto& c : cases) EXPECT_EQ(P11M_moduleName(c.path), c.name) << c.path;
}

// Duplicates are judged by the module name alone, so a different path, letter case or extension is
// still refused, and the list of loaded modules does not grow.
TEST(P11Module, LoadingRefusesWhatIsNoModuleAndLoadsANameOnce) {
  EXPECT_EQ(P11M_load(nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11M_load(""), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11M_load("/no/such/folder/libmissing.so"), kP11CannotLoad);
  // A real library without the PKCS#11 entry point.
  EXPECT_EQ(P11M_load("libz.so.1"), kP11NoFunctionList);
  // The same module name in another folder, letter case and extension: refused, nothing
  // changes.
  const size_t loaded = P11M_functionLists().size();
  EXPECT_EQ(P11M_load("/elsewhere/LIBSOFTHSM2.DLL"), kP11AlreadyLoaded);
  EXPECT_EQ(P11M_load(kSoftHsmModule), kP11AlreadyLoaded);
  EXPECT_EQ(P11M_functionLists().size(), loaded);
}

// 0x80000001 is unknown because only the vendor base itself has a row, and 0x4 falls in a gap of
// the table. The misspelt text is matched exactly as stored.
TEST(P11Util, ErrorTexts) {
  EXPECT_STREQ(P11_errorText(0x0), "Function has completed successfully");
  EXPECT_STREQ(P11_errorText(0xA0), "Pin is incorrect");
  EXPECT_STREQ(P11_errorText(0xA4), "Pin is locked");
  EXPECT_STREQ(P11_errorText(0xA1), "New PIN cotains invalid characters");
  EXPECT_STREQ(P11_errorText(kP11AlreadyLoaded), "PKCS#11 Library Is Already Loaded");
  EXPECT_STREQ(P11_errorText(0x80000000UL), "A Vendor specific error occurred");
  EXPECT_STREQ(P11_errorText(0x80000001UL), "Unknown Error Code");
  EXPECT_STREQ(P11_errorText(0x4), "Unknown Error Code");
}

TEST(P11Util, LabelsOfImportedObjects) {
  const Fixtures& f = Fixtures::Get();
  // First e-mail address (the subject's), cut at "@"; digital signature gives "-SIGN".
  EXPECT_EQ(P11_objectLabel(f.user.cert.get(), "isk", true), "erika-SIGN");
  // No e-mail: the first CN.
  EXPECT_EQ(P11_objectLabel(f.encrypter.cert.get(), "isk", false), "Encryption Only-ENCRYPT");
  // Neither: the issuer-serial key; an "@" at the very start is kept whole.
  vortest::TestCert bare =
      vortest::CertBuilder("bare").Subject({{"C", "DE"}, {"O", "No Name"}}).Serial(7).Build();
  EXPECT_EQ(P11_objectLabel(bare.cert.get(), "@issuer7", false), "@issuer7-ENCRYPT");
  // Any input gives a 20-byte identifier. A null context is accepted.
  EXPECT_EQ(P11_objectId(std::string("\x01\x02", 2), nullptr).size(), 20u);
}

// Facts come from a fresh SoftHSM token. The second half checks that a refresh keeps the same
// TokenEntry object, compared by address, rather than rebuilding it.
TEST(P11Token, FactsOfASoftHsmToken) {
  TokenList list;
  TokenEntry* token = Find(list, Made().login);
  ASSERT_NE(token, nullptr);
  TokenFacts facts;
  ASSERT_EQ(P11T_info(*token, &facts), CKR_OK);
  EXPECT_EQ(facts.label, "layer-login");
  EXPECT_EQ(facts.serial, Made().login);
  EXPECT_EQ(facts.manufacturer, "SoftHSM project");
  EXPECT_EQ(facts.model, "SoftHSM v2");
  EXPECT_TRUE(facts.loginRequired);
  EXPECT_TRUE(facts.userPinInitialized);
  EXPECT_FALSE(facts.hardwareSlot);
  EXPECT_EQ(facts.minPinLength, 4u);
  // A second refresh keeps an entry whose session still answers (an entry without a session,
  // such as the module's empty slot, is replaced by a fresh one).
  ASSERT_NE(token->session, CK_INVALID_HANDLE);
  const size_t count = list.entries().size();
  ASSERT_EQ(P11T_refresh(list), CKR_OK);
  EXPECT_EQ(list.entries().size(), count);
  bool kept = false;
  for (auto& entry : list.entries()) kept = kept || entry.get() == token;
  EXPECT_TRUE(kept);
}

// An empty or null PIN is refused before the module is asked. After a successful login the layer
// answers a login itself, without checking the PIN.
TEST(P11Token, LoginRules) {
  TokenList list;
  TokenEntry* token = Find(list, Made().login);
  ASSERT_NE(token, nullptr);
  EXPECT_FALSE(P11T_isLoggedIn(*token));
  EXPECT_EQ(P11T_login(*token, ""), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11T_login(*token, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11T_login(*token, "9999"), CKR_PIN_INCORRECT);
  EXPECT_FALSE(P11T_isLoggedIn(*token));
  EXPECT_EQ(P11T_login(*token, kUserPin), CKR_OK);
  EXPECT_TRUE(P11T_isLoggedIn(*token));
  // Logged in: any PIN is accepted without asking the module.
  EXPECT_EQ(P11T_login(*token, "wrong"), CKR_OK);
  EXPECT_EQ(P11T_logout(*token), CKR_OK);
  EXPECT_FALSE(P11T_isLoggedIn(*token));
}

// A wrong old PIN is reported with the module's CKR_PIN_INCORRECT. After the change, only the new
// PIN logs in.
TEST(P11Token, ChangePinChecksTheOldPin) {
  TokenList list;
  TokenEntry* token = Find(list, Made().pin);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(P11T_changePIN(*token, "", "5678"), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11T_changePIN(*token, "0000", "5678"), CKR_PIN_INCORRECT);
  ASSERT_EQ(P11T_changePIN(*token, kUserPin, "5678"), CKR_OK);
  ASSERT_EQ(P11T_logout(*token), CKR_OK);
  EXPECT_EQ(P11T_login(*token, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(P11T_login(*token, "5678"), CKR_OK);
  // Logged in already: the change does not log in again, C_SetPIN checks the old PIN.
  EXPECT_EQ(P11T_changePIN(*token, "1111", "2222"), CKR_PIN_INCORRECT);
  EXPECT_EQ(P11T_changePIN(*token, "5678", kUserPin), CKR_OK);
}

// A 40-character label is stored as its first 32 characters. Initialising closes the entry's
// session. Without a user PIN the user PIN stays uninitialised, and an empty SO PIN or empty label
// is refused.
TEST(P11Token, InitialiseCutsTheLabelAndSetsTheUserPinOnlyWhenGiven) {
  TokenList list;
  TokenEntry* token = Find(list, Made().init);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(P11T_init(*token, "", "", "label"), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11T_init(*token, kSoPin, "", ""), CKR_ARGUMENTS_BAD);
  const std::string long_label(40, 'L');
  ASSERT_EQ(P11T_init(*token, kSoPin, "", long_label.c_str()), CKR_OK);
  EXPECT_EQ(token->session, CK_INVALID_HANDLE);
  TokenFacts facts;
  ASSERT_EQ(P11T_info(*token, &facts), CKR_OK);
  EXPECT_EQ(facts.label, std::string(32, 'L'));
  EXPECT_FALSE(facts.userPinInitialized);
  // With a user PIN the user can log in afterwards.
  ASSERT_EQ(P11T_init(*token, kSoPin, "4321", "layer-init"), CKR_OK);
  ASSERT_EQ(P11T_info(*token, &facts), CKR_OK);
  EXPECT_TRUE(facts.userPinInitialized);
  EXPECT_EQ(P11T_login(*token, "4321"), CKR_OK);
  // A wrong security officer PIN is the module's failure.
  EXPECT_EQ(P11T_init(*token, "87654321", "", "x"), CKR_PIN_INCORRECT);
}

TEST(P11Object, ImportSearchAndDestroy) {
  const Fixtures& f = Fixtures::Get();
  TokenList list;
  TokenEntry* token = Find(list, Made().objects);
  ASSERT_NE(token, nullptr);
  ASSERT_EQ(P11T_login(*token, kUserPin), CKR_OK);

  // Not RSA: refused with 0x67, nothing created.
  EXPECT_EQ(P11O_importKey(*token, vortest::CachedKey("dsa-token"), f.user.cert.get(), "dsa", true,
                           nullptr),
            CKR_KEY_INDIGESTIBLE);
  // Imported with the flag set to true, which gives a signing object whose identifier is later
  // searched for in the listing.
  ASSERT_EQ(P11O_importKey(*token, f.user.key, f.user.cert.get(), "erika-SIGN", true, nullptr),
            CKR_OK);
  ASSERT_EQ(P11O_importCert(*token, f.encrypter.cert.get(), "Encryption Only-ENCRYPT", nullptr),
            CKR_OK);

  TokenObjectList objects;
  ASSERT_EQ(P11O_getList(*token, &objects), CKR_OK);
  EXPECT_EQ(CountKind(objects, TokenObjectKind::kX509Certificate), 2u);
  EXPECT_EQ(CountKind(objects, TokenObjectKind::kRsaPrivateKey), 1u);
  // Newest first: the certificate created last leads.
  EXPECT_EQ(objects.front()->kind, TokenObjectKind::kX509Certificate);
  EXPECT_EQ(objects.front()->modulus, Modulus(f.encrypter.key));
  for (const auto& object : objects) {
    if (object->kind == TokenObjectKind::kRsaPrivateKey) {
      EXPECT_EQ(object->modulus, Modulus(f.user.key));
      ASSERT_NE(object->key, nullptr);
    }
  }
  // Key and certificate imported together carry one identifier.
  std::string listing;
  // pkcs11-tool lists the token from a separate process, so the identifiers are checked
  // independently of the layer.
  ASSERT_EQ(vortest::Pkcs11Tool("--token-label layer-objects --login --pin 1234 -O", &listing), 0);
  // The identifier is the SHA-1 of the key's modulus, computed here apart from the layer.
  const std::string id = [] {
    std::string hex;
    const std::string modulus = Modulus(Fixtures::Get().user.key);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(modulus.data(), modulus.size(), digest, &length, EVP_sha1(), nullptr), 1);
    for (unsigned int i = 0; i < length; ++i) {
      const unsigned char c = digest[i];
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    return hex;
  }();
  // A second match after the first shows that the identifier appears on at least two objects, the
  // key and its certificate.
  size_t first = listing.find(id);
  ASSERT_NE(first, std::string::npos) << listing;
  EXPECT_NE(listing.find(id, first + 1), std::string::npos) << listing;

  // Not logged in: only the public objects (the certificates) are found.
  ASSERT_EQ(P11T_logout(*token), CKR_OK);
  // Without a login, the private key is not visible, so only the two certificates are listed.
  TokenObjectList public_only;
  ASSERT_EQ(P11O_getList(*token, &public_only), CKR_OK);
  EXPECT_EQ(CountKind(public_only, TokenObjectKind::kX509Certificate), 2u);
  EXPECT_EQ(CountKind(public_only, TokenObjectKind::kRsaPrivateKey), 0u);

  // Destroying a key also destroys the RSA public keys of its modulus, and nothing else.
  ASSERT_EQ(P11T_login(*token, kUserPin), CKR_OK);
  // A key pair made outside the layer. It gives a private key with a matching RSA public key to
  // test destruction against.
  ASSERT_EQ(vortest::Pkcs11Tool("--token-label layer-objects --login --pin 1234 --keypairgen "
                                "--key-type rsa:1024 --label pair --id 99"),
            0);
  ASSERT_EQ(P11O_getList(*token, &objects), CKR_OK);
  const TokenObject* pair_key = nullptr;
  for (const auto& object : objects) {
    // The new pair's private key is the one whose modulus differs from the imported key.
    if (object->kind == TokenObjectKind::kRsaPrivateKey && object->modulus != Modulus(f.user.key)) {
      pair_key = object.get();
    }
  }
  ASSERT_NE(pair_key, nullptr);
  ASSERT_EQ(vortest::Pkcs11Tool("--token-label layer-objects --login --pin 1234 -O --type pubkey",
                                &listing),
            0);
  EXPECT_NE(listing.find("label:      pair"), std::string::npos) << listing;
  const std::string pair_modulus = pair_key->modulus;
  ASSERT_EQ(P11O_destroy(*pair_key), CKR_OK);
  // Seen from this process (the module keeps its own view of the token files).
  size_t public_keys = 0, private_keys = 0;
  // The count uses the layer's own session instead of pkcs11-tool, because another process would
  // read the token files through its own view of the module. Objects without a readable class or
  // modulus are skipped.
  ASSERT_EQ(
      EachObjectForTest(*token,
                        [&](CK_OBJECT_HANDLE handle) {
                          CK_OBJECT_CLASS object_class = 0;
                          CK_ATTRIBUTE attribute{CKA_CLASS, &object_class, sizeof object_class};
                          if (token->functions->C_GetAttributeValue(token->session, handle,
                                                                    &attribute, 1) != CKR_OK) {
                            return;
                          }
                          std::string modulus;
                          if (P11_readAttribute(token->functions, token->session, handle,
                                                CKA_MODULUS, &modulus) != CKR_OK) {
                            return;
                          }
                          if (modulus == pair_modulus) {
                            public_keys += object_class == CKO_PUBLIC_KEY ? 1 : 0;
                            private_keys += object_class == CKO_PRIVATE_KEY ? 1 : 0;
                          }
                        }),
      CKR_OK);
  EXPECT_EQ(public_keys, 0u);
  EXPECT_EQ(private_keys, 0u);
  ASSERT_EQ(P11O_getList(*token, &objects), CKR_OK);
  // Only the pair's objects are gone. The imported key and both certificates remain.
  EXPECT_EQ(CountKind(objects, TokenObjectKind::kRsaPrivateKey), 1u);  // erika's stays
  EXPECT_EQ(CountKind(objects, TokenObjectKind::kX509Certificate), 2u);
}

TEST(P11Key, PrivateOperationsRunOnTheToken) {
  const Fixtures& f = Fixtures::Get();
  TokenList list;
  TokenEntry* token = Find(list, Made().sign);
  ASSERT_NE(token, nullptr);
  ASSERT_EQ(P11T_login(*token, kUserPin), CKR_OK);
  ASSERT_EQ(P11O_importKey(*token, f.signer.key, f.signer.cert.get(), "signer", true, nullptr),
            CKR_OK);
  TokenObjectList objects;
  ASSERT_EQ(P11O_getList(*token, &objects), CKR_OK);
  EVP_PKEY* key = nullptr;
  for (const auto& object : objects) {
    if (object->kind == TokenObjectKind::kRsaPrivateKey) key = object->key;
  }
  ASSERT_NE(key, nullptr);
  // The direct search by modulus finds the same key, and nothing for another modulus.
  std::unique_ptr<TokenObject> direct;
  // A search that finds nothing returns CKR_OK and leaves the pointer empty. An empty modulus is
  // refused as bad arguments.
  ASSERT_EQ(P11O_findKey(*token, Modulus(f.signer.key), &direct), CKR_OK);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->kind, TokenObjectKind::kRsaPrivateKey);
  EXPECT_NE(direct->key, nullptr);
  ASSERT_EQ(P11O_findKey(*token, Modulus(f.user.key), &direct), CKR_OK);
  EXPECT_FALSE(direct);
  EXPECT_EQ(P11O_findKey(*token, "", &direct), CKR_ARGUMENTS_BAD);

  // A SHA-256 signature made through the token key verifies with the certificate's key.
  const unsigned char data[] = "claim batch 0001";
  EVP_MD_CTX* sign = EVP_MD_CTX_new();
  size_t length = 0;
  ASSERT_EQ(EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key), 1);
  // The first call passes a null buffer to get the signature length, and the second call writes
  // the signature.
  ASSERT_EQ(EVP_DigestSign(sign, nullptr, &length, data, sizeof data), 1);
  std::string signature(length, '\0');
  ASSERT_EQ(EVP_DigestSign(sign, reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                           sizeof data),
            1);
  EVP_MD_CTX_free(sign);
  EVP_MD_CTX* verify = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr,
                                 X509_get0_pubkey(f.signer.cert.get())),
            1);
  EXPECT_EQ(EVP_DigestVerify(verify, reinterpret_cast<unsigned char*>(signature.data()), length,
                             data, sizeof data),
            1);
  EVP_MD_CTX_free(verify);

  // Decryption of what the public key encrypted (PKCS#1 v1.5).
  EVP_PKEY_CTX* encrypt = EVP_PKEY_CTX_new(X509_get0_pubkey(f.signer.cert.get()), nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(encrypt), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(encrypt, RSA_PKCS1_PADDING), 1);
  size_t cipher_length = 0;
  ASSERT_EQ(EVP_PKEY_encrypt(encrypt, nullptr, &cipher_length, data, sizeof data), 1);
  std::string cipher(cipher_length, '\0');
  ASSERT_EQ(EVP_PKEY_encrypt(encrypt, reinterpret_cast<unsigned char*>(cipher.data()),
                             &cipher_length, data, sizeof data),
            1);
  EVP_PKEY_CTX_free(encrypt);
  // The private key comes from the token. On input, plain_length gives the buffer's capacity, and
  // on output the decrypted length.
  EVP_PKEY_CTX* decrypt = EVP_PKEY_CTX_new(key, nullptr);
  ASSERT_EQ(EVP_PKEY_decrypt_init(decrypt), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(decrypt, RSA_PKCS1_PADDING), 1);
  std::string plain(256, '\0');
  size_t plain_length = plain.size();
  ASSERT_EQ(EVP_PKEY_decrypt(decrypt, reinterpret_cast<unsigned char*>(plain.data()), &plain_length,
                             reinterpret_cast<unsigned char*>(cipher.data()), cipher_length),
            1);
  EVP_PKEY_CTX_free(decrypt);
  // sizeof data includes the trailing NUL, so all 17 bytes must come back.
  EXPECT_EQ(std::string(plain.data(), plain_length),
            std::string(reinterpret_cast<const char*>(data), sizeof data));

  // Logged out, the token refuses and OpenSSL reports a failed operation (no crash).
  ASSERT_EQ(P11T_logout(*token), CKR_OK);
  EVP_MD_CTX* refused = EVP_MD_CTX_new();
  // Setting up the signature still succeeds after logout. The token's refusal only shows in the
  // signing call.
  ASSERT_EQ(EVP_DigestSignInit(refused, nullptr, EVP_sha256(), nullptr, key), 1);
  length = signature.size();
  EXPECT_NE(EVP_DigestSign(refused, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           data, sizeof data),
            1);
  EVP_MD_CTX_free(refused);
}

// After the token is deleted, a refresh of the same list drops its entry even though it was logged
// in, and leaves the other tokens in place.
TEST(P11Token, ATokenPulledOutLeavesTheList) {
  TokenList list;
  TokenEntry* token = Find(list, Made().removed);
  ASSERT_NE(token, nullptr);
  ASSERT_EQ(P11T_login(*token, kUserPin), CKR_OK);
  ASSERT_TRUE(SoftHsm::DeleteToken(Made().removed));
  EXPECT_EQ(Find(list, Made().removed), nullptr);
  // The other tokens stay.
  EXPECT_NE(Find(list, Made().login), nullptr);
}

}  // namespace

namespace {

// The engine's token operations on their own, without a store.
TEST(TokenEngine, FindDescribeAndRules) {
  // Each of the four operations looks up the token first. For an unknown serial, each one throws
  // kVorNoToken from the same lookup function.
  OpenSSLEngine engine;
  EngineRequest request;
  request.tokenId = SecureBuffer::FromText("no-such-serial");
  for (auto operation : {&OpenSSLEngine::InitializeToken, &OpenSSLEngine::Login,
                         &OpenSSLEngine::DescribeToken, &OpenSSLEngine::RemoveCertificate}) {
    try {
      (engine.*operation)(request);
      ADD_FAILURE() << "an unknown token was found";
    } catch (const VorException& failure) {
      EXPECT_EQ(failure.code(), kVorNoToken);
      EXPECT_EQ(failure.function_name().ToString(), "OpenSSLTokenEngine::FindToken");
    }
  }
  // When the named token is unknown, HasTokenKey throws. When no token is named, it only answers
  // false.
  EXPECT_THROW(engine.HasTokenKey(request), VorException);
  // No token named: any token may hold the key; none holds this one.
  EngineRequest any;
  any.modulus = SecureBuffer::FromText("not a modulus");
  EXPECT_FALSE(engine.HasTokenKey(any));

  EngineRequest describe;
  describe.tokenId = SecureBuffer::FromView(Made().login);
  engine.DescribeToken(describe);
  const VorAttribute* label = describe.attributes->GetAttributeByName("Label", false);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->value().view(), "layer-login");
  // DescribeToken fills the request's attributes, 20 in total, one of them the token label.
  EXPECT_EQ(describe.attributes->count(), 20u);
  // Not logged in: no token signing (18) and no search for keys.
  EngineRequest sign;
  sign.tokenId = SecureBuffer::FromView(Made().login);
  sign.modulus = SecureBuffer::FromText("m");
  try {
    // Without a login, GetKey refuses with kVorTokenNotLoggedIn, and HasTokenKey answers false
    // instead of throwing.
    engine.TokenSignOpaque(sign);
    ADD_FAILURE() << "signed without a login";
  } catch (const VorException& failure) {
    EXPECT_EQ(failure.code(), kVorTokenNotLoggedIn);
    EXPECT_EQ(failure.function_name().ToString(), "OpenSSLTokenKey::GetKey");
  }
  EXPECT_FALSE(engine.HasTokenKey(sign));
}

}  // namespace
