// Object kinds and handle helpers shared by the frame tests.
#ifndef VOR_SRC_CORE_TESTS_TEST_OBJECTS_H_
#define VOR_SRC_CORE_TESTS_TEST_OBJECTS_H_

#include <memory>
#include <string>
#include <vector>

#include "core/component.h"
#include "vor/vor.h"

// A component of any type code whose Connect throws the failure named by its password:
// "vor:<code>", "db:<code>", "gzip:<code>", "gzip-text:<code>", "mime", "token",
// "openssl:<code>", "bad_alloc", "std"; any other password succeeds with an empty result.
class FakeComponent : public VorComponent {
 public:
  explicit FakeComponent(int32_t type = kVorTypeCertificate) : VorComponent(type) {}
  VorRefResult Connect(const char* password) override;

  void BreakSelf() { ClearSelfForTesting(); }
  void ForgeTag(const char* tag) { SetTagForTesting(tag); }
};

// Releases a handle when it goes out of scope.
struct HandleReleaser {
  void operator()(VorObject* handle) const { VorRelease(handle); }
};
using ScopedHandle = std::unique_ptr<VorObject, HandleReleaser>;

// A new FakeComponent with one open reference, as a caller would hold it.
VorHandle NewFake(int32_t type = kVorTypeCertificate);
// A new FakeComponent with attributes (name, value) pairs, one open reference.
VorHandle NewFakeWithAttributes(const std::vector<std::pair<std::string, std::string>>& attrs,
                                int32_t type = kVorTypeCertificate);

// The value of a name/value object as a string ("" on failure).
std::string ValueOf(VorHandle object);
std::string NameOf(VorHandle object);
// The message text of a result.
std::string MessageOf(VorHandle result);
// The value of the attribute named `name` in the result's attribute list ("<none>" if absent).
std::string ResultAttribute(VorHandle result, const char* name);

// The number of live library objects (registry size).
size_t LiveObjects();

#endif  // VOR_SRC_CORE_TESTS_TEST_OBJECTS_H_
