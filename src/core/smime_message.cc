// VorMimePart, VorMimeMessage and VorSignature: the object side of S/MIME (building a message
// step by step, and reading what a decode found).
#include "core/component.h"
#include "core/exception.h"
#include "core/mime.h"
#include "core/result.h"

namespace {

// The attribute list the find filter looks at for an element of a part, signature,
// certificate or result list; nullptr when the element has none.
const VorList* AttributesOf(const VorBase* element) {
  // Parts and signatures answer with their own attribute lists, and results with the list they
  // file under the attribute type. Any other element is asked for its attributes only when it
  // derives from VorComponent.
  switch (element->type()) {
    case kVorTypeMimePart:
      return static_cast<const VorMimePart*>(element)->attributes();
    case kVorTypeSignature:
      return static_cast<const VorSignature*>(element)->attributes();
    case kVorTypeResult:
      return static_cast<const VorResult*>(element)->list(kVorTypeAttribute);
    default:
      if (const auto* component = dynamic_cast<const VorComponent*>(element)) {
        return component->attributes();
      }
      return nullptr;
  }
}

// An element with attributes is judged by VorList::Match. One without attributes matches only null
// criteria or an empty list, so criteria holding even one attribute leave out every such element.
bool Matches(const VorBase* element, const VorBase* criteria) {
  if (const VorList* attributes = AttributesOf(element)) return attributes->Match(criteria);
  // No attributes: matched only by criteria that ask for nothing.
  return criteria == nullptr ||
         (criteria->type() == kVorTypeList && static_cast<const VorList*>(criteria)->empty());
}

// A result listing a copy of `list` (an empty list of `type` when `list` is null), filtered by
// `criteria` when `filter` is set.
VorRefResult ListResult(const VorList* list, int32_t type, bool filter, const VorBase* criteria) {
  // The result always gets a new list that keeps the source's element type; `type` is used only
  // when the source is null. A null source and a filter that rejects everything both give an empty
  // list of the right kind.
  VorRef<VorList> copy = MakeVor<VorList>(list != nullptr ? list->element_type() : type);
  if (list != nullptr) {
    for (const VorRef<VorBase>& element : *list) {
      if (!filter || Matches(element.get(), criteria)) copy->Append(element.get());
    }
  }
  return VorResult::WithList(copy.get());
}

// Only these three certificate kinds may be signers or recipients; anything else is refused with
// kVorWrongObjectType.
bool IsMessageCertificate(const VorBase* object) {
  const int32_t type = object->type();
  return type == kVorTypeCertificate || type == kVorTypeUserCertificate ||
         type == kVorTypeTokenCertificate;
}

// A null list is refused with kVorListInvalid. Otherwise the open count is raised before the raw
// pointer of the member list itself leaves, so the caller holds the live list and not a copy.
VorBase* HandOutList(const VorRef<VorList>& list, const char* function) {
  VOR_CHECK(function, list, kVorListInvalid);
  list->AddOpen();
  return list.get();
}

}  // namespace

// ---- VorMimePart ----

VorMimePart::VorMimePart(VorRef<VorList> attributes, SecureBuffer data, SecureBuffer raw)
    : VorBase(kVorTypeMimePart),
      attributes_(attributes ? std::move(attributes) : MakeVor<VorList>(kVorTypeAttribute)),
      data_(std::move(data)),
      raw_(std::move(raw)) {}

// Returns nothing when the part's list holds something other than attributes. The returned pointer
// points into the attribute, so it stays usable only while the attribute stays in the list.
const SecureBuffer* VorMimePart::Attribute(const char* name) const {
  if (attributes_->element_type() != kVorTypeAttribute) return nullptr;
  const VorAttribute* attribute = attributes_->GetAttributeByName(name, false);
  return attribute != nullptr ? &attribute->value() : nullptr;
}

