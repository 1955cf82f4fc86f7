// Modules, directories and tokens through the C interface, on real SoftHSM2 tokens: module and
// directory records, listing and finding tokens, PINs, PKCS#12 import onto a token, signing
// and decrypting with the token key (checked with the openssl tool), registration of token
// certificates with a store, two tokens at once, and pkcs11-tool interoperability.
#include <openssl/pem.h>

#include <string>

#include "VorPKCS11/src/p11.h"
#include "token_test_support.h"

namespace vortest {
namespace {

// Used both to build the PKCS#12 files and to import them; the wrong-password case imports with
// "nope" instead.
constexpr const char* kP12Password = "p12-password";

// Serial numbers of the tokens made once for the whole program, one or two per test, so that tests
// do not see each other's objects or PIN changes. A field is "" where InitToken failed.
struct Serials {
  std::string list, pin, import, sign, envelope, reg_a, reg_b, tool, removed, init, rules;
  std::string two_a, two_b;
};
// A function-local static shared by the environment that fills it and the tests that read it.
Serials& Made() {
  static Serials serials;
  return serials;
}

// SetUp runs once before any test, so SoftHsm::Start has set SOFTHSM2_CONF before any fixture
// loads the module, and every token exists before the first test.
class SoftHsmEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    SoftHsm::Start(ScratchDir());
    Serials& s = Made();
    s.list = SoftHsm::InitToken("store-list");
    s.pin = SoftHsm::InitToken("store-pin");
    s.import = SoftHsm::InitToken("store-import");
    s.sign = SoftHsm::InitToken("store-sign");
    s.envelope = SoftHsm::InitToken("store-envelope");
    s.reg_a = SoftHsm::InitToken("store-reg-a");
    s.reg_b = SoftHsm::InitToken("store-reg-b");
    s.tool = SoftHsm::InitToken("store-tool");
    s.removed = SoftHsm::InitToken("store-removed");
    s.init = SoftHsm::InitToken("store-init");
    s.rules = SoftHsm::InitToken("store-rules");
    s.two_a = SoftHsm::InitToken("store-two-a");
    s.two_b = SoftHsm::InitToken("store-two-b");
    // Only the last serial is asserted here; a missing token shows up later as a null handle in
    // the ASSERT_NE of the test that uses it.
    ASSERT_FALSE(s.rules.empty());
  }
};
// Registering at namespace scope hands the environment to gtest before main runs the tests; the
// pointer is kept only so the call has somewhere to go.
const auto* const environment = testing::AddGlobalTestEnvironment(new SoftHsmEnvironment);

// Built afresh on each call: the user key and certificate, with the intermediate and the root as
// the chain.
Bytes UserP12() {
  const Fixtures& f = Fixtures::Get();
  return MakeP12(f.user.key, &f.user, {&f.intermediate, &f.root}, kP12Password);
}

// Logs in to the token and puts the user certificate's PKCS#12 on it; the token certificate.
Owned LoadUserOnto(VorHandle token) {
  // Logging in has to come first, because an import on a token that is not logged in is refused
  // with 18 (see ImportPkcs12OntoTheToken).
  EXPECT_TRUE(Consume(VorConnect(token, kUserPin)).ok);
  const Bytes p12 = UserP12();
  Owned result(VorImportP12(token, p12.data(), static_cast<int>(p12.size()), kP12Password));
  EXPECT_TRUE(Read(result.get()).ok) << Read(result.get()).text;
  // Exactly one certificate, the user's, is expected back. With none an empty Owned is returned,
  // so the caller's ASSERT_NE stops the test; with more than one, the first is used.
  std::vector<Owned> certificates = TokenStoreTest::Certificates(result.get());
  EXPECT_EQ(certificates.size(), 1u);
  return certificates.empty() ? Owned() : std::move(certificates.front());
}

// Returns the value of the first pair whose name matches. An absent attribute gives "", the same
// as an attribute whose value is empty.
std::string Attribute(VorHandle object, const std::string& wanted) {
  Owned attributes(VorGetAttributes(object));
  for (const auto& [name, value] : AttributePairs(attributes.get())) {
    if (name == wanted) return value;
  }
  return "";
}

using ModulesTest = TokenStoreTest;

