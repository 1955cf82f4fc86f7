// Lists, iterators and attributes through the C interface, and the library-side list
// operations (copy, clear, attribute forms, GetAttributeByName, the find filter).
#include "core/list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/component.h"
#include "core/exception.h"
#include "core/result.h"
#include "test_objects.h"
#include "vor/vor.h"

namespace {

// A list holding three attributes "0", "1", "2" (named and valued by their position).
class ThreeAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.reset(VorNewList());
    for (const char* text : {"0", "1", "2"}) {
      ScopedHandle attribute(VorNewAttribute(text, text));
      ASSERT_EQ(VorAdd(list_.get(), attribute.get()), 1);
    }
  }
  ScopedHandle list_;
};

TEST(VorAdd, TypeRuleFollowsTheFirstElement) {
  ScopedHandle list(VorNewList());
  ScopedHandle certificate(NewFake(kVorTypeCertificate));
  ScopedHandle attribute(VorNewAttribute("a", "b"));
  EXPECT_EQ(VorAdd(list.get(), certificate.get()), 1);
  EXPECT_EQ(VorAdd(list.get(), attribute.get()), 0);
  EXPECT_EQ(VorSize(list.get()), 1);
  EXPECT_EQ(VorAdd(list.get(), certificate.get()), 1) << "the same object may sit twice";
  EXPECT_EQ(VorSize(list.get()), 2);
  // Adding to something that is not a list is the base -1.
  EXPECT_EQ(VorAdd(attribute.get(), certificate.get()), -1);
  EXPECT_EQ(VorSize(attribute.get()), -1);
}

TEST(VorAdd, TypedEmptyListAcceptsAnyFirstElementButKeepsItsType) {
  auto list = MakeVor<VorList>(kVorTypeCertificate);
  auto crl = MakeVor<FakeComponent>(kVorTypeCrl);
  auto certificate = MakeVor<FakeComponent>(kVorTypeCertificate);
  EXPECT_EQ(list->Add(crl.get()), 1);
  EXPECT_EQ(list->element_type(), kVorTypeCertificate);
  EXPECT_EQ(list->Add(certificate.get()), 1);
  EXPECT_EQ(list->Add(crl.get()), 0);
  // Append skips the type check; an untyped empty list takes the type.
  list->Append(crl.get());
  EXPECT_EQ(list->count(), 3u);
  auto untyped = MakeVor<VorList>();
  untyped->Append(crl.get());
  EXPECT_EQ(untyped->element_type(), kVorTypeCrl);
}

TEST_F(ThreeAttributes, GetAtClampsHighIndexesAndRefusesNegativeOnes) {
  const std::pair<int, const char*> cases[] = {
      {0, "0"}, {2, "2"}, {3, "2"}, {8, "2"}, {INT32_MAX, "2"}};
  for (const auto& [index, expected] : cases) {
    ScopedHandle element(VorGetAt(list_.get(), index));
    ASSERT_NE(element, nullptr) << index;
    EXPECT_EQ(ValueOf(element.get()), expected) << index;
  }
  EXPECT_EQ(VorGetAt(list_.get(), -1), nullptr);
  ScopedHandle empty(VorNewList());
  EXPECT_EQ(VorGetAt(empty.get(), 0), nullptr);
  EXPECT_EQ(VorSize(empty.get()), 0);
}

TEST(Iterator, WalksTwoElementsThenEnds) {
  ScopedHandle list(VorNewList());
  ScopedHandle first(VorNewAttribute("n", "first"));
  ScopedHandle second(VorNewAttribute("n", "second"));
  VorAdd(list.get(), first.get());
  VorAdd(list.get(), second.get());

  ScopedHandle iterator(VorGetIterator(list.get()));
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(VorHasNext(iterator.get()), 1);
  ScopedHandle a(VorNext(iterator.get()));
  EXPECT_EQ(a.get(), first.get());
  EXPECT_EQ(VorHasNext(iterator.get()), 1);
  ScopedHandle b(VorNext(iterator.get()));
  EXPECT_EQ(b.get(), second.get());
  EXPECT_EQ(VorHasNext(iterator.get()), 0);
  EXPECT_EQ(VorNext(iterator.get()), nullptr);
  // Once at its end an iterator stays there, even when the list grows.
  ScopedHandle third(VorNewAttribute("n", "third"));
  VorAdd(list.get(), third.get());
  EXPECT_EQ(VorHasNext(iterator.get()), 0);
}