// -1 when the part has no "filename" attribute. Otherwise it gives what CopyOut returns, which
// GetNameLength asks for by passing a null buffer of size 0.
int32_t VorMimePart::GetName(char* buffer, int32_t size) {
  const SecureBuffer* filename = Attribute("filename");
  return filename != nullptr ? filename->CopyOut(buffer, size) : -1;
}
int32_t VorMimePart::GetNameLength() { return GetName(nullptr, 0); }
int32_t VorMimePart::GetValue(char* buffer, int32_t size) { return data_.CopyOut(buffer, size); }
int32_t VorMimePart::GetValueLength() { return data_.CopyOut(nullptr, 0); }
// Unlike the message's list methods, this hands the result the part's own attribute list rather
// than a filtered copy.
VorRefResult VorMimePart::ListAttributes() { return VorResult::WithList(attributes_.get()); }

// ---- VorMimeMessage ----

VorMimeMessage::VorMimeMessage(VorList* attributes)
    : VorBase(kVorTypeMimeMessage),
      attributes_(attributes != nullptr ? VorRef<VorList>(attributes)
                                        : MakeVor<VorList>(kVorTypeAttribute)),
      recipients_(MakeVor<VorList>(kVorTypeCertificate)),
      signers_(MakeVor<VorList>(kVorTypeCertificate)),
      certificates_(MakeVor<VorList>(kVorTypeCertificate)),
      parts_(MakeVor<VorList>(kVorTypeMimePart)),
      signatures_(MakeVor<VorList>(kVorTypeSignature)) {}

// The checks run in order: (nullptr, 5) fails as kVorArgumentNull, (ptr, -1) fails as
// kVorArgumentInvalid, and (nullptr, 0) passes and attaches an empty part. The attribute list is
// copied, so a caller editing its list afterwards does not change the part.
VorRefResult VorMimeMessage::MimeAttach(VorBase* attributes, const unsigned char* data,
                                        int32_t length) {
  VOR_CHECK("VorMimeMessage::MimeAttach", data != nullptr || length <= 0, kVorArgumentNull);
  VOR_CHECK("VorMimeMessage::MimeAttach", length >= 0, kVorArgumentInvalid);
  VOR_CHECK("VorMimeMessage::MimeAttach",
            attributes == nullptr || attributes->type() == kVorTypeList, kVorWrongObjectType);
  VorRef<VorList> copy = attributes != nullptr ? static_cast<VorList*>(attributes)->Copy()
                                               : MakeVor<VorList>(kVorTypeAttribute);
  parts_->Append(
      MakeVor<VorMimePart>(std::move(copy), SecureBuffer(data, static_cast<size_t>(length)))
          .get());
  return VorResult::Success();
}

// A single certificate and each element of a list go both into `target` and into certificates_, so
// ListCertificates on the message shows signers and recipients together.
void VorMimeMessage::AddCertificates(VorBase* argument, VorList* target) {
  constexpr const char* kFunction = "VorMimeMessage::VorMimeMessage";
  VOR_CHECK(kFunction, argument != nullptr, kVorArgumentNull);
  if (argument->type() != kVorTypeList) {
    VOR_CHECK(kFunction, IsMessageCertificate(argument), kVorWrongObjectType);
    target->Append(argument);
    certificates_->Append(argument);
    return;
  }
  const auto* list = static_cast<const VorList*>(argument);
  // Every element is checked before anything is added, so a refused list changes nothing.
  for (const VorRef<VorBase>& element : *list) {
    VOR_CHECK(kFunction, IsMessageCertificate(element.get()), kVorWrongObjectType);
  }
  for (const VorRef<VorBase>& element : *list) {
    target->Append(element.get());
    certificates_->Append(element.get());
  }
}

// The mode is set only after AddCertificates succeeds, so a refused argument leaves the mode as it
// was. Between opaque and clear, the later call decides, while signers keep adding up.
VorRefResult VorMimeMessage::MimeSignOpaque(VorBase* signers) {
  AddCertificates(signers, signers_.get());
  sign_mode_ = kSignOpaque;
  return VorResult::Success();
}

VorRefResult VorMimeMessage::MimeSignClear(VorBase* signers) {
  AddCertificates(signers, signers_.get());
  sign_mode_ = kSignClear;
  return VorResult::Success();
}

// No flag is set here; enveloping is recorded only as certificates in the recipients list.
VorRefResult VorMimeMessage::MimeEnvelope(VorBase* recipients) {
  AddCertificates(recipients, recipients_.get());
  return VorResult::Success();
}

