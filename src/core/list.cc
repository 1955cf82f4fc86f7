/*
 * Implements attribute name/value objects, typed lists of library objects and iterators over those
 * lists. A list built untyped takes its element type from its first element, and Add refuses
 * objects of any other type afterwards. Attribute names are compared exactly, or
 * ASCII-case-insensitively in GetAttributeByName. Values are compared as texts, either exactly or
 * by the star rule. GetAt, GetIterator and Next return objects with an open reference already
 * added for the caller.
 */
#include "core/list.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/exception.h"

namespace {

// Only ASCII a to z are folded; every other byte, including those above 127, is compared
// unchanged.
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The star rule: true when at least one non-empty '*'-separated piece of `pattern` occurs in
// `value`.
bool AnyPieceOccurs(std::string_view pattern, std::string_view value) {
  size_t start = 0;
  // The `<=` lets the loop take the piece after the last star: for "ab*cd" it takes "ab" at start
  // 0, then "cd" at start 3, then start becomes 6 and the loop ends.
  while (start <= pattern.size()) {
    size_t star = pattern.find('*', start);
    if (star == std::string_view::npos) star = pattern.size();
    std::string_view piece = pattern.substr(start, star - start);
    // Empty pieces, from a leading, trailing or doubled star, are skipped, so a pattern made only
    // of stars matches nothing.
    if (!piece.empty() && value.find(piece) != std::string_view::npos) return true;
    start = star + 1;
  }
  return false;
}

}  // namespace

// ---- VorAttribute ----

VorAttribute::VorAttribute(const char* name, const char* value)
    : VorAttribute(SecureBuffer::FromText(name), SecureBuffer::FromText(value)) {}

VorAttribute::VorAttribute(const char* name, const void* value, size_t value_length)
    : VorAttribute(SecureBuffer::FromText(name), SecureBuffer(value, value_length)) {}

VorAttribute::VorAttribute(const void* name, size_t name_length, const void* value,
                           size_t value_length)
    : VorAttribute(SecureBuffer(name, name_length), SecureBuffer(value, value_length)) {}

VorAttribute::VorAttribute(SecureBuffer name, SecureBuffer value)
    : VorBase(kVorTypeAttribute), name_(std::move(name)), value_(std::move(value)) {}

// The criterion must be an attribute with the same name, compared case-sensitively up to the first
// NUL. Its value must equal this value, or, if it holds a star, share one piece with it:
// "Sign*Enc" matches "Encrypt" through "Enc".
bool VorAttribute::Matches(const VorBase* criterion) const {
  if (criterion == nullptr || criterion->type() != kVorTypeAttribute) return false;
  const auto* wanted = static_cast<const VorAttribute*>(criterion);
  if (std::strcmp(name_.c_str(), wanted->name_.c_str()) != 0) return false;
  // Both values are compared as texts (up to their first NUL).
  const std::string_view pattern(wanted->value_.c_str());
  const std::string_view value(value_.c_str());
  if (pattern.find('*') != std::string_view::npos) return AnyPieceOccurs(pattern, value);
  return pattern == value;
}

int32_t VorAttribute::GetName(char* buffer, int32_t size) { return name_.CopyOut(buffer, size); }
int32_t VorAttribute::GetValue(char* buffer, int32_t size) { return value_.CopyOut(buffer, size); }
// Lengths come from CopyOut called with a null buffer of size 0.
int32_t VorAttribute::GetNameLength() { return name_.CopyOut(nullptr, 0); }
int32_t VorAttribute::GetValueLength() { return value_.CopyOut(nullptr, 0); }

// ---- VorList ----

VorList::VorList(int32_t element_type) : VorBase(kVorTypeList), element_type_(element_type) {}

VorList::~VorList() = default;

void VorList::Append(VorBase* element) {
  VOR_CHECK("VorList::Append", element != nullptr, kVorArgumentNull);
  elements_.emplace_back(element);
  // Only an untyped list adopts a type, and only from its first element; Append does not check
  // later elements against it, Add does.
  if (elements_.size() == 1 && element_type_ == kVorUntyped) element_type_ = element->type();
}

void VorList::AddAttribute(const char* name, const char* value) {
  Append(MakeVor<VorAttribute>(name, value).get());
}

void VorList::AddAttribute(const char* name, const void* value, size_t value_length) {
  Append(MakeVor<VorAttribute>(name, value, value_length).get());
}

void VorList::AddAttribute(const void* name, size_t name_length, const void* value,
                           size_t value_length) {
  Append(MakeVor<VorAttribute>(name, name_length, value, value_length).get());
}

// Flags are stored as the texts "Yes" or "No".
void VorList::AddFlagAttribute(const char* name, bool flag) {
  AddAttribute(name, flag ? "Yes" : "No");
}