TEST(Iterator, SeesElementsAppendedBeforeItReachesTheEnd) {
  auto list = MakeVor<VorList>();
  list->AddAttribute("n", "1");
  list->AddAttribute("n", "2");
  ScopedHandle iterator(VorWrap(list->GetIterator()));
  ScopedHandle one(VorNext(iterator.get()));
  list->AddAttribute("n", "3");
  ScopedHandle two(VorNext(iterator.get()));
  EXPECT_EQ(VorHasNext(iterator.get()), 1);
  ScopedHandle three(VorNext(iterator.get()));
  EXPECT_EQ(ValueOf(three.get()), "3");

  // An iterator over an empty list is at its end from the start.
  auto empty = MakeVor<VorList>();
  ScopedHandle at_end(VorWrap(empty->GetIterator()));
  empty->AddAttribute("n", "late");
  EXPECT_EQ(VorHasNext(at_end.get()), 0);
}

TEST(Iterator, FailuresAndWrongKinds) {
  // A failed VorGetIterator still gives an (empty) iterator.
  ScopedHandle from_null(VorGetIterator(nullptr));
  ASSERT_NE(from_null, nullptr);
  EXPECT_EQ(VorHasNext(from_null.get()), 0);
  EXPECT_EQ(VorNext(from_null.get()), nullptr);
  // Not a list: null. Not an iterator: -1 / null.
  ScopedHandle attribute(VorNewAttribute("a", "b"));
  EXPECT_EQ(VorGetIterator(attribute.get()), nullptr);
  EXPECT_EQ(VorHasNext(attribute.get()), -1);
  EXPECT_EQ(VorNext(attribute.get()), nullptr);
  // Past the end the iterator fails inside with "End of Iteration".
  auto iterator = MakeVor<VorIterator>(nullptr);
  try {
    iterator->Next();
    FAIL();
  } catch (const VorException& e) {
    EXPECT_EQ(e.code(), kVorEndOfIteration);
    EXPECT_EQ(e.function_name().view(), "VorIterator::Next");
  }
}

