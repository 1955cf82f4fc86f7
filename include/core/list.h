// Lists, iterators and attributes: how the library hands out objects in bulk, describes
// objects, and filters them in every find operation.
//
// VorAttribute (type 0): an immutable (name, value) pair of byte strings.
// VorList (type 2): an ordered sequence of objects typed by the type code of its elements (or
//   kVorUntyped until the first element comes). It holds one hold reference per entry; the
//   same object may sit in several lists, or several times in one.
// VorIterator (type 3): walks a list it holds, from the head; an iterator that has passed the
//   end stays there, even when elements are appended later.
//
// Not thread-safe beyond the reference counts: one list is used by one thread at a time.
#ifndef VOR_CORE_LIST_H_
#define VOR_CORE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base.h"
#include "core/secure_buffer.h"

class VorAttribute : public VorBase {
 public:
  // From two texts (bytes without their NUL); a null text counts as empty.
  VorAttribute(const char* name, const char* value);
  // From a text name and value bytes.
  VorAttribute(const char* name, const void* value, size_t value_length);
  // From name bytes and value bytes.
  VorAttribute(const void* name, size_t name_length, const void* value, size_t value_length);
  VorAttribute(SecureBuffer name, SecureBuffer value);

  const SecureBuffer& name() const { return name_; }
  const SecureBuffer& value() const { return value_; }

  // Attribute match of the find filter: true when `criterion` is an attribute with the same
  // name (exact text) and a value that either equals this value (as text) or, when it holds
  // '*', has at least one non-empty '*'-separated piece occurring in this value.
  bool Matches(const VorBase* criterion) const;

  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValueLength() override;

 private:
  SecureBuffer name_;
  SecureBuffer value_;
};

class VorList : public VorBase {
 public:
  // A list for elements of `element_type` (kVorUntyped: takes the first element's type).
  explicit VorList(int32_t element_type = kVorUntyped);
  ~VorList() override;

  int32_t element_type() const { return element_type_; }
  size_t count() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  // The element at `index` (< count()) without adding a reference.
  VorBase* at(size_t index) const { return elements_[index].get(); }
  // Range over the elements (VorRef<VorBase>), for library code.
  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

  // Appends without the type check (an empty untyped list still takes the element's type).
  // `element` must not be null.
  void Append(VorBase* element);
  // Appends a new attribute made from the arguments.
  void AddAttribute(const char* name, const char* value);
  void AddAttribute(const char* name, const void* value, size_t value_length);
  void AddAttribute(const void* name, size_t name_length, const void* value, size_t value_length);
  // Appends (name, "Yes") or (name, "No").
  void AddFlagAttribute(const char* name, bool flag);
  // Appends (name, text formatted printf-style, cut to at most 1023 characters).
  void AddFormattedAttribute(const char* name, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // A new list with the same element type holding the same elements in the same order.
  VorRef<VorList> Copy() const;
  // Releases every element; the list is empty afterwards (it keeps its element type).
  void Clear();

  // The first attribute named `name` (exact text, or with `ignore_case` the upper-cased bytes
  // of equal length), without adding a reference; nullptr when none. Throws
  // VorException(kVorWrongObjectType, "VorList::GetAttributeByName") unless the list is typed
  // for attributes.
  VorAttribute* GetAttributeByName(const char* name, bool ignore_case) const;

  // The find filter with this list as an object's attributes. `criteria` may be null (every
  // object matches), an attribute (one of this list's attributes must match it) or a list
  // (every element must be matched by one of this list's attributes; an empty list matches);
  // anything else matches nothing. The scan over this list stops at its first non-attribute.
  bool Match(const VorBase* criteria) const;

  // VorAdd with the type rule: 1 when added, 0 when the list is not empty and the object's
  // type differs from the element type. A null object is refused with 0.
  int32_t Add(VorBase* object) override;
  // The element at `index` with an open reference for the caller: nullptr for a negative
  // index or an empty list, the last element for an index at or beyond the size.
  VorBase* GetAt(int32_t index) override;
  // A new iterator over this list, with an open reference for the caller.
  VorBase* GetIterator() override;
  int32_t Size() override;

 private:
  int32_t element_type_;
  std::vector<VorRef<VorBase>> elements_;
};

class VorIterator : public VorBase {
 public:
  // Walks `list` from its head; with a null list the iterator is at its end from the start.
  explicit VorIterator(VorList* list);

  int32_t HasNext() override;
  // The element under the cursor with an open reference for the caller; past the end throws
  // VorException(kVorEndOfIteration, "VorIterator::Next").
  VorBase* Next() override;

 private:
  VorRef<VorList> list_;
  size_t cursor_ = 0;  // index of the element Next returns
  bool at_end_;        // set once the walk has passed the last element
};

#endif  // VOR_CORE_LIST_H_