// The fixture's store already holds the SoftHSM2 module. A module record is keyed "M" plus its
// name and holds the library path.
TEST_F(ModulesTest, ModuleRecordsListingAndImport) {
  EXPECT_EQ(RawRecord(store_path_, "Msofthsm"), kSoftHsmModule);
  Owned listed(VorListModules(store_.get()));
  Owned modules(VorGetModules(listed.get()));
  ASSERT_EQ(VorSize(modules.get()), 1);
  Owned module(VorGetAt(modules.get(), 0));
  EXPECT_EQ(NameOf(module.get()), "softhsm");
  EXPECT_EQ(ValueOf(module.get()), kSoftHsmModule);
  Owned attributes(VorGetAttributes(module.get()));
  EXPECT_EQ(AttributePairs(attributes.get()),
            (std::vector<std::pair<std::string, std::string>>{{"Module Name", "softhsm"},
                                                              {"Library Name", kSoftHsmModule}}));

  // Prepared and imported: the same record as adding it.
  Owned prepared(VorPrepareModule(session(), "vendor", "/opt/vendor/libvendor.so"));
  // A prepared module lives only in the session; nothing reaches the store file until VorImport.
  Owned prepared_list(VorGetModules(prepared.get()));
  ASSERT_EQ(VorSize(prepared_list.get()), 1);
  Owned prepared_module(VorGetAt(prepared_list.get(), 0));
  ASSERT_TRUE(Consume(VorImport(store_.get(), prepared_module.get())).ok);
  EXPECT_EQ(RawRecord(store_path_, "Mvendor"), "/opt/vendor/libvendor.so");
  // A library that cannot be loaded is recorded all the same and offers no tokens.
  EXPECT_EQ(RecordKeys("M"), (std::vector<std::string>{"Msofthsm", "Mvendor"}));

  // Criteria are a list of attribute name/value pairs; this one matches on the module name.
  Owned criteria(VorNewList());
  Owned wanted(VorNewAttribute("Module Name", "vendor"));
  ASSERT_EQ(VorAdd(criteria.get(), wanted.get()), 1);
  Owned found(VorFindModules(store_.get(), criteria.get()));
  Owned found_list(VorGetModules(found.get()));
  ASSERT_EQ(VorSize(found_list.get()), 1);
  Owned found_module(VorGetAt(found_list.get(), 0));
  EXPECT_EQ(ValueOf(found_module.get()), "/opt/vendor/libvendor.so");

  // Removing the record leaves the other.
  ASSERT_TRUE(Consume(VorRemove(store_.get(), found_module.get())).ok);
  // Only the "M" records are compared, so records of other kinds do not affect this check.
  EXPECT_EQ(RecordKeys("M"), (std::vector<std::string>{"Msofthsm"}));
}

// A directory record is keyed "X" plus the issuer name and holds the URL, as the raw read below
// shows.
TEST_F(ModulesTest, DirectoriesAndWhatNeedsAConnection) {
  ASSERT_TRUE(Consume(VorAddDirectory(store_.get(), "CN=Test Root CA", "ldap://dir.example/a")).ok);
  Owned prepared(VorPrepareDirectory(session(), "CN=Test Issuing CA", "ldap://dir.example/b"));
  Owned directories(VorGetDirectories(prepared.get()));
  ASSERT_EQ(VorSize(directories.get()), 1);
  Owned directory(VorGetAt(directories.get(), 0));
  EXPECT_EQ(NameOf(directory.get()), "CN=Test Issuing CA");
  ASSERT_TRUE(Consume(VorImport(store_.get(), directory.get())).ok);
  EXPECT_EQ(RawRecord(store_path_, "XCN=Test Root CA"), "ldap://dir.example/a");

  Owned criteria(VorNewList());
  Owned wanted(VorNewAttribute("Issuer", "CN=Test Root CA"));
  // Unlike the module search, the result of VorAdd is not checked here.
  VorAdd(criteria.get(), wanted.get());
  Owned found(VorFindDirectories(store_.get(), criteria.get()));
  Owned found_list(VorGetDirectories(found.get()));
  ASSERT_EQ(VorSize(found_list.get()), 1);
  Owned entry(VorGetAt(found_list.get(), 0));
  EXPECT_EQ(ValueOf(entry.get()), "ldap://dir.example/a");
  Owned all(VorListDirectories(store_.get()));
  Owned all_list(VorGetDirectories(all.get()));
  // Two directories: the one added directly and the one prepared and then imported.
  EXPECT_EQ(VorSize(all_list.get()), 2);

  // Null texts are refused.
  EXPECT_EQ(Consume(VorAddModule(store_.get(), nullptr, "x")).code, 1);
  // A null text gives code 1 both on a store and on a session.
  EXPECT_EQ(Consume(VorPrepareDirectory(session(), "issuer", nullptr)).code, 1);

  // Unconnected: adding fails with 27 and writes nothing; listing still works.
  ASSERT_TRUE(Consume(VorDisconnect(store_.get())).ok);
  // After the store is disconnected, adding fails with 27 inside VorStore::AddModule.
  const Outcome module = Consume(VorAddModule(store_.get(), "other", "/x/libother.so"));
  EXPECT_EQ(module.code, 27);
  EXPECT_EQ(module.function, "VorStore::AddModule");
  EXPECT_EQ(Consume(VorAddDirectory(store_.get(), "CN=X", "ldap://x")).code, 27);
  EXPECT_TRUE(RecordKeys("Mother").empty());
  // Still two "X" records, so the refused directory add wrote nothing.
  EXPECT_EQ(RecordKeys("X").size(), 2u);
  Owned listed(VorListModules(store_.get()));
  EXPECT_TRUE(Read(listed.get()).ok);
}

