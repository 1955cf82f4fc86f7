// VorResult (type 4): what nearly every operation returns. A failed flag, the raw code, the
// message (an attribute "Message Text" held by the result), a data buffer with the call's byte
// output, and slots for the objects (session, store, MIME message) and typed lists
// (attributes, results, parts, tokens, modules, certificates, CRLs, signatures, directories)
// the call produced. Every filled slot holds its object.
//
// A result is built by the operation that returns it and is not changed afterwards. Its
// getters hand out the slot's object with one open reference for the caller, or fail with
// kVorNoObjectInResult (object slots) / kVorListInvalid (list slots) when the slot is empty.
// GetValue/GetValueLength read the data buffer.
#ifndef VOR_CORE_RESULT_H_
#define VOR_CORE_RESULT_H_

#include <cstdint>
#include <string_view>

#include "core/base.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/secure_buffer.h"

class VorResult : public VorBase {
 public:
  // A successful result: "Processing Completed Successfully", no data, no objects.
  VorResult();
  ~VorResult() override;

  static VorRef<VorResult> Success() { return MakeVor<VorResult>(); }
  // A failed result from an exception: its code, its text as message, and an attribute list
  // "Message Text", "Line Number", "Message Code" (code | facility, signed decimal),
  // "File Name", "Function Name", in that order.
  static VorRef<VorResult> FromException(const ComException& failure);
  // A successful result with `list` filed (see FileList).
  static VorRef<VorResult> WithList(VorList* list);
  // A successful result whose data is `data`.
  static VorRef<VorResult> WithData(SecureBuffer data);

  // Files `list` into the slot of its element type (0 attributes, 4 results, 7 parts,
  // 10 tokens, 11 modules, 12 certificates, 17 CRLs, 23 signatures, 26 directories) and holds
  // it; a list already in that slot is released. A list of any other type, or null, is not
  // filed.
  void FileList(VorList* list);
  void SetSession(VorBase* session) { session_ = VorRef<VorBase>(session); }
  void SetStore(VorBase* store) { store_ = VorRef<VorBase>(store); }
  void SetMimeMessage(VorBase* message) { mime_message_ = VorRef<VorBase>(message); }
  void SetData(SecureBuffer data) { data_ = std::move(data); }
  // Marks the result failed with a raw code and message text (a result that reports a failed
  // check, as verification results do).
  void SetFailure(int32_t code, std::string_view text);
  // Sets the raw code and message text and leaves the failed flag as it is (a verification
  // result that reports a passed check carries its check number and "OK").
  void SetMessage(int32_t code, std::string_view text);

  // Library-side accessors (no references added).
  bool failed() const { return failed_; }
  int32_t code() const { return code_; }
  std::string_view message_text() const;
  const SecureBuffer& data() const { return data_; }
  VorBase* session() const { return session_.get(); }
  VorBase* store() const { return store_.get(); }
  VorBase* mime_message() const { return mime_message_.get(); }
  // The list filed for `element_type`, or nullptr.
  VorList* list(int32_t element_type) const;

  VorBase* GetSession() override;
  VorBase* GetStore() override;
  VorBase* GetAttributes() override;
  VorBase* GetCertificates() override;
  VorBase* GetTokens() override;
  VorBase* GetModules() override;
  VorBase* GetCRLs() override;
  VorBase* GetDirectories() override;
  VorBase* GetParts() override;
  VorBase* GetSignatures() override;
  VorBase* GetResults() override;
  VorBase* GetMimeMessage() override;
  int32_t IsCallSuccessful() override;
  int32_t GetMessageCode() override;
  int32_t GetMessageText(char* buffer, int32_t size) override;
  int32_t GetMessageTextLength() override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetValueLength() override;
  // A result holding a copy of this result's results list, filtered by `criteria` (the find
  // filter over each result's attributes); 19 when this result holds no results list.
  VorRefResult ListResults() override;
  VorRefResult FindResults(VorBase* criteria) override;

 private:
  enum ListSlot {
    kAttributesSlot,
    kResultsSlot,
    kPartsSlot,
    kTokensSlot,
    kModulesSlot,
    kCertificatesSlot,
    kCrlsSlot,
    kSignaturesSlot,
    kDirectoriesSlot,
    kListSlotCount
  };
  // The slot for a list element type, or -1 when lists of that type are not filed.
  static int SlotOf(int32_t element_type);
  VorBase* HandOutObject(const VorRef<VorBase>& slot, const char* function);
  VorBase* HandOutList(ListSlot slot, const char* function);

  bool failed_ = false;
  int32_t code_ = 0;
  VorRef<VorAttribute> message_;
  SecureBuffer data_;
  VorRef<VorBase> session_;
  VorRef<VorBase> store_;
  VorRef<VorBase> mime_message_;
  VorRef<VorList> lists_[kListSlotCount];
};

#endif  // VOR_CORE_RESULT_H_