TEST(Attribute, CopyRuleForNameAndValue) {
  ScopedHandle attribute(VorNewAttribute("Subject", "CN=Dr Jane Citizen"));
  EXPECT_EQ(VorGetNameLength(attribute.get()), 7);
  EXPECT_EQ(VorGetValueLength(attribute.get()), 18);
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(VorGetValue(attribute.get(), buffer, 0), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(VorGetValue(attribute.get(), nullptr, 0), 18);
  EXPECT_EQ(VorGetValue(attribute.get(), buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 6), "CN=Dr#");
  EXPECT_EQ(VorGetValue(attribute.get(), buffer, sizeof buffer), 18);
  EXPECT_EQ(buffer[18], '#');
  EXPECT_EQ(VorGetName(attribute.get(), buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "Subject");
  EXPECT_EQ(VorGetValue(attribute.get(), buffer, -1), -1);
}

TEST(Attribute, NewAttributeNeedsBothTexts) {
  EXPECT_EQ(VorNewAttribute("name", nullptr), nullptr);
  EXPECT_EQ(VorNewAttribute(nullptr, "value"), nullptr);
  ScopedHandle empty(VorNewAttribute("", ""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(VorGetValueLength(empty.get()), 0);
}

TEST(Attribute, LibraryFormsKeepBytesFlagsAndFormattedText) {
  auto list = MakeVor<VorList>(kVorTypeAttribute);
  const unsigned char der[] = {0x30, 0x03, 0x00, 0x01, 0xff};
  list->AddAttribute("DER", der, sizeof der);
  list->AddAttribute("raw\0name", 8, "v\0w", 3);
  list->AddFlagAttribute("Is CA Cert", true);
  list->AddFlagAttribute("Expired", false);
  list->AddFormattedAttribute("Serial", "%d-%s", 42, "x");
  list->AddFormattedAttribute("Long", "%s", std::string(3000, 'a').c_str());

  EXPECT_EQ(list->GetAttributeByName("DER", false)->value().size(), sizeof der);
  EXPECT_EQ(std::memcmp(list->GetAttributeByName("DER", false)->value().data(), der, 5), 0);
  EXPECT_EQ(static_cast<VorAttribute*>(list->at(1))->name().size(), 8u);
  EXPECT_EQ(static_cast<VorAttribute*>(list->at(1))->value().size(), 3u);
  EXPECT_EQ(list->GetAttributeByName("Is CA Cert", false)->value().view(), "Yes");
  EXPECT_EQ(list->GetAttributeByName("Expired", false)->value().view(), "No");
  EXPECT_EQ(list->GetAttributeByName("Serial", false)->value().view(), "42-x");
  EXPECT_EQ(list->GetAttributeByName("Long", false)->value().size(), 1023u);
}

TEST(GetAttributeByName, CaseRuleAndTypeCheck) {
  auto list = MakeVor<VorList>(kVorTypeAttribute);
  list->AddAttribute("Subject", "s");
  list->AddAttribute("Is CA Cert", "Yes");
  list->AddAttribute("Is CA Cert", "second");
  EXPECT_EQ(list->GetAttributeByName("Is CA Cert", false)->value().view(), "Yes");
  EXPECT_EQ(list->GetAttributeByName("IS CA CERT", true)->value().view(), "Yes");
  EXPECT_EQ(list->GetAttributeByName("IS CA CERT", false), nullptr);
  EXPECT_EQ(list->GetAttributeByName("Is CA Cer", true), nullptr);
  EXPECT_EQ(list->GetAttributeByName("Missing", true), nullptr);

  auto certificates = MakeVor<VorList>(kVorTypeCertificate);
  try {
    certificates->GetAttributeByName("Subject", false);
    FAIL();
  } catch (const VorException& e) {
    EXPECT_EQ(e.code(), kVorWrongObjectType);
    EXPECT_EQ(e.function_name().view(), "VorList::GetAttributeByName");
  }
}

// The find filter: an object's attributes against a criteria list.
struct FindCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> criteria;
  bool matches;
};

class FindFilter : public ::testing::TestWithParam<FindCase> {
 protected:
  void SetUp() override {
    object_ = MakeVor<VorList>(kVorTypeAttribute);
    object_->AddAttribute("Subject", "CN=Dr Jane Citizen, O=Northside Clinic");
    object_->AddAttribute("Issuer", "CN=Agency CA");
    object_->AddAttribute("Serial", "1001");
  }
  VorRef<VorList> object_;
};

TEST_P(FindFilter, MatchesAsDescribed) {
  const FindCase& c = GetParam();
  auto criteria = MakeVor<VorList>();
  for (const auto& [name, value] : c.criteria) criteria->AddAttribute(name.c_str(), value.c_str());
  EXPECT_EQ(object_->Match(criteria.get()), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFilter,
    ::testing::Values(
        FindCase{"empty criteria match everything", {}, true},
        FindCase{"star word star", {{"Subject", "*Jane*"}}, true},
        FindCase{"star word star, absent word", {{"Subject", "*John*"}}, false},
        FindCase{"substring is case-sensitive", {{"Subject", "*jane*"}}, false},
        FindCase{"either of two words", {{"Subject", "Nobody*Northside"}}, true},
        FindCase{"only stars match nothing", {{"Subject", "*"}}, false},
        FindCase{"several stars match nothing", {{"Subject", "***"}}, false},
        FindCase{"exact value", {{"Serial", "1001"}}, true},
        FindCase{"exact value is whole text", {{"Serial", "100"}}, false},
        FindCase{"name is case-sensitive", {{"serial", "1001"}}, false},
        FindCase{"all criteria must hold", {{"Serial", "1001"}, {"Issuer", "*Agency*"}}, true},
        FindCase{
            "one failing criterion fails", {{"Serial", "1001"}, {"Issuer", "*Other*"}}, false}),
    [](const ::testing::TestParamInfo<FindCase>& case_info) {
      std::string name = case_info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(FindFilterKinds, NullAttributeAndOtherCriteria) {
  auto object = MakeVor<VorList>(kVorTypeAttribute);
  object->AddAttribute("Subject", "CN=Jane");
  EXPECT_TRUE(object->Match(nullptr));
  // A single attribute as criterion (library use).
  auto hit = MakeVor<VorAttribute>("Subject", "*Jane*");
  auto miss = MakeVor<VorAttribute>("Subject", "*Paul*");
  EXPECT_TRUE(object->Match(hit.get()));
  EXPECT_FALSE(object->Match(miss.get()));
  // A criteria list holding a non-attribute matches nothing; other kinds match nothing.
  auto odd = MakeVor<VorList>();
  auto fake = MakeVor<FakeComponent>();
  odd->Append(fake.get());
  EXPECT_FALSE(object->Match(odd.get()));
  EXPECT_FALSE(object->Match(fake.get()));
  // The scan over the object's attributes stops at its first non-attribute.
  auto mixed = MakeVor<VorList>(kVorTypeAttribute);
  mixed->Append(fake.get());
  mixed->AddAttribute("Subject", "CN=Jane");
  EXPECT_FALSE(mixed->Match(hit.get()));
}

TEST(ListOperations, CopyHoldsTheSameElementsAndClearReleasesThem) {
  auto list = MakeVor<VorList>(kVorTypeCertificate);
  auto a = MakeVor<FakeComponent>();
  auto b = MakeVor<FakeComponent>();
  list->Append(a.get());
  list->Append(b.get());
  EXPECT_EQ(a->hold_count(), 2);

  VorRef<VorList> copy = list->Copy();
  EXPECT_NE(copy.get(), list.get());
  EXPECT_EQ(copy->element_type(), kVorTypeCertificate);
  ASSERT_EQ(copy->count(), 2u);
  EXPECT_EQ(copy->at(0), a.get());
  EXPECT_EQ(copy->at(1), b.get());
  EXPECT_EQ(a->hold_count(), 3);
  // The copy is independent of the original.
  copy->Append(a.get());
  EXPECT_EQ(list->count(), 2u);

  list->Clear();
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(list->element_type(), kVorTypeCertificate);
  EXPECT_EQ(b->hold_count(), 2);  // ours and the copy's
}

TEST(Component, NameAndValueAreTheFirstTwoAttributeValues) {
  ScopedHandle none(NewFakeWithAttributes({}));
  EXPECT_EQ(VorGetNameLength(none.get()), -1);
  EXPECT_EQ(VorGetValueLength(none.get()), -1);
  ScopedHandle one(NewFakeWithAttributes({{"Label", "first"}}));
  EXPECT_EQ(NameOf(one.get()), "first");
  EXPECT_EQ(VorGetValueLength(one.get()), -1);
  ScopedHandle two(NewFakeWithAttributes({{"Label", "first"}, {"Library", "second"}}));
  EXPECT_EQ(NameOf(two.get()), "first");
  EXPECT_EQ(ValueOf(two.get()), "second");
}

TEST(Component, ListAttributesSharesTheComponentsOwnList) {
  ScopedHandle fake(NewFakeWithAttributes({{"Label", "token"}}));
  ScopedHandle result(VorListAttributes(fake.get()));
  ASSERT_EQ(VorIsCallSuccessful(result.get()), 1);
  ScopedHandle list(VorGetAttributes(result.get()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(VorSize(list.get()), 1);
  // The caller's additions change what the component holds.
  ScopedHandle extra(VorNewAttribute("Added", "by caller"));
  EXPECT_EQ(VorAdd(list.get(), extra.get()), 1);
  ScopedHandle again(VorListAttributes(fake.get()));
  ScopedHandle same(VorGetAttributes(again.get()));
  EXPECT_EQ(same.get(), list.get());
  EXPECT_EQ(VorSize(same.get()), 2);
  EXPECT_EQ(ResultAttribute(again.get(), "Added"), "by caller");
}

}  // namespace
