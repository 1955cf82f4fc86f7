// TLodgelineAPI (the checker's variant): the 23 claims operations the checker uses, each
// described by its function name and parameter lines before the call and by its result code
// and result text after it, so that a results pane can show every call.
//
// Every operation clears the parameter list and result text, records its function name, adds
// its "name=value" lines, calls the before-call handler, calls the export of LodgelineC, sets
// its results and calls the after-call handler; it returns the export's result code.
// Secrets never reach the parameter lines: pass phrases, and session element values whose
// name is a password, are shown as "********" (as the script engine shows them).
//
// Inputs marked "expanded" go through ExpandPlaceholders first: TODAY (ddmmyyyy), HHMMSS,
// HHMM and the placeholder names, compared with the whole text without regard to case.
//
// One instance per window, used from the interface thread only.
#ifndef VOR_CHECKER_LODGELINE_CALLS_H_
#define VOR_CHECKER_LODGELINE_CALLS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vor::checker {

// What a secret is replaced by in parameter lines, results and reports.
inline constexpr const char* kMaskedSecret = "********";

// True when a setting, element or variable of this name holds a secret (its name contains
// "pass", "pwd", "secret" or "pin" in any case, e.g. AuthProxyPasswd, HCLPassPhrase).
bool IsSecretName(const std::string& name);

// The text with the value of every "name=value" whose name is a secret (IsSecretName) replaced
// by kMaskedSecret; the value ends at a blank, ';', ',' or the end. For lines shown or saved
// from outside data (environment variables, imported files, registry values).
std::string MaskSecrets(const std::string& text);

class TLodgelineAPI {
 public:
  using BeforeCall = std::function<void(const std::string& function,
                                        const std::vector<std::string>& parameters)>;
  // size: the buffer size when the call has a result text, else 0.
  using AfterCall = std::function<void(const std::string& function, int32_t result, int32_t size,
                                       const std::string& result_text)>;

  explicit TLodgelineAPI(int32_t buffer_size);

  // Algorithm of the placeholders (see above); any other text passes unchanged.
  std::string ExpandPlaceholders(const std::string& text) const;

  int32_t Load();
  int32_t Unload();
  int32_t GetVersion();
  int32_t CreateSession(const std::string& path, const std::string& pass_phrase);
  int32_t DestroySession(bool force);
  int32_t SetPathName(const std::string& type, const std::string& path);
  int32_t CreatePCClaim(const std::string& type);
  int32_t SubmitPCClaim(const std::string& pass_phrase);
  int32_t AuthorisePCClaim(const std::string& pass_phrase, int32_t& size);
  int32_t SetPCClaimCondition(const std::string& name);
  int32_t SetPCClaimElement(const std::string& name, const std::string& value);
  int32_t CreatePCVoucher(const std::string& number);
  int32_t SetVoucherElement(const std::string& number, const std::string& name,
                            const std::string& value);
  int32_t CreateService(const std::string& voucher, const std::string& service);
  int32_t SetServiceElement(const std::string& service, const std::string& name,
                            const std::string& value);
  int32_t CreateReport(const std::string& name, const std::string& criteria);
  int32_t SendContent(const std::string& type, const std::string& pass_phrase);
  int32_t AuthoriseContent(const std::string& pass_phrase, int32_t& size);
  int32_t CreateBusinessObject(const std::string& type, const std::string& path,
                               const std::string& id);
  int32_t SetBusinessObjectElement(const std::string& path, const std::string& name,
                                   const std::string& value);
  int32_t SetSessionElement(const std::string& name, const std::string& value);
  int32_t ResetSession();
  int32_t CreateCryptoStore(const std::string& fac_sign, const std::string& fac_encrypt,
                            const std::string& trust, const std::string& kav_sign,
                            const std::string& kav_encrypt, const std::string& pass_phrase,
                            const std::string& destination, const std::string& new_pass_phrase);

  int32_t session_id() const { return session_id_; }
  const std::string& result_text() const { return result_text_; }

  BeforeCall before_call;
  AfterCall after_call;
  // Placeholder values; this program never sets them, so they expand to "".
  std::string location_id, hcl_pass_phrase, hci_pass_phrase, site_id, service_provider_num;

 private:
  void Begin(const char* function);
  void Parameter(const std::string& name, const std::string& value);
  void SecretParameter(const std::string& name);
  int32_t Finish(int32_t result, bool has_text);
  std::string SessionText() const { return std::to_string(session_id_); }

  int32_t buffer_size_;
  int32_t session_id_ = 0;
  std::vector<std::string> parameters_;
  std::string result_text_;
  std::string function_name_;
};

}  // namespace vor::checker

#endif  // VOR_CHECKER_LODGELINE_CALLS_H_