void VorList::AddFormattedAttribute(const char* name, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts output longer than 1023 characters to fit; a formatting error leaves an empty
  // value instead.
  const int written = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (written < 0) text[0] = '\0';
  AddAttribute(name, text);
  // Wipes the formatted text from the stack buffer once the attribute has been added.
  explicit_bzero(text, sizeof text);
}

VorRef<VorList> VorList::Copy() const {
  VorRef<VorList> copy = MakeVor<VorList>(element_type_);
  // Only the vector of element references is copied; both lists refer to the same element objects.
  copy->elements_ = elements_;
  return copy;
}

void VorList::Clear() {
  // Move out first: releasing an element may run code that looks at this list.
  std::vector<VorRef<VorBase>> released;
  // The list is already empty after the swap; the elements are released only when `released` goes
  // out of scope.
  released.swap(elements_);
}

VorAttribute* VorList::GetAttributeByName(const char* name, bool ignore_case) const {
  // Fails with kVorWrongObjectType unless the list's element type is attribute; a null name is
  // looked for as the empty name.
  VOR_CHECK("VorList::GetAttributeByName", element_type_ == kVorTypeAttribute, kVorWrongObjectType);
  const std::string_view wanted(name != nullptr ? name : "");
  for (const VorRef<VorBase>& element : elements_) {
    if (element->type() != kVorTypeAttribute) continue;
    auto* attribute = static_cast<VorAttribute*>(element.get());
    const std::string_view candidate(attribute->name().c_str());
    if (ignore_case ? EqualIgnoringCase(candidate, wanted) : candidate == wanted) return attribute;
  }
  return nullptr;
}

bool VorList::Match(const VorBase* criteria) const {
  auto matched_by_one_of_mine = [this](const VorBase* criterion) {
    for (const VorRef<VorBase>& element : elements_) {
      // The scan stops at the first non-attribute element, so attributes placed after one are
      // never compared.
      if (element->type() != kVorTypeAttribute) break;
      if (static_cast<const VorAttribute*>(element.get())->Matches(criterion)) return true;
    }
    return false;
  };
  // Null criteria matches everything; a criteria list needs each of its entries matched by some
  // attribute here, so an empty criteria list also matches.
  if (criteria == nullptr) return true;
  if (criteria->type() == kVorTypeAttribute) return matched_by_one_of_mine(criteria);
  if (criteria->type() != kVorTypeList) return false;
  for (const VorRef<VorBase>& criterion : *static_cast<const VorList*>(criteria)) {
    if (!matched_by_one_of_mine(criterion.get())) return false;
  }
  return true;
}

int32_t VorList::Add(VorBase* object) {
  // Returns 1 when appended, 0 for null or for a type other than the list's; an empty list accepts
  // any object.
  if (object == nullptr) return 0;
  if (!elements_.empty() && object->type() != element_type_) return 0;
  Append(object);
  return 1;
}

VorBase* VorList::GetAt(int32_t index) {
  if (index < 0 || elements_.empty()) return nullptr;
  // An index past the end is clamped to the last element: index 7 in a 3-element list returns
  // element 2.
  const size_t position = static_cast<size_t>(index) < elements_.size() ? static_cast<size_t>(index)
                                                                        : elements_.size() - 1;
  VorBase* element = elements_[position].get();
  element->AddOpen();
  return element;
}

VorBase* VorList::GetIterator() {
  auto* iterator = new VorIterator(this);
  iterator->AddOpen();
  return iterator;
}

int32_t VorList::Size() {
  // Sizes above INT32_MAX are reported as INT32_MAX.
  return elements_.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                           : static_cast<int32_t>(elements_.size());
}

// ---- VorIterator ----

VorIterator::VorIterator(VorList* list)
    : VorBase(kVorTypeIterator), list_(list), at_end_(list == nullptr || list->empty()) {}

// Once at_end_ is set it stays set, so elements appended to the list later are not reached.
int32_t VorIterator::HasNext() { return (!at_end_ && cursor_ < list_->count()) ? 1 : 0; }

VorBase* VorIterator::Next() {
  // Calling Next at the end marks the iterator finished and fails with kVorEndOfIteration.
  if (at_end_ || cursor_ >= list_->count()) {
    at_end_ = true;
    VOR_FAIL("VorIterator::Next", kVorEndOfIteration);
  }
  VorBase* element = list_->at(cursor_);
  element->AddOpen();
  ++cursor_;
  // Setting at_end_ right after the last element lets HasNext report 0 without a further Next.
  if (cursor_ >= list_->count()) at_end_ = true;
  return element;
}
