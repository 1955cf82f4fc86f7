#include "core/component.h"

#include "core/exception.h"
#include "core/result.h"

VorComponent::VorComponent(int32_t type)
    : VorBase(type), attributes_(MakeVor<VorList>(kVorTypeAttribute)) {}

// Returns null both for an index past the end and for an element that is not an attribute. GetName
// and GetValue report -1 in either case.
const VorAttribute* VorComponent::AttributeAt(size_t index) const {
  if (index >= attributes_->count()) return nullptr;
  VorBase* element = attributes_->at(index);
  if (element->type() != kVorTypeAttribute) return nullptr;
  return static_cast<const VorAttribute*>(element);
}

VorRefResult VorComponent::ListAttributes() { return VorResult::WithList(attributes_.get()); }

// Adds an open reference before handing out the raw list, so the caller holds one open that it
// must release.
VorBase* VorComponent::GetAttributes() {
  attributes_->AddOpen();
  return attributes_.get();
}

int32_t VorComponent::GetName(char* buffer, int32_t size) {
  const VorAttribute* first = AttributeAt(0);
  return first != nullptr ? first->value().CopyOut(buffer, size) : -1;
}

int32_t VorComponent::GetValue(char* buffer, int32_t size) {
  const VorAttribute* second = AttributeAt(1);
  return second != nullptr ? second->value().CopyOut(buffer, size) : -1;
}

int32_t VorComponent::GetNameLength() { return GetName(nullptr, 0); }
int32_t VorComponent::GetValueLength() { return GetValue(nullptr, 0); }

VorRefResult VorComponent::RegisterComponent(VorBase*) {
  VOR_FAIL("VorComponent::RegisterComponent", kVorNotImplemented);
}

VorRefResult VorComponent::UnregisterComponent(VorBase*) {
  VOR_FAIL("VorComponent::UnregisterComponent", kVorNotImplemented);
}

void VorAddVersionAttributes(VorList* attributes, VorInterfaceBuild build) {
  // The C interface build and any other build get different Version and Build strings. Compile
  // Date and Compile Time come from build_tag.cc.
  const bool c_build = build == VorInterfaceBuild::kC;
  attributes->AddAttribute("Version", c_build ? "2.1.3" : "2.3.1");
  attributes->AddAttribute("Build", c_build ? "2311" : "2112");
  attributes->AddAttribute("Compile Date", VorBuildDate());
  attributes->AddAttribute("Compile Time", VorBuildTime());
  attributes->AddAttribute("Copyright", "Copyright (C) The Vor developers. All rights reserved.");
}