// Resetting closes the store before the same file is reopened. The softhsm module is still loaded
// in the process, so opening must accept that.
TEST_F(ModulesTest, OpeningAStoreLoadsItsModules) {
  // The module is already loaded in this process; opening must not fail and must find tokens.
  store_.reset();
  Owned opened = OpenStore(store_path_);
  Owned result(VorListTokens(opened.get()));
  Owned tokens(VorGetTokens(result.get()));
  // SetUp made thirteen tokens and one test deletes one, so the lower bound of 10 holds whatever
  // order the tests run in.
  EXPECT_GE(VorSize(tokens.get()), 10);
}

using TokensTest = TokenStoreTest;

// Listing and finding tokens must work even while the store is disconnected.
TEST_F(TokensTest, ListAndFindTokensOnAnUnconnectedStore) {
  ASSERT_TRUE(Consume(VorDisconnect(store_.get())).ok);
  bool seen = false;
  // TokenNames also returns the tokens made for other tests, so only the presence of this serial
  // is checked.
  for (const auto& [serial, label] : TokenNames()) seen = seen || serial == Made().list;
  EXPECT_TRUE(seen);

  Owned criteria(VorNewList());
  Owned wanted(VorNewAttribute("Label", "store-list"));
  VorAdd(criteria.get(), wanted.get());
  Owned found(VorFindTokens(store_.get(), criteria.get()));
  Owned tokens(VorGetTokens(found.get()));
  // Exactly one match, because each label in SetUp is used by a single token.
  ASSERT_EQ(VorSize(tokens.get()), 1);
  Owned token(VorGetAt(tokens.get(), 0));
  // A token handle's name is its serial number.
  EXPECT_EQ(NameOf(token.get()), Made().list);
  Owned attributes(VorGetAttributes(token.get()));
  const auto pairs = AttributePairs(attributes.get());
  const std::vector<std::string> names = {"Serial Number",
                                          "Model",
                                          "Label",
                                          "Vendor",
                                          "Slot ID",
                                          "Is Hardware Token",
                                          "Is Removable Token",
                                          "Is Write Protected",
                                          "Is User PIN Set",
                                          "Is Protected",
                                          "Maximum Sessions",
                                          "Open Sessions",
                                          "Maximum Pin Length",
                                          "Minimum Pin Length",
                                          "Total Public Memory",
                                          "Free Public Memory",
                                          "Total Private Memory",
                                          "Free Private Memory",
                                          "Hardware Version",
                                          "Firmware Version"};
  // The order of the attributes is fixed, and the indexes below rely on it: 1 is Model, 3 Vendor,
  // 8 Is User PIN Set and 13 Minimum Pin Length.
  ASSERT_EQ(pairs.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(pairs[i].first, names[i]);
  EXPECT_EQ(pairs[1].second, "SoftHSM v2");
  EXPECT_EQ(pairs[3].second, "SoftHSM project");
  EXPECT_EQ(pairs[8].second, "Yes");
  EXPECT_EQ(pairs[13].second, "4");
}

// This token serves only this test, so changing its PIN here affects no other test.
TEST_F(TokensTest, WrongPinRightPinAndPinChange) {
  Owned token = Token(Made().pin);
  ASSERT_NE(token.get(), nullptr);
  EXPECT_EQ(VorIsConnected(token.get()), 0);
  const Outcome wrong = Consume(VorConnect(token.get(), "0000"));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, "Pin is incorrect");
  EXPECT_EQ(wrong.function, "P11T_login");
  // A wrong PIN gives code -1, the same value the "Message Code" attribute carries on the next
  // line.
  EXPECT_EQ(wrong.code, -1);
  // The temporary Owned lives until the end of the full expression, so Attribute reads a handle
  // that is still valid.
  EXPECT_EQ(Attribute(Owned(VorConnect(token.get(), "0000")).get(), "Message Code"), "-1");
  // An empty PIN is refused as an invalid argument rather than an incorrect PIN, and the token
  // stays unconnected.
  const Outcome empty = Consume(VorConnect(token.get(), ""));
  EXPECT_EQ(empty.text, "Supplied arguments are invalid");
  EXPECT_EQ(VorIsConnected(token.get()), 0);

  ASSERT_TRUE(Consume(VorConnect(token.get(), kUserPin)).ok);
  EXPECT_EQ(VorIsConnected(token.get()), 1);
  // The PIN is changed on the token itself, so from now on only 7777 logs in, even after a
  // disconnect.
  ASSERT_TRUE(Consume(VorChangePassword(token.get(), kUserPin, "7777")).ok);
  ASSERT_TRUE(Consume(VorDisconnect(token.get())).ok);
  EXPECT_EQ(VorIsConnected(token.get()), 0);
  EXPECT_EQ(Consume(VorConnect(token.get(), kUserPin)).text, "Pin is incorrect");
  EXPECT_TRUE(Consume(VorConnect(token.get(), "7777")).ok);
  const Outcome bad_change = Consume(VorChangePassword(token.get(), "1111", "2222"));
  // Only the failing function is checked for a wrong old PIN; its code and text are not.
  EXPECT_EQ(bad_change.function, "P11T_changePIN");
}

