// VorComponent: the base of sessions, stores, tokens, certificates, CRLs, modules, directories
// and every stored record. Adds an attribute list (typed for attributes, created empty and
// held by the component) to VorBase, and answers the attribute calls from it.
#ifndef VOR_CORE_COMPONENT_H_
#define VOR_CORE_COMPONENT_H_

#include <cstdint>

#include "core/base.h"
#include "core/list.h"

class VorComponent : public VorBase {
 public:
  // The component's own attribute list (never null); library code fills it.
  VorList* attributes() const { return attributes_.get(); }

  // A result whose attribute list is this component's own list (shared, not copied).
  VorRefResult ListAttributes() override;
  // The own list with an open reference for the caller.
  VorBase* GetAttributes() override;
  // The value of the first (name) or second (value) attribute of the list; -1 when the list
  // is shorter.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValueLength() override;

  // Registers this component with `container` (a store). Base: fails with kVorNotImplemented,
  // function name "VorComponent::RegisterComponent".
  virtual VorRefResult RegisterComponent(VorBase* container);
  // Base: fails with kVorNotImplemented, "VorComponent::UnregisterComponent".
  virtual VorRefResult UnregisterComponent(VorBase* container);

 protected:
  explicit VorComponent(int32_t type);

 private:
  // The attribute at `index` of the own list, or nullptr.
  const VorAttribute* AttributeAt(size_t index) const;

  VorRef<VorList> attributes_;
};

// Adds the session's version attributes to `attributes`, in this order: "Version", "Build",
// "Compile Date", "Compile Time" (the build date and time of the tag) and "Copyright". The C
// interface build reports 2.1.3 / 2311, the Java interface build 2.3.1 / 2112.
enum class VorInterfaceBuild { kC, kJava };
void VorAddVersionAttributes(VorList* attributes, VorInterfaceBuild build);

#endif  // VOR_CORE_COMPONENT_H_
