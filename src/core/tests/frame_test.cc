// The frame of the exported calls: handle checks, the list check, results and their getters,
// failed results made from each failure class, fixed failure values, base behaviours.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/component.h"
#include "core/exception.h"
#include "core/result.h"
#include "test_objects.h"
#include "vor/vor.h"

namespace {

// A handle that no object of this library ever had: a block that even carries this build's
// tag text followed by a plausible self pointer. The check must refuse it without reading it.
struct ForgedHeader {
  // The tag array has the same size as a real object's, and the pointer field follows it, so the
  // layout matches the start of a real header.
  char tag[kVorTagSize];
  void* self;
};

class HandleCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing first means the strncpy below, limited to one byte less than the array, always
    // leaves a terminating zero.
    std::memset(&forged_, 0, sizeof forged_);
    std::strncpy(forged_.tag, VorBuildTag(), sizeof forged_.tag - 1);
    // With a matching tag and a self pointer that points back at the block, the header bytes alone
    // match a live object. Expecting a refusal shows that matching contents are not enough to pass
    // the check.
    forged_.self = &forged_;
  }

  // (Public for the case table below.)
 public:
  // A real handle is the address of its object's tag (see the build tag test), so the forged
  // handle points at the tag as well.
  VorHandle Forged() { return reinterpret_cast<VorHandle>(forged_.tag); }

 protected:
  // The handle of an object that has been destroyed.
  static VorHandle Destroyed() {
    // The handle is returned after release and is only passed to the checks, never used as an
    // object here.
    VorHandle list = VorNewList();
    VorRelease(list);
    return list;
  }

  ForgedHeader forged_;
};

// Each case builds its handle lazily through the fixture. Forged needs the fixture instance, and
// Destroyed makes a fresh dead handle on every call.
struct BadHandleCase {
  const char* what;
  std::function<VorHandle(HandleCheckTest*)> make;
  int expected_code;
};