TEST_F(TokensTest, ImportPkcs12OntoTheToken) {
  Owned token = Token(Made().import);
  ASSERT_NE(token.get(), nullptr);
  const Bytes p12 = UserP12();
  // Not logged in: 18.
  const Outcome refused =
      Consume(VorImportP12(token.get(), p12.data(), static_cast<int>(p12.size()), kP12Password));
  // Without a login the import fails with 18 while the token key is being looked for.
  EXPECT_EQ(refused.code, 18);
  EXPECT_EQ(refused.function, "OpenSSLTokenKey::GetKey");
  ASSERT_TRUE(Consume(VorConnect(token.get(), kUserPin)).ok);
  const Outcome wrong_password =
      Consume(VorImportP12(token.get(), p12.data(), static_cast<int>(p12.size()), "nope"));
  // A wrong password fails while the PKCS#12 is parsed (d2i_PKCS12_bio), before anything is
  // written to the token.
  EXPECT_EQ(wrong_password.function, "d2i_PKCS12_bio");

  Owned certificate = LoadUserOnto(token.get());
  ASSERT_NE(certificate.get(), nullptr);
  // The "Location" of a token certificate is the serial number of its token.
  EXPECT_EQ(Attribute(certificate.get(), "Location"), Made().import);
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificate.get(), token.get()), 1);

  Owned listed(VorListCertificates(token.get()));
  std::vector<Owned> on_token = Certificates(listed.get());
  ASSERT_EQ(on_token.size(), 1u);
  // The listed certificate and the one returned by the import have the same DER value.
  EXPECT_EQ(ValueOf(on_token[0].get()), ValueOf(certificate.get()));
  // Exported bytes are the certificate's DER.
  Owned exported(VorExportCertificate(token.get(), on_token[0].get()));
  // Only success is checked; the exported bytes are not compared.
  ASSERT_TRUE(Read(exported.get()).ok);

  // pkcs11-tool sees the key and the certificate, under the label of the e-mail address.
  std::string listing;
  // pkcs11-tool runs as a separate process that reads the same SOFTHSM2_CONF, so it sees the token
  // objects; 1234 is kUserPin written out.
  ASSERT_EQ(Pkcs11Tool("--token-label store-import --login --pin 1234 -O", &listing), 0);
  EXPECT_NE(listing.find("Private Key Object; RSA"), std::string::npos) << listing;
  EXPECT_NE(listing.find("label:      erika-SIGN"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Certificate Object; type = X.509 cert"), std::string::npos) << listing;

  // Removing the certificate takes its key along; a second removal finds nothing (25).
  ASSERT_TRUE(Consume(VorRemove(token.get(), on_token[0].get())).ok);
  // After the removal, the key is gone as well as the certificate, so IsPrivateKeyAvailable drops
  // from 1 to 0.
  Owned after(VorListCertificates(token.get()));
  EXPECT_TRUE(Certificates(after.get()).empty());
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificate.get(), token.get()), 0);
  // The handle still exists, but its object is gone, so a second removal gives 25.
  EXPECT_EQ(Consume(VorRemove(token.get(), on_token[0].get())).code, 25);
}

TEST_F(TokensTest, SignOpaqueAndClearWithTheTokenKey) {
  Owned token = Token(Made().sign);
  ASSERT_NE(token.get(), nullptr);
  Owned certificate = LoadUserOnto(token.get());
  ASSERT_NE(certificate.get(), nullptr);
  // The trust file holds the root and the issuing CA (the token's signatures carry only the
  // signer's certificate when no store supplies its issuer).
  const std::string chain = TrustFile();
  // The same bytes are also written to content.txt, because the detached signature below is
  // verified against that file.
  const std::string data = "Claim 4711: consultation, 2026-12-13\n";
  const std::string content = PathOf("content.txt");
  WriteFile(content, Bytes(data.begin(), data.end()));
  // The signing calls take unsigned bytes; the cast reuses the string's buffer without copying it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());

  // An opaque signature carries the content, so openssl verifies it without -content and prints
  // the data.
  Owned opaque(VorSignOpaque(token.get(), certificate.get(), bytes, static_cast<int>(data.size())));
  ASSERT_TRUE(Read(opaque.get()).ok) << Read(opaque.get()).text;
  const std::string opaque_der = ValueOf(opaque.get());
  WriteFile(PathOf("opaque.p7"), Bytes(opaque_der.begin(), opaque_der.end()));
  std::string verified;
  // stderr is merged into verified, so both the "Verification successful" line and the content can
  // be searched for.
  ASSERT_EQ(RunCommand("openssl smime -verify -binary -inform DER -in '" + PathOf("opaque.p7") +
                           "' -CAfile '" + chain + "' -purpose any 2>&1",
                       &verified),
            0)
      << verified;
  EXPECT_NE(verified.find("Verification successful"), std::string::npos);
  EXPECT_NE(verified.find(data), std::string::npos);

  // Through a store, with the list form: the store passes the token certificate on.
  Owned signers(VorNewList());
  VorAdd(signers.get(), certificate.get());
  // The clear (detached) signature is made through the store from a list of signers and does not
  // carry the data, so openssl needs -content.
  Owned clear(VorSignClear(store_.get(), signers.get(), bytes, static_cast<int>(data.size())));
  ASSERT_TRUE(Read(clear.get()).ok) << Read(clear.get()).text;
  const std::string clear_der = ValueOf(clear.get());
  WriteFile(PathOf("clear.p7"), Bytes(clear_der.begin(), clear_der.end()));
  EXPECT_EQ(RunCommand("openssl smime -verify -binary -inform DER -in '" + PathOf("clear.p7") +
                       "' -content '" + content + "' -CAfile '" + chain +
                       "' -purpose any >/dev/null 2>&1"),
            0);
  // The signature does not cover other content.
  WriteFile(content, Bytes{'x'});
  // With content.txt replaced by "x", verification must fail with a non-zero exit.
  EXPECT_NE(RunCommand("openssl smime -verify -binary -inform DER -in '" + PathOf("clear.p7") +
                       "' -content '" + content + "' -CAfile '" + chain +
                       "' -purpose any >/dev/null 2>&1"),
            0);

  // Logged out: 18, nothing made.
  ASSERT_TRUE(Consume(VorDisconnect(token.get())).ok);
  // After the token logs out, signing fails with 18 at the key lookup, as the import did before
  // login.
  const Outcome refused =
      Consume(VorSignOpaque(token.get(), certificate.get(), bytes, static_cast<int>(data.size())));
  EXPECT_EQ(refused.code, 18);
  EXPECT_EQ(refused.function, "OpenSSLTokenKey::GetKey");
}

