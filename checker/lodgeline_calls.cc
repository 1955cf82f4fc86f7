/*
 * Wraps each C call of the claim API in a TLodgelineAPI method that records the call's name and
 * its parameters as "name=value" texts, hands them to the optional before_call hook, makes the
 * call with the current session id, and reports the result through the optional after_call hook.
 * Every method runs Begin, then Parameter or SecretParameter, then the hook, then Finish, so the
 * hooks see a pass phrase only as kMaskedSecret. Some arguments first have placeholder words such
 * as TODAY or SITEID replaced. session_id_ is set by a successful CreateSession and cleared by a
 * successful DestroySession or Unload.
 */
#include "lodgeline_calls.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "lodgeline/lodgeline.h"

namespace vor::checker {
namespace {

// Each byte goes through unsigned char, because std::tolower on a negative char is undefined.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The current local time's fields, two digits each (year four): "dd", "mm", "yyyy", "hh",
// "nn", "ss".
std::string TimeText(std::initializer_list<int std::tm::*> fields) {
  // Joins the chosen fields in the given order, each padded to at least two digits; tm_mon counts
  // from 0 and tm_year from 1900, so month index 2 gives "03", hour 7 gives "07", and the year
  // gets its four digits from the added 1900.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a local struct instead of the shared static one std::localtime returns.
  localtime_r(&now, &local);
  std::string text;
  for (int std::tm::*field : fields) {
    int value = local.*field;
    if (field == &std::tm::tm_mon) value += 1;
    if (field == &std::tm::tm_year) value += 1900;
    std::string part = std::to_string(value);
    if (part.size() < 2) part.insert(0, "0");
    text += part;
  }
  return text;
}

}  // namespace

// A case-insensitive substring test, so "Passphrase", "NewPwd" and "UserPIN" all count as secret
// names, while the empty name does not.
bool IsSecretName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* part : {"pass", "pwd", "secret", "pin"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

// Copies the text, replacing the value after any secret-looking name with kMaskedSecret; for
// example, "user=bob;pwd=abc" gives "user=", then "bob;pwd=", then the mask in place of "abc".
std::string MaskSecrets(const std::string& text) {
  auto is_end = [](char c) { return c == ' ' || c == '\t' || c == ';' || c == ','; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Each round handles the text up to the next '='; when none is left, the rest is copied as it
    // is.
    const size_t equals = text.find('=', i);
    if (equals == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    // Walks back from the '=' to the start of the name, stopping at a separator, at an earlier '='
    // or at i, so in "a=b;pwd=x" the second name is "pwd".
    size_t name_start = equals;
    while (name_start > i && !is_end(text[name_start - 1]) && text[name_start - 1] != '=') {
      --name_start;
    }
    // Everything from i through the '=' is copied, which includes the previous value when it was
    // left unmasked.
    out.append(text, i, equals + 1 - i);
    // A value runs up to the next space, tab, ';' or ',' or to the end of the text.
    size_t value_end = equals + 1;
    while (value_end < text.size() && !is_end(text[value_end])) ++value_end;
    // Only a non-empty value is masked, so "pin=;" stays unchanged; an unmasked value is not
    // skipped here but is copied in the next round along with the following name.
    if (IsSecretName(text.substr(name_start, equals - name_start)) && value_end > equals + 1) {
      out += kMaskedSecret;
      i = value_end;
    } else {
      i = equals + 1;
    }
  }
  return out;
}

TLodgelineAPI::TLodgelineAPI(int32_t buffer_size) : buffer_size_(buffer_size) {}

std::string TLodgelineAPI::ExpandPlaceholders(const std::string& text) const {
  // Compares the whole text, ignoring case, with each placeholder word; a word inside a longer
  // text such as "C:\TODAY.txt" is not replaced, and an unmatched text comes back unchanged. The
  // pass phrase and id values come from the public fields the caller sets.
  const std::string upper = [&] {
    std::string u = text;
    std::transform(u.begin(), u.end(), u.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
  }();
  if (upper == "TODAY") return TimeText({&std::tm::tm_mday, &std::tm::tm_mon, &std::tm::tm_year});
  if (upper == "HHMMSS") return TimeText({&std::tm::tm_hour, &std::tm::tm_min, &std::tm::tm_sec});
  if (upper == "HHMM") return TimeText({&std::tm::tm_hour, &std::tm::tm_min});
  if (upper == "HCIPASSPHRASE") return hci_pass_phrase;
  if (upper == "HCLPASSPHRASE") return hcl_pass_phrase;
  if (upper == "SITEID") return site_id;
  if (upper == "LOCATIONID") return location_id;
  if (upper == "SERVICEPROVIDERNUM") return service_provider_num;
  return text;
}

// Starts the record of one call by clearing the previous call's parameters and result text, so the
// hooks never see leftovers.
void TLodgelineAPI::Begin(const char* function) {
  parameters_.clear();
  result_text_.clear();
  function_name_ = function;
}

void TLodgelineAPI::Parameter(const std::string& name, const std::string& value) {
  parameters_.push_back(name + "=" + value);
}

// Only the name is recorded, paired with kMaskedSecret; the real value reaches the library call
// alone.
void TLodgelineAPI::SecretParameter(const std::string& name) {
  parameters_.push_back(name + "=" + kMaskedSecret);
}

// after_call gets buffer_size_ as the size only for calls that produced text, and 0 otherwise; the
// result is passed back unchanged.
int32_t TLodgelineAPI::Finish(int32_t result, bool has_text) {
  if (after_call) after_call(function_name_, result, has_text ? buffer_size_ : 0, result_text_);
  return result;
}

// Expands after the parameters are recorded and before the library call, so a hook sees the call
// about to be made.
#define VOR_BEFORE_CALL() \
  if (before_call) before_call(function_name_, parameters_)

int32_t TLodgelineAPI::Load() {
  Begin("loadLodgeline");
  VOR_BEFORE_CALL();
  return Finish(loadLodgeline(), false);
}

int32_t TLodgelineAPI::Unload() {
  Begin("unloadLodgeline");
  VOR_BEFORE_CALL();
  const int32_t result = unloadLodgeline();
  // A successful unload forgets the session id, so later calls pass 0.
  if (result == 0) session_id_ = 0;
  return Finish(result, false);
}

int32_t TLodgelineAPI::GetVersion() {
  Begin("getVersionId");
  VOR_BEFORE_CALL();
  // The buffer is one byte longer than the size the call is given and starts zeroed, so the text
  // stays terminated even when the call fills all buffer_size_ bytes.
  std::vector<char> buffer(static_cast<size_t>(buffer_size_) + 1, '\0');
  const int32_t result = getVersionId(buffer.data(), buffer_size_);
  // On failure result_text_ stays empty, as Begin left it.
  if (result == 0) result_text_ = buffer.data();
  return Finish(result, true);
}

int32_t TLodgelineAPI::CreateSession(const std::string& path, const std::string& pass_phrase) {
  Begin("createSessionLodgeline");
  // Placeholders are expanded before logging, so the hook shows the path the call actually
  // receives.
  const std::string file_path = ExpandPlaceholders(path);
  const std::string phrase = ExpandPlaceholders(pass_phrase);
  Parameter("FilePath", file_path);
  SecretParameter("Passphrase");
  VOR_BEFORE_CALL();
  int session = 0;
  // session_id_ and the result text change only when the call returns 0.
  const int32_t result = createSessionLodgeline(&session, file_path.c_str(), phrase.c_str());
  if (result == 0) {
    session_id_ = session;
    result_text_ = std::to_string(session);
  }
  return Finish(result, result == 0);
}

int32_t TLodgelineAPI::DestroySession(bool force) {
  Begin("destroySessionLodgeline");
  Parameter("SessionId", SessionText());
  Parameter("Force", force ? "1" : "0");
  VOR_BEFORE_CALL();
  const int32_t result = destroySessionLodgeline(session_id_, force ? 1 : 0);
  if (result == 0) session_id_ = 0;
  return Finish(result, false);
}

int32_t TLodgelineAPI::SetPathName(const std::string& type, const std::string& path) {
  Begin("setPathName");
  const std::string file_path = ExpandPlaceholders(path);
  Parameter("SessionId", SessionText());
  Parameter("PathType", type);
  Parameter("FilePath", file_path);
  VOR_BEFORE_CALL();
  return Finish(setPathName(session_id_, type.c_str(), file_path.c_str()), false);
}

int32_t TLodgelineAPI::CreatePCClaim(const std::string& type) {
  Begin("createPCClaim");
  Parameter("SessionId", SessionText());
  Parameter("ClaimType", type);
  VOR_BEFORE_CALL();
  return Finish(createPCClaim(session_id_, type.c_str()), false);
}

int32_t TLodgelineAPI::SubmitPCClaim(const std::string& pass_phrase) {
  Begin("submitPCClaim");
  Parameter("SessionId", SessionText());
  SecretParameter("Passphrase");
  VOR_BEFORE_CALL();
  return Finish(submitPCClaim(session_id_, pass_phrase.c_str()), false);
}

int32_t TLodgelineAPI::AuthorisePCClaim(const std::string& pass_phrase, int32_t& size) {
  Begin("authorisePCClaim");
  Parameter("SessionId", SessionText());
  SecretParameter("Passphrase");
  Parameter("ClaimSize", std::to_string(size));
  VOR_BEFORE_CALL();
  // The call takes an int pointer, so size passes through a local int; its new value is copied
  // back and logged whatever the result.
  int out = size;
  const int32_t result = authorisePCClaim(session_id_, pass_phrase.c_str(), &out);
  size = out;
  result_text_ = std::to_string(size);
  return Finish(result, true);
}

int32_t TLodgelineAPI::SetPCClaimCondition(const std::string& name) {
  Begin("setPCClaimCondition");
  Parameter("SessionId", SessionText());
  Parameter("ConditionName", name);
  VOR_BEFORE_CALL();
  return Finish(setPCClaimCondition(session_id_, name.c_str()), false);
}

int32_t TLodgelineAPI::SetPCClaimElement(const std::string& name, const std::string& value) {
  Begin("setPCClaimElement");
  Parameter("SessionId", SessionText());
  Parameter("ElementName", name);
  Parameter("ElementValue", value);
  VOR_BEFORE_CALL();
  return Finish(setPCClaimElement(session_id_, name.c_str(), value.c_str()), false);
}

int32_t TLodgelineAPI::CreatePCVoucher(const std::string& number) {
  Begin("createPCVoucher");
  Parameter("SessionId", SessionText());
  Parameter("VoucherSeqNum", number);
  VOR_BEFORE_CALL();
  return Finish(createPCVoucher(session_id_, number.c_str()), false);
}

int32_t TLodgelineAPI::SetVoucherElement(const std::string& number, const std::string& name,
                                         const std::string& value) {
  Begin("setVoucherElement");
  Parameter("SessionId", SessionText());
  Parameter("VoucherSeqNum", number);
  Parameter("ElementName", name);
  Parameter("ElementValue", value);
  VOR_BEFORE_CALL();
  return Finish(setVoucherElement(session_id_, number.c_str(), name.c_str(), value.c_str()),
                false);
}

int32_t TLodgelineAPI::CreateService(const std::string& voucher, const std::string& service) {
  Begin("createService");
  Parameter("SessionId", SessionText());
  Parameter("VoucherSeqNum", voucher);
  Parameter("ServiceId", service);
  VOR_BEFORE_CALL();
  return Finish(createService(session_id_, voucher.c_str(), service.c_str()), false);
}

int32_t TLodgelineAPI::SetServiceElement(const std::string& service, const std::string& name,
                                         const std::string& value) {
  Begin("setServiceElement");
  Parameter("SessionId", SessionText());
  Parameter("ServiceId", service);
  Parameter("ElementName", name);
  Parameter("ElementValue", value);
  VOR_BEFORE_CALL();
  return Finish(setServiceElement(session_id_, service.c_str(), name.c_str(), value.c_str()),
                false);
}

int32_t TLodgelineAPI::CreateReport(const std::string& name, const std::string& criteria) {
  Begin("createReport");
  Parameter("SessionId", SessionText());
  Parameter("ReportName", name);
  Parameter("SelectionCriteria", criteria);
  VOR_BEFORE_CALL();
  return Finish(createReport(session_id_, name.c_str(), criteria.c_str()), false);
}

int32_t TLodgelineAPI::SendContent(const std::string& type, const std::string& pass_phrase) {
  Begin("sendContent");
  const std::string phrase = ExpandPlaceholders(pass_phrase);
  Parameter("SessionId", SessionText());
  Parameter("TransmissionType", type);
  SecretParameter("Passphrase");
  VOR_BEFORE_CALL();
  return Finish(sendContent(session_id_, type.c_str(), phrase.c_str()), false);
}

int32_t TLodgelineAPI::AuthoriseContent(const std::string& pass_phrase, int32_t& size) {
  Begin("authoriseContent");
  const std::string phrase = ExpandPlaceholders(pass_phrase);
  Parameter("SessionId", SessionText());
  SecretParameter("Passphrase");
  VOR_BEFORE_CALL();
  int out = size;
  // Unlike AuthorisePCClaim, size and the result text change only on success, so after a failure
  // the caller keeps the value it passed in.
  const int32_t result = authoriseContent(session_id_, phrase.c_str(), &out);
  if (result == 0) {
    size = out;
    result_text_ = std::to_string(size);
  }
  return Finish(result, result == 0);
}

int32_t TLodgelineAPI::CreateBusinessObject(const std::string& type, const std::string& path,
                                            const std::string& id) {
  Begin("createBusinessObject");
  Parameter("SessionId", SessionText());
  Parameter("BusinessObjectType", type);
  Parameter("BusinessObjectPath", path);
  Parameter("ID", id);
  // The buffer size is logged because the call receives it as an argument.
  Parameter("BufferSize", std::to_string(buffer_size_));
  VOR_BEFORE_CALL();
  std::vector<char> buffer(static_cast<size_t>(buffer_size_) + 1, '\0');
  // Uses the same zero-filled buffer, one byte longer than buffer_size_, as GetVersion.
  const int32_t result = createBusinessObject(session_id_, type.c_str(), path.c_str(), id.c_str(),
                                              buffer.data(), buffer_size_);
  if (result == 0) result_text_ = buffer.data();
  return Finish(result, true);
}

int32_t TLodgelineAPI::SetBusinessObjectElement(const std::string& path, const std::string& name,
                                                const std::string& value) {
  Begin("setBusinessObjectElement");
  Parameter("SessionId", SessionText());
  Parameter("BusinessObjectPath", path);
  Parameter("ElementName", name);
  Parameter("ElementValue", value);
  VOR_BEFORE_CALL();
  return Finish(setBusinessObjectElement(session_id_, path.c_str(), name.c_str(), value.c_str()),
                false);
}

int32_t TLodgelineAPI::SetSessionElement(const std::string& name, const std::string& value) {
  Begin("setSessionElement");
  const std::string expanded = ExpandPlaceholders(value);
  Parameter("SessionId", SessionText());
  Parameter("ElementName", name);
  // The logged value is masked whenever the element name looks secret, such as "Passphrase"; the
  // call still receives the expanded value.
  if (IsSecretName(name)) {
    SecretParameter("ElementValue");
  } else {
    Parameter("ElementValue", expanded);
  }
  VOR_BEFORE_CALL();
  return Finish(setSessionElement(session_id_, name.c_str(), expanded.c_str()), false);
}

int32_t TLodgelineAPI::ResetSession() {
  Begin("resetSession");
  Parameter("SessionId", SessionText());
  VOR_BEFORE_CALL();
  return Finish(resetSession(session_id_), false);
}

int32_t TLodgelineAPI::CreateCryptoStore(const std::string& fac_sign,
                                         const std::string& fac_encrypt, const std::string& trust,
                                         const std::string& kav_sign,
                                         const std::string& kav_encrypt,
                                         const std::string& pass_phrase,
                                         const std::string& destination,
                                         const std::string& new_pass_phrase) {
  // Takes no session id, and both pass phrases are logged masked.
  Begin("createCryptoStore");
  Parameter("FacSignFileName", fac_sign);
  Parameter("FacEncryptFilename", fac_encrypt);
  Parameter("TrustFilename", trust);
  Parameter("KavPublicKeySignFilename", kav_sign);
  Parameter("KavPublicKeyEncryptFilename", kav_encrypt);
  SecretParameter("Passphrase");
  Parameter("DestinationFilename", destination);
  SecretParameter("NewPassphrase");
  VOR_BEFORE_CALL();
  return Finish(createCryptoStore(fac_sign.c_str(), fac_encrypt.c_str(), trust.c_str(),
                                  kav_sign.c_str(), kav_encrypt.c_str(), pass_phrase.c_str(),
                                  destination.c_str(), new_pass_phrase.c_str()),
                false);
}

#undef VOR_BEFORE_CALL

}  // namespace vor::checker
