#include "store_test_support.h"

#include <cstdlib>

Outcome Read(VorHandle result) {
  Outcome outcome;
  outcome.ok = VorIsCallSuccessful(result) == 1;
  outcome.code = VorGetMessageCode(result);
  const int length = VorGetMessageTextLength(result);
  if (length > 0) {
    outcome.text.resize(static_cast<size_t>(length));
    VorGetMessageText(result, outcome.text.data(), length);
  }
  if (!outcome.ok) {
    Owned attributes(VorGetAttributes(result));
    for (const auto& [name, value] : AttributePairs(attributes.get())) {
      if (name == "Function Name") outcome.function = value;
    }
  }
  return outcome;
}

Outcome Consume(VorHandle result) {
  Owned owned(result);
  return Read(result);
}

std::string NameOf(VorHandle object) {
  const int length = VorGetNameLength(object);
  if (length <= 0) return {};
  std::string name(static_cast<size_t>(length), '\0');
  VorGetName(object, name.data(), length);
  return name;
}

std::string ValueOf(VorHandle object) {
  const int length = VorGetValueLength(object);
  if (length <= 0) return {};
  std::string value(static_cast<size_t>(length), '\0');
  VorGetValue(object, value.data(), length);
  return value;
}

std::vector<std::pair<std::string, std::string>> AttributePairs(VorHandle list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const int size = VorSize(list);
  for (int i = 0; i < size; ++i) {
    Owned attribute(VorGetAt(list, i));
    pairs.emplace_back(NameOf(attribute.get()), ValueOf(attribute.get()));
  }
  return pairs;
}

StoreTest::StoreTest() {
  ::setenv("VOR_REGISTRY_DIR", scratch_.path().c_str(), 1);
  session_result_ = Owned(VorCreateSession());
  EXPECT_EQ(VorIsCallSuccessful(session_result_.get()), 1);
  session_ = Owned(VorGetSession(session_result_.get()));
}

Owned StoreTest::CreateStore(const std::string& path, const char* password) {
  Owned result(VorCreateStore(session(), path.c_str(), password));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
  return Owned(VorGetStore(result.get()));
}

Owned StoreTest::OpenStore(const std::string& path) {
  Owned result(VorOpenStore(session(), path.c_str()));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " (" << outcome.function << ")";
  return Owned(VorGetStore(result.get()));
}