TEST_F(TokensTest, DecryptAnEnvelopeMadeByOpenssl) {
  const Fixtures& f = Fixtures::Get();
  Owned token = Token(Made().envelope);
  ASSERT_NE(token.get(), nullptr);
  Owned certificate = LoadUserOnto(token.get());
  ASSERT_NE(certificate.get(), nullptr);
  const std::string recipient = PemFile("recipient.pem", f.user.der);
  const std::string data = "Confidential claim details\n";
  WriteFile(PathOf("plain.txt"), Bytes(data.begin(), data.end()));
  // The envelope is addressed to the user certificate, whose key was just imported onto the
  // envelope token.
  ASSERT_EQ(
      RunCommand("openssl smime -encrypt -binary -des3 -outform DER -in '" + PathOf("plain.txt") +
                 "' -out '" + PathOf("envelope.p7") + "' '" + recipient + "'"),
      0);
  const Bytes envelope = ReadFile(PathOf("envelope.p7"));

  // Decoded through the store and not through the token: the store has to find the logged-in token
  // that holds the recipient key.
  Owned decoded(VorDecodeOpaque(store_.get(), envelope.data(), static_cast<int>(envelope.size())));
  ASSERT_TRUE(Read(decoded.get()).ok) << Read(decoded.get()).text;
  EXPECT_EQ(ValueOf(decoded.get()), data);
  std::vector<Owned> used = Certificates(decoded.get());
  ASSERT_EQ(used.size(), 1u);
  // The certificate used for decryption reports the envelope token as its location.
  EXPECT_EQ(Attribute(used[0].get(), "Location"), Made().envelope);

  // Logged out, no key is found: 16, and the store is unchanged.
  const auto records_before = RecordKeys("");
  ASSERT_TRUE(Consume(VorDisconnect(token.get())).ok);
  const Outcome refused =
      Consume(VorDecodeOpaque(store_.get(), envelope.data(), static_cast<int>(envelope.size())));
  // With the token logged out, no key is found and decoding fails with 16; the store records are
  // compared before and after.
  EXPECT_EQ(refused.code, 16);
  EXPECT_EQ(RecordKeys(""), records_before);
}

