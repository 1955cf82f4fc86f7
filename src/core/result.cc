/*
 * Implements the result objects that library calls return: a failure flag, a message code and text
 * attribute, optional data and objects, and one list per element type in fixed slots. A new result
 * counts as a success and carries a fixed success message. FromException turns an exception into a
 * failed result with an attribute list that records where the exception was raised. Lists are
 * filed by element type. Getters hand out the filed object or list with an open reference added,
 * and fail when the slot is empty.
 */
#include "core/result.h"

#include <string>

namespace {
constexpr char kSuccessText[] = "Processing Completed Successfully";
constexpr char kMessageTextName[] = "Message Text";
}  // namespace

VorResult::VorResult()
    : VorBase(kVorTypeResult), message_(MakeVor<VorAttribute>(kMessageTextName, kSuccessText)) {}

VorResult::~VorResult() = default;

VorRef<VorResult> VorResult::FromException(const ComException& failure) {
  VorRef<VorResult> result = MakeVor<VorResult>();
  const std::string text = failure.GetMessageText();
  // The message text is kept both as the result's message and as the "Message Text" attribute in
  // the filed list.
  result->SetFailure(failure.code(), text);
  VorRef<VorList> attributes = MakeVor<VorList>(kVorTypeAttribute);
  attributes->AddAttribute(kMessageTextName, text.c_str());
  attributes->AddFormattedAttribute("Line Number", "%d", failure.line());
  attributes->AddFormattedAttribute("Message Code", "%d", failure.MessageCode());
  attributes->AddAttribute("File Name", failure.file().c_str());
  attributes->AddAttribute("Function Name", failure.function_name().c_str());
  result->FileList(attributes.get());
  return result;
}

VorRef<VorResult> VorResult::WithList(VorList* list) {
  VorRef<VorResult> result = MakeVor<VorResult>();
  result->FileList(list);
  return result;
}

VorRef<VorResult> VorResult::WithData(SecureBuffer data) {
  VorRef<VorResult> result = MakeVor<VorResult>();
  result->SetData(std::move(data));
  return result;
}

// Maps element types to list slots; -1 means the type has no slot.
int VorResult::SlotOf(int32_t element_type) {
  switch (element_type) {
    case kVorTypeAttribute:
      return kAttributesSlot;
    case kVorTypeResult:
      return kResultsSlot;
    case kVorTypeMimePart:
      return kPartsSlot;
    case kVorTypeToken:
      return kTokensSlot;
    case kVorTypeModule:
      return kModulesSlot;
    case kVorTypeCertificate:
      return kCertificatesSlot;
    case kVorTypeCrl:
      return kCrlsSlot;
    case kVorTypeSignature:
      return kSignaturesSlot;
    case kVorTypeDirectory:
      return kDirectoriesSlot;
    default:
      return -1;
  }
}

void VorResult::FileList(VorList* list) {
  if (list == nullptr) return;
  const int slot = SlotOf(list->element_type());
  // A list whose element type has no slot is dropped without error; a second list of the same type
  // replaces the first.
  if (slot >= 0) lists_[slot] = VorRef<VorList>(list);
}

void VorResult::SetFailure(int32_t code, std::string_view text) {
  failed_ = true;
  SetMessage(code, text);
}

void VorResult::SetMessage(int32_t code, std::string_view text) {
  code_ = code;
  // The text is stored by length, so it need not end with a NUL.
  message_ = MakeVor<VorAttribute>(kMessageTextName, text.data(), text.size());
}

std::string_view VorResult::message_text() const { return message_->value().view(); }

VorList* VorResult::list(int32_t element_type) const {
  const int slot = SlotOf(element_type);
  return slot >= 0 ? lists_[slot].get() : nullptr;
}

VorBase* VorResult::HandOutObject(const VorRef<VorBase>& slot, const char* function) {
  // An empty object slot fails with kVorNoObjectInResult.
  VOR_CHECK(function, slot, kVorNoObjectInResult);
  slot->AddOpen();
  return slot.get();
}

VorBase* VorResult::HandOutList(ListSlot slot, const char* function) {
  // An empty list slot fails with kVorListInvalid.
  VOR_CHECK(function, lists_[slot], kVorListInvalid);
  lists_[slot]->AddOpen();
  return lists_[slot].get();
}

VorBase* VorResult::GetSession() { return HandOutObject(session_, "VorResult::GetSession"); }
VorBase* VorResult::GetStore() { return HandOutObject(store_, "VorResult::GetStore"); }
VorBase* VorResult::GetMimeMessage() {
  return HandOutObject(mime_message_, "VorResult::GetMimeMessage");
}
VorBase* VorResult::GetAttributes() {
  return HandOutList(kAttributesSlot, "VorResult::GetAttributes");
}
VorBase* VorResult::GetCertificates() {
  return HandOutList(kCertificatesSlot, "VorResult::GetCertificates");
}
VorBase* VorResult::GetTokens() { return HandOutList(kTokensSlot, "VorResult::GetTokens"); }
VorBase* VorResult::GetModules() { return HandOutList(kModulesSlot, "VorResult::GetModules"); }
VorBase* VorResult::GetCRLs() { return HandOutList(kCrlsSlot, "VorResult::GetCRLs"); }
VorBase* VorResult::GetDirectories() {
  return HandOutList(kDirectoriesSlot, "VorResult::GetDirectories");
}
VorBase* VorResult::GetParts() { return HandOutList(kPartsSlot, "VorResult::GetParts"); }
VorBase* VorResult::GetSignatures() {
  return HandOutList(kSignaturesSlot, "VorResult::GetSignatures");
}
VorBase* VorResult::GetResults() { return HandOutList(kResultsSlot, "VorResult::GetResults"); }

// Reports 1 until SetFailure runs; SetMessage alone changes the code and text but does not mark
// failure.
int32_t VorResult::IsCallSuccessful() { return failed_ ? 0 : 1; }
int32_t VorResult::GetMessageCode() { return code_; }
int32_t VorResult::GetMessageText(char* buffer, int32_t size) {
  return message_->GetValue(buffer, size);
}
int32_t VorResult::GetMessageTextLength() { return message_->GetValueLength(); }
int32_t VorResult::GetValue(char* buffer, int32_t size) { return data_.CopyOut(buffer, size); }
// The data length comes from CopyOut called with a null buffer of size 0.
int32_t VorResult::GetValueLength() { return data_.CopyOut(nullptr, 0); }