TEST_F(HandleCheckTest, ResultCallsReportTheCheckCode) {
  // Kept alive by the test so that its broken header can be restored before release.
  auto* broken = new FakeComponent();
  // AddOpen makes each fake a handed-out object, so the library knows its handle and the check
  // reaches the header tests.
  broken->AddOpen();
  // A null self pointer in an otherwise registered object is the one case expected to give
  // kVorHeaderInvalid rather than kVorArgumentInvalid.
  broken->BreakSelf();
  auto* foreign = new FakeComponent();
  foreign->AddOpen();
  // The tag has the same shape as a real build tag but a different value, so only the comparison
  // with this build's tag can reject it.
  foreign->ForgeTag("VORJan  1 197000:00:00");

  const std::vector<BadHandleCase> cases = {
      {"null", [](HandleCheckTest*) { return VorHandle{}; }, kVorArgumentNull},
      {"forged block", [](HandleCheckTest* t) { return t->Forged(); }, kVorArgumentInvalid},
      {"odd address", [](HandleCheckTest*) { return reinterpret_cast<VorHandle>(0x1237); },
       kVorArgumentInvalid},
      {"destroyed object", [](HandleCheckTest*) { return Destroyed(); }, kVorArgumentInvalid},
      {"null self", [&](HandleCheckTest*) { return broken->handle(); }, kVorHeaderInvalid},
      {"other build's tag", [&](HandleCheckTest*) { return foreign->handle(); },
       kVorArgumentInvalid},
  };
  for (const BadHandleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const VorHandle bad = c.make(this);
    // Every result-returning call answers a bad handle with a failed result object, never with
    // null. The function name recorded is the exported call, because the check runs before any
    // object method.
    ScopedHandle result(VorConnect(bad, "pw"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(VorIsCallSuccessful(result.get()), 0);
    EXPECT_EQ(VorGetMessageCode(result.get()), c.expected_code);
    EXPECT_EQ(MessageOf(result.get()), VorMessageText(c.expected_code));
    EXPECT_EQ(ResultAttribute(result.get(), "Function Name"), "VorConnect");
    // VorIsValid also rejects broken and foreign, even though both are still registered objects.
    EXPECT_EQ(VorIsValid(bad), 0);
    // The second handle of a two-handle call is checked the same way.
    ScopedHandle live(VorNewList());
    ScopedHandle second(VorRegister(live.get(), bad));
    EXPECT_EQ(VorGetMessageCode(second.get()), c.expected_code);
  }
  // Repair and release through the library (the objects are still registered).
  delete broken;
  foreign->ForgeTag(VorBuildTag());
  VorRelease(foreign->handle());
}

// Calls that return plain values instead of results report fixed values on a bad handle.
// VorIsCallSuccessful and VorSize give 0, the other integer getters give -1, and the handle
// getters give null.
TEST_F(HandleCheckTest, DirectCallsReturnTheirFixedFailureValues) {
  const VorHandle bad_handles[] = {nullptr, Forged(), Destroyed()};
  char buffer[8];
  for (VorHandle bad : bad_handles) {
    EXPECT_EQ(VorIsCallSuccessful(bad), 0);
    EXPECT_EQ(VorGetMessageCode(bad), -1);
    EXPECT_EQ(VorGetMessageText(bad, buffer, sizeof buffer), -1);
    EXPECT_EQ(VorGetMessageTextLength(bad), -1);
    EXPECT_EQ(VorSize(bad), 0);
    EXPECT_EQ(VorHasNext(bad), -1);
    EXPECT_EQ(VorGetName(bad, buffer, sizeof buffer), -1);
    EXPECT_EQ(VorGetNameLength(bad), -1);
    EXPECT_EQ(VorGetValue(bad, buffer, sizeof buffer), -1);
    EXPECT_EQ(VorGetValueLength(bad), -1);
    EXPECT_EQ(VorIsConnected(bad), -1);
    EXPECT_EQ(VorIsDefault(bad, bad), -1);
    EXPECT_EQ(VorIsPrivateKeyAvailable(bad, bad), -1);
    EXPECT_EQ(VorAdd(bad, bad), -1);
    EXPECT_EQ(VorGetAt(bad, 0), nullptr);
    EXPECT_EQ(VorNext(bad), nullptr);
    EXPECT_EQ(VorGetSession(bad), nullptr);
    EXPECT_EQ(VorGetAttributes(bad), nullptr);
    VorRelease(bad);  // ignored
  }
  // A valid list with an invalid element handle: VorAdd fails, the list is untouched.
  ScopedHandle list(VorNewList());
  // The element handle fails the check before anything is added, so the size stays 0.
  EXPECT_EQ(VorAdd(list.get(), Forged()), -1);
  EXPECT_EQ(VorSize(list.get()), 0);
}

TEST_F(HandleCheckTest, IsValidAcceptsLiveObjectsOnly) {
  ScopedHandle list(VorNewList());
  EXPECT_EQ(VorIsValid(list.get()), 1);
  ScopedHandle attribute(VorNewAttribute("a", "b"));
  EXPECT_EQ(VorIsValid(attribute.get()), 1);
  EXPECT_EQ(VorIsValid(nullptr), 0);
  EXPECT_EQ(VorIsValid(Forged()), 0);
  EXPECT_EQ(VorIsValid(Destroyed()), 0);
}

// A criteria argument must pass the handle check and also be a list, unless it is null.
TEST(ListCheck, CriteriaMustBeNullOrAList) {
  ScopedHandle fake(NewFake());
  ScopedHandle attribute(VorNewAttribute("Subject", "x"));
  ScopedHandle list(VorNewList());

  // An attribute where a list belongs: wrong object type.
  ScopedHandle wrong(VorFindCertificates(fake.get(), attribute.get()));
  EXPECT_EQ(VorGetMessageCode(wrong.get()), kVorWrongObjectType);
  // The fake component stands in the list position here, so the type check rejects it the same way
  // as the attribute.
  ScopedHandle wrong_mime(VorMimeStart(fake.get(), fake.get()));
  EXPECT_EQ(VorGetMessageCode(wrong_mime.get()), kVorWrongObjectType);

  // Null and a list pass the check and reach the operation (which the fake lacks).
  for (VorHandle criteria : {VorHandle{}, list.get()}) {
    ScopedHandle reached(VorFindCertificates(fake.get(), criteria));
    EXPECT_EQ(VorGetMessageCode(reached.get()), kVorNotImplemented);
    // The base method's name proves that the call passed the list check and reached the object
    // itself.
    EXPECT_EQ(ResultAttribute(reached.get(), "Function Name"), "VorBase::FindCertificates");
  }
  // A list argument that is garbage fails the handle part of the check.
  ForgedHeader forged{};
  ScopedHandle garbage(VorFindCRLs(fake.get(), reinterpret_cast<VorHandle>(forged.tag)));
  EXPECT_EQ(VorGetMessageCode(garbage.get()), kVorArgumentInvalid);
}

TEST(Result, SuccessfulResultMessageAndCopyRule) {
  ScopedHandle fake(NewFake());
  ScopedHandle result(VorConnect(fake.get(), "fine"));
  ASSERT_EQ(VorIsCallSuccessful(result.get()), 1);
  EXPECT_EQ(VorGetMessageTextLength(result.get()), 33);
  // A null buffer with size 0 works as a length query and returns the full 33.
  EXPECT_EQ(VorGetMessageText(result.get(), nullptr, 0), 33);

  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  // A buffer too small for the text gets exactly as many bytes as its size, and the return value
  // is that count, not the full length.
  EXPECT_EQ(VorGetMessageText(result.get(), buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), "Processing");
  EXPECT_EQ(buffer[10], '#') << "no terminator is written";

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(VorGetMessageText(result.get(), buffer, sizeof buffer), 33);
  EXPECT_EQ(std::string(buffer, 33), "Processing Completed Successfully");
  EXPECT_EQ(buffer[33], '#');

  // A real buffer with size 0 returns 0, unlike the null-buffer query above. A negative size
  // returns -1.
  EXPECT_EQ(VorGetMessageText(result.get(), buffer, 0), 0);
  EXPECT_EQ(VorGetMessageText(result.get(), buffer, -5), -1);
  // A successful result made without lists has no attributes either; no objects.
  EXPECT_EQ(VorGetAttributes(result.get()), nullptr);
  EXPECT_EQ(VorGetSession(result.get()), nullptr);
  EXPECT_EQ(VorGetStore(result.get()), nullptr);
  EXPECT_EQ(VorGetCertificates(result.get()), nullptr);
  EXPECT_EQ(VorGetValueLength(result.get()), 0);
}

// raw_code is what VorGetMessageCode returns, while message_code is the decimal text of the
// facility-combined code. For "vor:4", 0x04000000 + 4 = 67108868.
struct FailureCase {
  const char* password;  // what FakeComponent::Connect throws
  int raw_code;
  const char* message_code;
  const char* text;
  const char* function;
};

class FailedResultTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedResultTest, CarriesCodeFacilityTextAndLocation) {
  const FailureCase& c = GetParam();
  ScopedHandle fake(NewFake());
  ScopedHandle result(VorConnect(fake.get(), c.password));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(VorIsCallSuccessful(result.get()), 0);
  EXPECT_EQ(VorGetMessageCode(result.get()), c.raw_code);
  EXPECT_EQ(MessageOf(result.get()), c.text);

  ScopedHandle attributes(VorGetAttributes(result.get()));
  ASSERT_NE(attributes, nullptr);
  // The attribute list has a fixed order, and this test checks the order as well as the values.
  const std::vector<std::string> names = {"Message Text", "Line Number", "Message Code",
                                          "File Name", "Function Name"};
  ASSERT_EQ(VorSize(attributes.get()), 5);
  for (int i = 0; i < 5; ++i) {
    ScopedHandle attribute(VorGetAt(attributes.get(), i));
    EXPECT_EQ(NameOf(attribute.get()), names[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(ResultAttribute(result.get(), "Message Text"), c.text);
  EXPECT_EQ(ResultAttribute(result.get(), "Message Code"), c.message_code);
  EXPECT_EQ(ResultAttribute(result.get(), "Function Name"), c.function);
  // The location comes from where the fake throws, so the file is the fake's own source, as a base
  // name.
  EXPECT_EQ(ResultAttribute(result.get(), "File Name"), "test_objects.cc");
  EXPECT_TRUE(
      std::regex_match(ResultAttribute(result.get(), "Line Number"), std::regex("[1-9][0-9]*")));
}

// Decimal examples: 0x40000000 + 11 = 1073741835 and 0x10000000 + 2 = 268435458. For OpenSSL,
// 0x1C800064 with the top bit set becomes 0x9C800064, which reads as -1669332892 when signed. The
// db case shows that a recorded function name such as sqlite3_step replaces the calling method's
// name.
INSTANTIATE_TEST_SUITE_P(
    EachFailureClass, FailedResultTest,
    ::testing::Values(
        FailureCase{"vor:4", 4, "67108868", "Password is Incorrect", "FakeComponent::Connect"},
        FailureCase{"vor:24", 24, "67108888", "End of Iteration", "FakeComponent::Connect"},
        FailureCase{"db:11", 11, "1073741835", "database disk image is malformed", "sqlite3_step"},
        FailureCase{"mime", -1, "-1", "no boundary parameter", "FakeComponent::Connect"},
        FailureCase{"token", -1, "-1", "CKR_PIN_INCORRECT", "FakeComponent::Connect"},
        FailureCase{"gzip:-3", -3, "-3", "Zip Error: -3", "FakeComponent::Connect"},
        FailureCase{"gzip-text:2", 2, "268435458", "inflate failed", "FakeComponent::Connect"},
        // The top facility bit makes the reported code negative.
        FailureCase{"openssl:0x1C800064", 0x1C800064, "-1669332892", "bad decrypt",
                    "FakeComponent::Connect"}));

// An allocation failure maps to kVorOutOfMemory. A standard exception that carries no location
// still gives a failed result, and the exported call's name is used as its function.
TEST(Result, NonLibraryFailuresStillBecomeFailedResults) {
  ScopedHandle fake(NewFake());
  ScopedHandle out_of_memory(VorConnect(fake.get(), "bad_alloc"));
  EXPECT_EQ(VorIsCallSuccessful(out_of_memory.get()), 0);
  EXPECT_EQ(VorGetMessageCode(out_of_memory.get()), kVorOutOfMemory);
  ScopedHandle foreign(VorConnect(fake.get(), "std"));
  EXPECT_EQ(VorIsCallSuccessful(foreign.get()), 0);
  EXPECT_EQ(ResultAttribute(foreign.get(), "Function Name"), "VorConnect");
}

// FileList files each list by its element type. Only the certificate and CRL types have slots, so
// the store list and the untyped list are filed nowhere.
TEST(Result, FilesListsBySlotAndHandsOutObjects) {
  VorRef<VorResult> result = VorResult::Success();
  VorRef<VorList> certificates = MakeVor<VorList>(kVorTypeCertificate);
  VorRef<VorList> crls = MakeVor<VorList>(kVorTypeCrl);
  VorRef<VorList> stores = MakeVor<VorList>(kVorTypeStore);  // no slot for these
  VorRef<VorList> untyped = MakeVor<VorList>();
  result->FileList(certificates.get());
  result->FileList(crls.get());
  result->FileList(stores.get());
  result->FileList(untyped.get());
  auto session = MakeVor<FakeComponent>(kVorTypeSession);
  result->SetSession(session.get());

  EXPECT_EQ(result->list(kVorTypeCertificate), certificates.get());
  EXPECT_EQ(result->list(kVorTypeCrl), crls.get());
  EXPECT_EQ(result->list(kVorTypeStore), nullptr);
  EXPECT_EQ(result->list(kVorTypeModule), nullptr);

  // Hand the result out as a call would, then read it through the C interface.
  result->AddOpen();
  VorHandle handle = result->handle();
  result.reset();
  ScopedHandle got_certs(VorGetCertificates(handle));
  // The getter hands back the filed list's own handle, not a new list.
  EXPECT_EQ(got_certs.get(), certificates->handle());
  ScopedHandle got_crls(VorGetCRLs(handle));
  EXPECT_EQ(got_crls.get(), crls->handle());
  ScopedHandle got_session(VorGetSession(handle));
  EXPECT_EQ(got_session.get(), session->handle());
  // The store list was never filed, so the store getter finds nothing.
  EXPECT_EQ(VorGetStore(handle), nullptr);
  EXPECT_EQ(VorGetMimeMessage(handle), nullptr);
  for (auto getter : {VorGetTokens, VorGetModules, VorGetDirectories, VorGetParts, VorGetSignatures,
                      VorGetResults, VorGetAttributes}) {
    EXPECT_EQ(getter(handle), nullptr);
  }
  VorRelease(handle);
}

TEST(Result, DataIsReadAsTheResultValue) {
  // The bytes include zeros, so the length counts all five bytes and GetValue copies raw bytes
  // rather than a string.
  const unsigned char bytes[] = {0x30, 0x00, 0x82, 0xff, 0x00};
  VorRef<VorResult> result = VorResult::WithData(SecureBuffer(bytes, sizeof bytes));
  EXPECT_EQ(result->GetValueLength(), 5);
  char out[5] = {};
  EXPECT_EQ(result->GetValue(out, 5), 5);
  EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
  // A result has no name, so the name getter keeps its -1 value.
  EXPECT_EQ(result->GetNameLength(), -1);
}

// A list lacks all of these operations, so each call fails with kVorNotImplemented and the name of
// the base method, except for the three MIME calls.
TEST(BaseBehaviour, UnsupportedOperationsFailWithTheirNames) {
  ScopedHandle list(VorNewList());
  struct Case {
    std::function<VorHandle()> call;
    const char* function;
  };
  const VorHandle l = list.get();
  const Case cases[] = {
      {[&] { return VorConnect(l, "x"); }, "VorBase::Connect"},
      {[&] { return VorListCRLs(l); }, "VorBase::ListCRLs"},
      {[&] { return VorOpenStore(l, "/tmp/x"); }, "VorBase::OpenStore"},
      {[&] { return VorSignOpaque(l, l, nullptr, 0); }, "VorBase::SignOpaque"},
      {[&] { return VorVerify(l, l); }, "VorBase::Verify"},
      {[&] { return VorListAttributes(l); }, "VorBase::ListAttributes"},
      // These three report their bare names.
      {[&] { return VorMimeEnvelope(l, l); }, "MimeEnvelope"},
      {[&] { return VorMimeSignClear(l, l); }, "MimeSignClear"},
      {[&] { return VorMimeSignOpaque(l, l); }, "MimeSignOpaque"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ScopedHandle result(c.call());
    EXPECT_EQ(VorIsCallSuccessful(result.get()), 0);
    EXPECT_EQ(VorGetMessageCode(result.get()), kVorNotImplemented);
    EXPECT_EQ(ResultAttribute(result.get(), "Function Name"), c.function);
    EXPECT_EQ(MessageOf(result.get()), "Function not implemented or not applicable");
  }
  // Direct-value operations keep their base values on kinds that lack them.
  EXPECT_EQ(VorIsCallSuccessful(l), -1);
  EXPECT_EQ(VorGetMessageCode(l), -1);
  EXPECT_EQ(VorIsConnected(l), -1);
  EXPECT_EQ(VorHasNext(l), -1);
  EXPECT_EQ(VorGetNameLength(l), -1);
}

// These internal methods throw instead of returning results, and each names the method that threw.
// OnRemove is the one call that returns quietly.
TEST(BaseBehaviour, InternalAccessorsAndComponentRegistrationFail) {
  auto fake = MakeVor<FakeComponent>();
  try {
    fake->GetFile();
    FAIL() << "GetFile should fail on a component without a file";
  } catch (const VorException& e) {
    EXPECT_EQ(e.code(), kVorNotImplemented);
    EXPECT_EQ(e.function_name().view(), "VorBase::GetFile");
  }
  try {
    fake->RegisterComponent(nullptr);
    FAIL();
  } catch (const VorException& e) {
    EXPECT_EQ(e.function_name().view(), "VorComponent::RegisterComponent");
  }
  try {
    fake->UnregisterComponent(nullptr);
    FAIL();
  } catch (const VorException& e) {
    EXPECT_EQ(e.function_name().view(), "VorComponent::UnregisterComponent");
  }
  fake->OnRemove(nullptr);  // does nothing
}

// The tag is "VOR" followed directly by the build date and time, with no separator. The date's day
// is padded with a space, as in "Jan  1".
TEST(BuildTag, IsVorDateAndTimeAndStampsEveryObject) {
  const std::string tag = VorBuildTag();
  EXPECT_TRUE(std::regex_match(
      tag, std::regex("VOR(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
                      "[0-9]{4}[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << tag;
  EXPECT_EQ(tag, std::string("VOR") + VorBuildDate() + VorBuildTime());
  auto list = MakeVor<VorList>();
  EXPECT_STREQ(list->tag(), VorBuildTag());
  // The handle points at the object's tag, which is why the forged handles above point at a tag
  // field.
  EXPECT_EQ(reinterpret_cast<const char*>(list->handle()), list->tag());
}

TEST(VersionAttributes, CAndJavaBuildsReportTheirVersions) {
  struct Case {
    VorInterfaceBuild build;
    const char* version;
    const char* number;
  };
  for (const Case& c : {Case{VorInterfaceBuild::kC, "2.1.3", "2311"},
                        Case{VorInterfaceBuild::kJava, "2.3.1", "2112"}}) {
    auto list = MakeVor<VorList>(kVorTypeAttribute);
    VorAddVersionAttributes(list.get(), c.build);
    ASSERT_EQ(list->count(), 5u);
    const char* names[] = {"Version", "Build", "Compile Date", "Compile Time", "Copyright"};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(static_cast<VorAttribute*>(list->at(i))->name().view(), names[i]);
    }
    EXPECT_EQ(list->GetAttributeByName("Version", false)->value().view(), c.version);
    EXPECT_EQ(list->GetAttributeByName("Build", false)->value().view(), c.number);
    EXPECT_EQ(list->GetAttributeByName("Compile Date", false)->value().view(), VorBuildDate());
    EXPECT_EQ(list->GetAttributeByName("Compile Time", false)->value().view(), VorBuildTime());
  }
}

// Each stored kind has a one-letter record prefix. Other kinds, including the raw numbers 5 and
// 27, get "0".
TEST(RecordPrefix, StoredKindsHaveLettersOthersZero) {
  const std::pair<int32_t, const char*> cases[] = {
      {kVorTypeModule, "M"},
      {kVorTypeUserCertificate, "C"},
      {kVorTypeRootCertificate, "R"},
      {kVorTypeTokenCertificate, "O"},
      {kVorTypeCrl, "L"},
      {kVorTypePrivateKey, "K"},
      {kVorTypeStoreSalt, "S"},
      {kVorTypeStoreKey, "P"},
      {kVorTypeStoreAttribute, "A"},
      {kVorTypeTokenLink, "T"},
      {kVorTypeDefaultMarker, "D"},
      {kVorTypeDirectory, "X"},
      {kVorTypeCertificate, "0"},
      {kVorTypeSession, "0"},
      {5, "0"},
      {27, "0"},
  };
  for (const auto& [type, prefix] : cases) EXPECT_STREQ(VorRecordPrefix(type), prefix) << type;
}

}  // namespace