TEST_F(TokensTest, RegisterAndUnregisterTwoTokensWithAStore) {
  const Fixtures& f = Fixtures::Get();
  Owned a = Token(Made().reg_a);
  Owned b = Token(Made().reg_b);
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  Owned on_a = LoadUserOnto(a.get());
  ASSERT_TRUE(Consume(VorConnect(b.get(), kUserPin)).ok);
  // Token b gets a certificate only, with no key; the next call shows that a CA certificate is
  // refused with 9.
  ASSERT_TRUE(Consume(VorImportCertificate(b.get(), f.encrypter.der.data(),
                                           static_cast<int>(f.encrypter.der.size())))
                  .ok);
  // A CA certificate is refused with 9.
  EXPECT_EQ(
      Consume(VorImportCertificate(b.get(), f.root.der.data(), static_cast<int>(f.root.der.size())))
          .code,
      9);

  Owned registered_a(VorRegister(store_.get(), a.get()));
  ASSERT_TRUE(Read(registered_a.get()).ok) << Read(registered_a.get()).text;
  ASSERT_EQ(Certificates(registered_a.get()).size(), 1u);
  // Token b is registered as well. Its single certificate makes the second pair of "O" and "T"
  // records counted below.
  ASSERT_TRUE(Consume(VorRegister(store_.get(), b.get())).ok);
  // Registering again rewrites the same records.
  ASSERT_TRUE(Consume(VorRegister(store_.get(), a.get())).ok);

  // Two records of each kind despite registering a twice, so the repeated registration rewrote the
  // records and did not add to them.
  const std::vector<std::string> o_records = RecordKeys("O");
  const std::vector<std::string> t_records = RecordKeys("T");
  ASSERT_EQ(o_records.size(), 2u);
  ASSERT_EQ(t_records.size(), 2u);
  // For example, with token id "S1" and issuer-serial key "K", the link "TS1K" must hold "OKS1",
  // and that "O" record must not be empty.
  for (const std::string& link : t_records) {
    const std::string target = RawRecord(store_path_, link);
    EXPECT_EQ(target[0], 'O');
    EXPECT_FALSE(RawRecord(store_path_, target).empty());
    // "T" + token id + issuer-serial key points at "O" + issuer-serial key + token id.
    const bool of_a = link.compare(1, Made().reg_a.size(), Made().reg_a) == 0;
    const std::string& id = of_a ? Made().reg_a : Made().reg_b;
    EXPECT_EQ(target, "O" + link.substr(1 + id.size()) + id);
  }
  // The store now lists the token certificates with their token as location.
  Owned stored(VorListCertificates(store_.get()));
  size_t token_certificates = 0;
  for (Owned& certificate : Certificates(stored.get())) {
    const std::string location = Attribute(certificate.get(), "Location");
    // The store may list other certificates, so only those located on the two tokens are counted.
    token_certificates += location == Made().reg_a || location == Made().reg_b ? 1 : 0;
  }
  EXPECT_EQ(token_certificates, 2u);
  // A registered token certificate signs through the store.
  const std::string data = "registered";
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The length 10 is the size of "registered". The certificate from token a signs through the
  // store while token a is still logged in.
  Owned signed_by_store(VorSignOpaque(store_.get(), on_a.get(), bytes, 10));
  EXPECT_TRUE(Read(signed_by_store.get()).ok) << Read(signed_by_store.get()).text;

  // Unregistering one token removes its records and no others.
  ASSERT_TRUE(Consume(VorUnregister(store_.get(), a.get())).ok);
  EXPECT_EQ(RecordKeys("T").size(), 1u);
  EXPECT_EQ(RecordKeys("O").size(), 1u);
  // The one "T" record left belongs to token b.
  EXPECT_EQ(RecordKeys("T" + Made().reg_b).size(), 1u);
  ASSERT_TRUE(Consume(VorUnregister(store_.get(), b.get())).ok);
  EXPECT_TRUE(RecordKeys("O").empty());
  EXPECT_TRUE(RecordKeys("T").empty());

  // An unconnected store refuses both.
  ASSERT_TRUE(Consume(VorDisconnect(store_.get())).ok);
  // Once the store is disconnected, registering and unregistering both fail with 27.
  EXPECT_EQ(Consume(VorRegister(store_.get(), a.get())).code, 27);
  EXPECT_EQ(Consume(VorUnregister(store_.get(), a.get())).code, 27);
}

TEST_F(TokensTest, KeyAndCertificateWrittenByPkcs11ToolAreFoundAndSign) {
  const Fixtures& f = Fixtures::Get();
  const std::string key_der = PathOf("key.der");
  const std::string key_pem = PathOf("key.pem");
  {
    // The key is written unencrypted (null cipher), so openssl pkey can convert it to DER without
    // a passphrase.
    BIO* out = BIO_new_file(key_pem.c_str(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_bio_PrivateKey(out, f.signer.key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(out);
  }
  // pkcs11-tool is given the key as DER.
  ASSERT_EQ(RunCommand("openssl pkey -in '" + key_pem + "' -outform DER -out '" + key_der + "'"),
            0);
  WriteFile(PathOf("cert.der"), f.signer.der);
  const std::string login = "--token-label store-tool --login --pin 1234 ";
  std::string out;
  // The key and the certificate are given the same id, 0a0b, so they pair up on the token. The
  // test then expects the library to report the key as available.
  ASSERT_EQ(
      Pkcs11Tool(login + "--write-object '" + key_der + "' --type privkey --id 0a0b --label tool",
                 &out),
      0)
      << out;
  ASSERT_EQ(Pkcs11Tool(login + "--write-object '" + PathOf("cert.der") +
                           "' --type cert --id 0a0b --label tool",
                       &out),
            0)
      << out;

  Owned token = Token(Made().tool);
  ASSERT_NE(token.get(), nullptr);
  ASSERT_TRUE(Consume(VorConnect(token.get(), kUserPin)).ok);
  Owned listed(VorListCertificates(token.get()));
  std::vector<Owned> certificates = Certificates(listed.get());
  ASSERT_EQ(certificates.size(), 1u);
  const std::string der = ValueOf(certificates[0].get());
  // The DER listed from the token equals the certificate file pkcs11-tool wrote.
  EXPECT_EQ(Bytes(der.begin(), der.end()), f.signer.der);
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificates[0].get(), token.get()), 1);

  const std::string data = "signed with a key pkcs11-tool wrote";
  Owned signature(VorSignOpaque(token.get(), certificates[0].get(),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())));
  ASSERT_TRUE(Read(signature.get()).ok) << Read(signature.get()).text;
  const std::string p7 = ValueOf(signature.get());
  WriteFile(PathOf("tool.p7"), Bytes(p7.begin(), p7.end()));
  std::string verified;
  // stderr is discarded, so verified holds only the content, which is compared exactly below.
  ASSERT_EQ(
      RunCommand("openssl smime -verify -binary -inform DER -in '" + PathOf("tool.p7") +
                     "' -CAfile '" + PemFile("root.pem", f.root.der) + "' -purpose any 2>/dev/null",
                 &verified),
      0);
  EXPECT_EQ(verified, data);
}