VorRefResult VorMimeMessage::MimeCompress() {
  compress_ = true;
  return VorResult::Success();
}

VorRefResult VorMimeMessage::ListAttributes() { return VorResult::WithList(attributes_.get()); }
// The message's own attribute list is handed out, so changes made through it change the message's
// attributes.
VorBase* VorMimeMessage::GetAttributes() {
  return HandOutList(attributes_, "VorMimeMessage::GetAttributes");
}
// Each list and find method below returns a new list built by ListResult, so changing the result
// does not change the message's lists.
VorRefResult VorMimeMessage::ListParts() {
  return ListResult(parts_.get(), kVorTypeMimePart, false, nullptr);
}
VorRefResult VorMimeMessage::FindParts(VorBase* criteria) {
  return ListResult(parts_.get(), kVorTypeMimePart, true, criteria);
}
VorRefResult VorMimeMessage::ListSignatures() {
  return ListResult(signatures_.get(), kVorTypeSignature, false, nullptr);
}
VorRefResult VorMimeMessage::FindSignatures(VorBase* criteria) {
  return ListResult(signatures_.get(), kVorTypeSignature, true, criteria);
}
VorRefResult VorMimeMessage::ListCertificates() {
  return ListResult(certificates_.get(), kVorTypeCertificate, false, nullptr);
}
VorRefResult VorMimeMessage::FindCertificates(VorBase* criteria) {
  return ListResult(certificates_.get(), kVorTypeCertificate, true, criteria);
}

// ---- VorSignature ----

VorSignature::VorSignature(SecureBuffer data, VorRef<VorList> attributes,
                           VorRef<VorList> certificates, VorRef<VorList> results,
                           VorRef<VorList> parts)
    : VorBase(kVorTypeSignature),
      data_(std::move(data)),
      attributes_(std::move(attributes)),
      certificates_(std::move(certificates)),
      results_(std::move(results)),
      parts_(std::move(parts)) {}

// The name is the first certificate's name; -1 when the signature has no certificate list or it is
// empty.
int32_t VorSignature::GetName(char* buffer, int32_t size) {
  if (!certificates_ || certificates_->empty()) return -1;
  return certificates_->at(0)->GetName(buffer, size);
}
int32_t VorSignature::GetNameLength() { return GetName(nullptr, 0); }
int32_t VorSignature::GetValue(char* buffer, int32_t size) { return data_.CopyOut(buffer, size); }
int32_t VorSignature::GetValueLength() { return data_.CopyOut(nullptr, 0); }

// The signature's lists are whatever the constructor received and may be null; ListResult then
// gives an empty list of the named type.
VorRefResult VorSignature::ListAttributes() {
  return ListResult(attributes_.get(), kVorTypeAttribute, false, nullptr);
}
VorRefResult VorSignature::ListParts() {
  return ListResult(parts_.get(), kVorTypeMimePart, false, nullptr);
}
VorRefResult VorSignature::FindParts(VorBase* criteria) {
  return ListResult(parts_.get(), kVorTypeMimePart, true, criteria);
}
VorRefResult VorSignature::ListCertificates() {
  return ListResult(certificates_.get(), kVorTypeCertificate, false, nullptr);
}
VorRefResult VorSignature::FindCertificates(VorBase* criteria) {
  return ListResult(certificates_.get(), kVorTypeCertificate, true, criteria);
}
VorRefResult VorSignature::ListResults() {
  return ListResult(results_.get(), kVorTypeResult, false, nullptr);
}
VorRefResult VorSignature::FindResults(VorBase* criteria) {
  return ListResult(results_.get(), kVorTypeResult, true, criteria);
}
// A null member list is refused here with kVorListInvalid, whereas the List and Find methods
// return an empty list for it.
VorBase* VorSignature::GetAttributes() {
  return HandOutList(attributes_, "VorSignature::GetAttributes");
}
VorBase* VorSignature::GetCertificates() {
  return HandOutList(certificates_, "VorSignature::GetCertificates");
}
VorBase* VorSignature::GetResults() { return HandOutList(results_, "VorSignature::GetResults"); }
VorBase* VorSignature::GetParts() { return HandOutList(parts_, "VorSignature::GetParts"); }