TEST_F(TokensTest, ATokenPulledOutBetweenCalls) {
  Owned token = Token(Made().removed);
  ASSERT_NE(token.get(), nullptr);
  Owned certificate = LoadUserOnto(token.get());
  ASSERT_TRUE(Consume(VorRegister(store_.get(), token.get())).ok);
  const auto records_before = RecordKeys("");
  // Deleting the token with softhsm2-util while its handle is still held acts as pulling the token
  // out.
  ASSERT_TRUE(SoftHsm::DeleteToken(Made().removed));

  for (const auto& [serial, label] : TokenNames()) EXPECT_NE(serial, Made().removed);
  const Outcome connect = Consume(VorConnect(token.get(), kUserPin));
  // The handle can no longer find its token, so the call fails with 17 in
  // OpenSSLTokenEngine::FindToken.
  EXPECT_EQ(connect.code, 17);
  EXPECT_EQ(connect.function, "OpenSSLTokenEngine::FindToken");
  // -1 means the token cannot be found, which is different from 0 for a token that is present but
  // not logged in.
  EXPECT_EQ(VorIsConnected(token.get()), -1);
  EXPECT_EQ(Consume(VorListCertificates(token.get())).code, 17);
  const std::string data = "gone";
  EXPECT_EQ(Consume(VorSignOpaque(token.get(), certificate.get(),
                                  reinterpret_cast<const unsigned char*>(data.data()), 4))
                .code,
            17);
  EXPECT_EQ(Consume(VorRegister(store_.get(), token.get())).code, 17);
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificate.get(), token.get()), -1);
  // Although the token was registered, the calls that failed left every store record as it was.
  EXPECT_EQ(RecordKeys(""), records_before);
}

TEST_F(TokensTest, InitializeToken) {
  Owned token = Token(Made().init);
  ASSERT_NE(token.get(), nullptr);
  // A wrong security officer PIN fails in P11T_init.
  const Outcome wrong = Consume(VorInitializeToken(token.get(), "87654321", "", "x"));
  EXPECT_EQ(wrong.function, "P11T_init");
  EXPECT_EQ(wrong.text, "Pin is incorrect");
  // The token is reinitialised with the right security officer PIN, user PIN 2468 and its old
  // label.
  ASSERT_TRUE(Consume(VorInitializeToken(token.get(), kSoPin, "2468", "store-init")).ok);
  // The token keeps its serial number; the new user PIN logs in.
  Owned again = Token(Made().init);
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(Consume(VorConnect(again.get(), kUserPin)).text, "Pin is incorrect");
  EXPECT_TRUE(Consume(VorConnect(again.get(), "2468")).ok);
  // A null security officer PIN is refused as an invalid argument.
  EXPECT_EQ(Consume(VorInitializeToken(token.get(), nullptr, "", "x")).text,
            "Supplied arguments are invalid");
}

TEST_F(TokensTest, KeysThatCannotBeUsed) {
  const Fixtures& f = Fixtures::Get();
  Owned token = Token(Made().rules);
  ASSERT_NE(token.get(), nullptr);
  ASSERT_TRUE(Consume(VorConnect(token.get(), kUserPin)).ok);
  // A DSA key is refused by the token layer; its certificate is not created either.
  TestCert dsa = CertBuilder("dsa-token-rules")
                     .Subject({{"C", "DE"}, {"CN", "DSA Holder"}})
                     .Serial(0x6001)
                     .IssuedBy(f.root)
                     .Extension("keyUsage", "critical,digitalSignature")
                     .Build();
  // A PKCS#12 with the DSA key and its certificate, and no chain.
  const Bytes p12 = MakeP12(dsa.key, &dsa, {}, kP12Password);
  const Outcome refused =
      Consume(VorImportP12(token.get(), p12.data(), static_cast<int>(p12.size()), kP12Password));
  // The refusal comes from the key import, and the empty listing below shows that no certificate
  // was stored either.
  EXPECT_EQ(refused.function, "P11O_importKey");
  EXPECT_EQ(refused.text, "The value of the key cannot be digested");
  Owned listed(VorListCertificates(token.get()));
  EXPECT_TRUE(Certificates(listed.get()).empty());

  // A certificate without its key on the token cannot sign: 16.
  Owned imported(VorImportCertificate(token.get(), f.signer.der.data(),
                                      static_cast<int>(f.signer.der.size())));
  // The import of a certificate alone returns one certificate, whose key is not on this token.
  std::vector<Owned> certificates = Certificates(imported.get());
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(VorIsPrivateKeyAvailable(certificates[0].get(), token.get()), 0);
  const std::string data = "no key";
  const Outcome unsigned_data = Consume(VorSignOpaque(
      token.get(), certificates[0].get(), reinterpret_cast<const unsigned char*>(data.data()), 6));
  // The key lookup finds no key and gives 16, unlike the 18 given when the token is not logged in.
  EXPECT_EQ(unsigned_data.code, 16);
  EXPECT_EQ(unsigned_data.function, "OpenSSLTokenKey::GetKey");
}

TEST_F(TokensTest, TwoTokensAtOnceEachWithItsOwnKey) {
  const Fixtures& f = Fixtures::Get();
  Owned a = Token(Made().two_a);
  Owned b = Token(Made().two_b);
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  Owned on_a = LoadUserOnto(a.get());
  TestCert second = CertBuilder("second-token-key")
                        .Subject({{"C", "DE"}, {"O", "Praxis Muster"}, {"CN", "Second Desk"}})
                        .Serial(0x7001)
                        .IssuedBy(f.intermediate)
                        .Extension("keyUsage", "critical,digitalSignature,keyEncipherment")
                        .Build();
  ASSERT_TRUE(Consume(VorConnect(b.get(), kUserPin)).ok);
  // Only the intermediate is put in the chain of the second PKCS#12.
  const Bytes p12 = MakeP12(second.key, &second, {&f.intermediate}, kP12Password);
  Owned imported(VorImportP12(b.get(), p12.data(), static_cast<int>(p12.size()), kP12Password));
  std::vector<Owned> on_b = Certificates(imported.get());
  ASSERT_EQ(on_b.size(), 1u);

  // Each certificate signs with its own token, through the store, both tokens logged in.
  const std::string chain = TrustFile();
  const std::string data = "two tokens";
  // Both certificates sign through the store, so the store has to pick each certificate's own
  // token while both are logged in.
  for (VorHandle signer : {on_a.get(), on_b[0].get()}) {
    Owned signature(VorSignOpaque(store_.get(), signer,
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size())));
    ASSERT_TRUE(Read(signature.get()).ok) << Read(signature.get()).text;
    const std::string p7 = ValueOf(signature.get());
    // The same file is overwritten on each pass, and each signature is verified before the next
    // pass.
    WriteFile(PathOf("two.p7"), Bytes(p7.begin(), p7.end()));
    std::string verified;
    EXPECT_EQ(RunCommand("openssl smime -verify -binary -inform DER -in '" + PathOf("two.p7") +
                             "' -CAfile '" + chain + "' -purpose any 2>/dev/null",
                         &verified),
              0);
    EXPECT_EQ(verified, data);
  }
  // An envelope for the second certificate is opened with the second token's key, although
  // the first token is logged in as well.
  WriteFile(PathOf("plain.txt"), Bytes(data.begin(), data.end()));
  ASSERT_EQ(
      RunCommand("openssl smime -encrypt -binary -des3 -outform DER -in '" + PathOf("plain.txt") +
                 "' -out '" + PathOf("env.p7") + "' '" + PemFile("second.pem", second.der) + "'"),
      0);
  const Bytes envelope = ReadFile(PathOf("env.p7"));
  Owned decoded(VorDecodeOpaque(store_.get(), envelope.data(), static_cast<int>(envelope.size())));
  ASSERT_TRUE(Read(decoded.get()).ok) << Read(decoded.get()).text;
  EXPECT_EQ(ValueOf(decoded.get()), data);
  std::vector<Owned> used = Certificates(decoded.get());
  ASSERT_EQ(used.size(), 1u);
  // The envelope is opened with token b's key, as its location shows.
  EXPECT_EQ(Attribute(used[0].get(), "Location"), Made().two_b);
  // Each token holds only its own key: asked about a prepared certificate, the token named
  // answers (a token certificate always asks its own token).
  Owned prepared(
      VorPrepareCertificate(session(), f.user.der.data(), static_cast<int>(f.user.der.size())));
  std::vector<Owned> user = Certificates(prepared.get());
  ASSERT_EQ(user.size(), 1u);
  // A prepared certificate belongs to no token, so the token passed decides: a holds the user key
  // and b does not.
  EXPECT_EQ(VorIsPrivateKeyAvailable(user[0].get(), a.get()), 1);
  EXPECT_EQ(VorIsPrivateKeyAvailable(user[0].get(), b.get()), 0);
  EXPECT_EQ(VorIsPrivateKeyAvailable(b.get(), user[0].get()), 0);
  // The second certificate is a token certificate of b, so it answers 1 even when asked with token
  // a.
  EXPECT_EQ(VorIsPrivateKeyAvailable(on_b[0].get(), a.get()), 1);
}

}  // namespace
}  // namespace vortest
