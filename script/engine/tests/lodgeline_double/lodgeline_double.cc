// The test double of LodgelineC: every export records its call and answers from the table the
// test filled (see lodgeline_double.h).
#include "lodgeline_double.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>

#include "lodgeline/lodgeline.h"

namespace lodgeline_double {
namespace {

// All of the double's tables live in this one struct behind one mutex. Tests that fill the tables
// and engine code that calls the exports therefore see a consistent state even from different
// threads.
struct State {
  std::mutex mutex;
  // One answer per function name, reused on every call once that function's queue is empty.
  std::map<std::string, Answer> standing;
  // A first-in, first-out list per function name. Each entry answers exactly one call and is then
  // discarded.
  std::map<std::string, std::deque<Answer>> queued;
  // Keys are produced with std::to_string in SetErrorText, so a getErrorText call only finds a
  // text when its errorCode string matches exactly: "0042" does not find code 42.
  std::map<std::string, std::string> error_texts;  // decimal code -> text
  // Every recorded call, across all functions, in the order the calls arrived.
  std::vector<Call> calls;
  std::string version = "6.0.4";
  // When false, calls are still answered but leave no Call behind.
  bool recording = true;
};

// Created on first use and never deleted, so the state stays valid even for calls made while
// static objects are being destroyed.
State& state() {
  static State* s = new State();
  return *s;
}

// Copies an output with the claims interface's buffer protocol.
int CopyOut(const std::string& text, char* buffer, int size) {
  // The +1 is the NUL. For "abc", need is 4: a size of 4 copies "abc\0" and returns 0, while a
  // size of 3 writes "4\0" and returns the too-small code.
  const int need = static_cast<int>(text.size()) + 1;
  if (need > size) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", need);
    // The digits are written only if they and their NUL fit. With need 12 and size 2, n is 2 and 3
    // bytes would be needed, so the buffer is left untouched and only the code tells the caller.
    if (buffer != nullptr && n + 1 <= size) std::memcpy(buffer, digits, static_cast<size_t>(n) + 1);
    return LODGE_RC_BUFFER_TOO_SMALL;
  }
  // buffer is non-null here, because Dispatch calls CopyOut only when a buffer was passed.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// Handles every export except getLodgelineCDLLVersion. It records the call, then picks an answer:
// a registered error text for getErrorText first, then the front of the function's queue, then its
// standing answer. When none applies, a default-constructed Answer is used.
int Dispatch(const char* function, int session, std::initializer_list<const char*> inputs,
             char* buffer, int size, int* number_out, int number_in) {
  State& s = state();
  // The lock is held through recording, answer selection and CopyOut, so two concurrent calls
  // cannot take the same queued answer.
  std::lock_guard<std::mutex> hold(s.mutex);
  if (s.recording) {
    Call call;
    call.function = function;
    call.session = session;
    // A null text argument is recorded as "", so tests cannot tell null from empty.
    for (const char* input : inputs) call.inputs.emplace_back(input ? input : "");
    // The size is recorded only when a buffer exists, so a Call with buffer_size 0 came from an
    // export that passed no buffer.
    call.buffer_size = buffer ? size : 0;
    // Only destroySessionLodgeline passes a nonzero number_in (its Force flag); every other export
    // passes 0.
    call.number = number_in;
    s.calls.push_back(std::move(call));
  }
  Answer answer;
  bool have_text = false;
  // For getErrorText the first input is errorCode, looked up in error_texts.
  if (std::strcmp(function, "getErrorText") == 0) {
    const auto text = s.error_texts.find(*inputs.begin());
    if (text != s.error_texts.end()) {
      answer.output = text->second;
      have_text = true;
    }
  }
  auto queue = s.queued.find(function);
  // A registered error text wins outright, and the getErrorText queue is not popped, so queued
  // answers wait for a code without a text.
  if (have_text) {
    // the text set for this code
  } else if (queue != s.queued.end() && !queue->second.empty()) {
    // The queued answer is copied before it is popped, so the entry is consumed even when its code
    // is an error.
    answer = queue->second.front();
    queue->second.pop_front();
  } else if (const auto standing = s.standing.find(function); standing != s.standing.end()) {
    answer = standing->second;
  }
  // A nonzero code is returned before any output is touched, so the caller's number and buffer
  // keep their previous contents on failure.
  if (answer.code != 0) return answer.code;
  // The number goes out only on success and only to exports that pass an output pointer.
  if (number_out != nullptr) *number_out = answer.number;
  // With a buffer, the result is CopyOut's code, which may turn a successful answer into
  // LODGE_RC_BUFFER_TOO_SMALL.
  if (buffer != nullptr) return CopyOut(answer.output, buffer, size);
  return 0;
}

// Returns a pointer into the state's string. Assigning a new text in SetVersionText or Reset may
// reallocate that string and invalidate a pointer the caller kept.
const char* VersionText() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.version.c_str();
}

}  // namespace

// Restores every table to empty, the default version text and recording on, so answers and calls
// from one test do not leak into the next.
void Reset() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.standing.clear();
  s.queued.clear();
  s.error_texts.clear();
  s.calls.clear();
  s.version = "6.0.4";
  s.recording = true;
}

// Replaces any earlier standing answer for this function; it applies to every call that finds no
// queued entry.
void SetAnswer(const std::string& function, const Answer& answer) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().standing[function] = answer;
}

// Appends to the function's queue, so answers queued as A then B answer the next two calls as A
// then B.
void QueueAnswer(const std::string& function, const Answer& answer) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().queued[function].push_back(answer);
}

// Converts code with std::to_string, so the lookup in Dispatch matches only the exact decimal text
// with no leading zeros.
void SetErrorText(int code, const std::string& text) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().error_texts[std::to_string(code)] = text;
}

void SetVersionText(const std::string& text) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().version = text;
}

// Affects only later calls; calls already recorded are kept.
void SetRecording(bool on) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().recording = on;
}

// Returns a copy taken under the lock, so calls arriving afterwards do not change the vector the
// test holds.
std::vector<Call> Calls() {
  std::lock_guard<std::mutex> hold(state().mutex);
  return state().calls;
}

// Matches the exact function name and keeps arrival order, so index 0 is the first call to that
// function.
std::vector<Call> CallsTo(const std::string& function) {
  std::lock_guard<std::mutex> hold(state().mutex);
  std::vector<Call> matching;
  for (const Call& call : state().calls) {
    if (call.function == function) matching.push_back(call);
  }
  return matching;
}

}  // namespace lodgeline_double

using lodgeline_double::Dispatch;
using lodgeline_double::VersionText;

extern "C" {

// Like every export that goes through Dispatch, it is recorded first and then answered. Passing
// neither buffer nor number, it returns only the answer's code.
LODGE_EXPORT int LODGE_API loadLodgeline(void) {
  return Dispatch("loadLodgeline", 0, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API unloadLodgeline(void) {
  return Dispatch("unloadLodgeline", 0, {}, nullptr, 0, nullptr, 0);
}

// count receives the answer's number, and only when the answer's code is zero; on a nonzero code
// the caller's integer keeps its old value.
LODGE_EXPORT int LODGE_API lodgeCountJVMs(int* count) {
  return Dispatch("lodgeCountJVMs", 0, {}, nullptr, 0, count, 0);
}

// The only export that skips Dispatch: it is never recorded and never consults the answer tables.
// It returns the text set by SetVersionText, or the default that Reset restores.
LODGE_EXPORT const char* LODGE_API getLodgelineCDLLVersion(void) { return VersionText(); }

// Output text goes through CopyOut, so a BufferSize smaller than the output length plus one yields
// LODGE_RC_BUFFER_TOO_SMALL with the needed size written as digits.
LODGE_EXPORT int LODGE_API getVersionId(char* Buffer, int BufferSize) {
  return Dispatch("getVersionId", 0, {}, Buffer, BufferSize, nullptr, 0);
}

// Session 0 is recorded, since no session exists yet. FilePath is inputs[0] and Passphrase is
// inputs[1], exactly as the caller passed them. SessionId receives the answer's number.
LODGE_EXPORT int LODGE_API createSessionLodgeline(int* SessionId, const char* FilePath,
                                                  const char* Passphrase) {
  return Dispatch("createSessionLodgeline", 0, {FilePath, Passphrase}, nullptr, 0, SessionId, 0);
}

// Force travels as number_in and is stored in Call::number; no output pointer is passed.
LODGE_EXPORT int LODGE_API destroySessionLodgeline(int SessionId, int Force) {
  return Dispatch("destroySessionLodgeline", SessionId, {}, nullptr, 0, nullptr, Force);
}

// The three texts are recorded in parameter order as inputs[0] to inputs[2], and the answer's
// output fills Buffer.
LODGE_EXPORT int LODGE_API createBusinessObject(int SessionId, const char* BusinessObjectType,
                                                const char* BusinessObjectPath, const char* ID,
                                                char* Buffer, int BufferSize) {
  return Dispatch("createBusinessObject", SessionId, {BusinessObjectType, BusinessObjectPath, ID},
                  Buffer, BufferSize, nullptr, 0);
}

// Size is an output here and receives the answer's number; the passphrase is the only recorded
// input.
LODGE_EXPORT int LODGE_API authoriseDBClaim(int SessionId, const char* Passphrase, int* Size) {
  return Dispatch("authoriseDBClaim", SessionId, {Passphrase}, nullptr, 0, Size, 0);
}

// Same shape as authoriseDBClaim but recorded under its own name, so tests can answer and count
// each separately.
LODGE_EXPORT int LODGE_API authorisePCClaim(int SessionId, const char* Passphrase, int* Size) {
  return Dispatch("authorisePCClaim", SessionId, {Passphrase}, nullptr, 0, Size, 0);
}

LODGE_EXPORT int LODGE_API authoriseContent(int SessionId, const char* Passphrase, int* Size) {
  return Dispatch("authoriseContent", SessionId, {Passphrase}, nullptr, 0, Size, 0);
}

// Delimiter is recorded as inputs[2] like any other text; the double does not split anything with
// it.
LODGE_EXPORT int LODGE_API listBusinessObject(int SessionId, const char* Text1, const char* Text2,
                                              const char* Delimiter, char* Buffer, int BufferSize) {
  return Dispatch("listBusinessObject", SessionId, {Text1, Text2, Delimiter}, Buffer, BufferSize,
                  nullptr, 0);
}

// Session 0 and eight inputs are recorded, with Passphrase at inputs[5] and NewPassphrase at
// inputs[7]. There is neither buffer nor number, so only the answer's code comes back.
LODGE_EXPORT int LODGE_API createCryptoStore(
    const char* FacSignFileName, const char* FacEncryptFilename, const char* TrustFilename,
    const char* KavPublicKeySignFilename, const char* KavPublicKeyEncryptFilename,
    const char* Passphrase, const char* DestinationFilename, const char* NewPassphrase) {
  return Dispatch("createCryptoStore", 0,
                  {FacSignFileName, FacEncryptFilename, TrustFilename, KavPublicKeySignFilename,
                   KavPublicKeyEncryptFilename, Passphrase, DestinationFilename, NewPassphrase},
                  nullptr, 0, nullptr, 0);
}

// SessionId is recorded as passed. The double keeps no session table, so any number is answered,
// including one never returned by createSessionLodgeline.
LODGE_EXPORT int LODGE_API createTransmission(int SessionId, const char* Text) {
  return Dispatch("createTransmission", SessionId, {Text}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelTransmission(int SessionId) {
  return Dispatch("cancelTransmission", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API sendTransmission(int SessionId) {
  return Dispatch("sendTransmission", SessionId, {}, nullptr, 0, nullptr, 0);
}

// ElementName is inputs[0] and ElementValue is inputs[1]. Nothing is stored, so a later
// getTransmissionElement does not return this value.
LODGE_EXPORT int LODGE_API setTransmissionElement(int SessionId, const char* ElementName,
                                                  const char* ElementValue) {
  return Dispatch("setTransmissionElement", SessionId, {ElementName, ElementValue}, nullptr, 0,
                  nullptr, 0);
}

// Only ElementName is recorded. The value returned is the output queued or set for
// "getTransmissionElement", not anything passed to a setter.
LODGE_EXPORT int LODGE_API getTransmissionElement(int SessionId, const char* ElementName,
                                                  char* Buffer, int BufferSize) {
  return Dispatch("getTransmissionElement", SessionId, {ElementName}, Buffer, BufferSize, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API addDBClaim(int SessionId, const char* Text) {
  return Dispatch("addDBClaim", SessionId, {Text}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API includeDBClaim(int SessionId) {
  return Dispatch("includeDBClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API createDBClaim(int SessionId) {
  return Dispatch("createDBClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelDBClaim(int SessionId) {
  return Dispatch("cancelDBClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setDBClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  return Dispatch("setDBClaimElement", SessionId, {ElementName, ElementValue}, nullptr, 0, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API getDBClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return Dispatch("getDBClaimElement", SessionId, {ElementName}, Buffer, BufferSize, nullptr, 0);
}

// Recorded with an empty inputs list; only the session and buffer size identify the call.
LODGE_EXPORT int LODGE_API getDBClaim(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("getDBClaim", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

LODGE_EXPORT int LODGE_API addPCClaim(int SessionId, const char* Text) {
  return Dispatch("addPCClaim", SessionId, {Text}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API createPCClaim(int SessionId, const char* ClaimType) {
  return Dispatch("createPCClaim", SessionId, {ClaimType}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelPCClaim(int SessionId) {
  return Dispatch("cancelPCClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

// The passphrase is recorded as inputs[0] unchanged, so tests can check what the engine passed
// through.
LODGE_EXPORT int LODGE_API submitPCClaim(int SessionId, const char* Passphrase) {
  return Dispatch("submitPCClaim", SessionId, {Passphrase}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API acceptPCClaim(int SessionId, const char* Passphrase) {
  return Dispatch("acceptPCClaim", SessionId, {Passphrase}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getPCClaim(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("getPCClaim", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

LODGE_EXPORT int LODGE_API clearClaim(int SessionId) {
  return Dispatch("clearClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setPCClaimCondition(int SessionId, const char* ConditionName) {
  return Dispatch("setPCClaimCondition", SessionId, {ConditionName}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setPCClaimElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  return Dispatch("setPCClaimElement", SessionId, {ElementName, ElementValue}, nullptr, 0, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API clearPCClaimElement(int SessionId, const char* ElementName) {
  return Dispatch("clearPCClaimElement", SessionId, {ElementName}, nullptr, 0, nullptr, 0);
}

// As with the other getters, the returned element comes from the answer tables for this function
// name alone.
LODGE_EXPORT int LODGE_API getPCClaimElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return Dispatch("getPCClaimElement", SessionId, {ElementName}, Buffer, BufferSize, nullptr, 0);
}

// The voucher sequence number is passed as text and recorded as inputs[0].
LODGE_EXPORT int LODGE_API createPCVoucher(int SessionId, const char* VoucherSeqNum) {
  return Dispatch("createPCVoucher", SessionId, {VoucherSeqNum}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API createDBVoucher(int SessionId, const char* VoucherSeqNum) {
  return Dispatch("createDBVoucher", SessionId, {VoucherSeqNum}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelVoucher(int SessionId, const char* VoucherSeqNum) {
  return Dispatch("cancelVoucher", SessionId, {VoucherSeqNum}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setVoucherCondition(int SessionId, const char* VoucherSeqNum,
                                               const char* Condition) {
  return Dispatch("setVoucherCondition", SessionId, {VoucherSeqNum, Condition}, nullptr, 0, nullptr,
                  0);
}

// Three inputs: VoucherSeqNum, ElementName and ElementValue, in that order.
LODGE_EXPORT int LODGE_API setVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, const char* ElementValue) {
  return Dispatch("setVoucherElement", SessionId, {VoucherSeqNum, ElementName, ElementValue},
                  nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API clearVoucherElement(int SessionId, const char* VoucherSeqNum,
                                               const char* ElementName) {
  return Dispatch("clearVoucherElement", SessionId, {VoucherSeqNum, ElementName}, nullptr, 0,
                  nullptr, 0);
}

// VoucherSeqNum and ElementName are recorded; the output comes from this function's answers.
LODGE_EXPORT int LODGE_API getVoucherElement(int SessionId, const char* VoucherSeqNum,
                                             const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return Dispatch("getVoucherElement", SessionId, {VoucherSeqNum, ElementName}, Buffer, BufferSize,
                  nullptr, 0);
}

// VoucherSeqNum is inputs[0] and ServiceId is inputs[1].
LODGE_EXPORT int LODGE_API createService(int SessionId, const char* VoucherSeqNum,
                                         const char* ServiceId) {
  return Dispatch("createService", SessionId, {VoucherSeqNum, ServiceId}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelService(int SessionId, const char* ServiceId) {
  return Dispatch("cancelService", SessionId, {ServiceId}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setServiceCondition(int SessionId, const char* ServiceId,
                                               const char* Condition) {
  return Dispatch("setServiceCondition", SessionId, {ServiceId, Condition}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, const char* ElementValue) {
  return Dispatch("setServiceElement", SessionId, {ServiceId, ElementName, ElementValue}, nullptr,
                  0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API clearServiceElement(int SessionId, const char* ServiceId,
                                               const char* ElementName) {
  return Dispatch("clearServiceElement", SessionId, {ServiceId, ElementName}, nullptr, 0, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API getServiceElement(int SessionId, const char* ServiceId,
                                             const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return Dispatch("getServiceElement", SessionId, {ServiceId, ElementName}, Buffer, BufferSize,
                  nullptr, 0);
}

// ReportName is inputs[0] and SelectionCriteria is inputs[1].
LODGE_EXPORT int LODGE_API createReport(int SessionId, const char* ReportName,
                                        const char* SelectionCriteria) {
  return Dispatch("createReport", SessionId, {ReportName, SelectionCriteria}, nullptr, 0, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API getReportElement(int SessionId, const char* ElementName, char* Buffer,
                                            int BufferSize) {
  return Dispatch("getReportElement", SessionId, {ElementName}, Buffer, BufferSize, nullptr, 0);
}

// Only a code comes back. Queuing answers with codes 0, 0 and then a nonzero one makes the first
// two calls succeed and the third fail, after which the standing answer applies.
LODGE_EXPORT int LODGE_API getNextReportClaim(int SessionId) {
  return Dispatch("getNextReportClaim", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getNextReportService(int SessionId) {
  return Dispatch("getNextReportService", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API clearReport(int SessionId) {
  return Dispatch("clearReport", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API resetReport(int SessionId) {
  return Dispatch("resetReport", SessionId, {}, nullptr, 0, nullptr, 0);
}

// The answer's code itself is the result, so tests choose it with SetAnswer or QueueAnswer.
LODGE_EXPORT int LODGE_API isReportAvailable(int SessionId) {
  return Dispatch("isReportAvailable", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getNextReportRow(int SessionId) {
  return Dispatch("getNextReportRow", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getNextReport(int SessionId) {
  return Dispatch("getNextReport", SessionId, {}, nullptr, 0, nullptr, 0);
}

// Only a buffer is passed; the output is the text set for "unloadReport".
LODGE_EXPORT int LODGE_API unloadReport(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("unloadReport", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

LODGE_EXPORT int LODGE_API resetSession(int SessionId) {
  return Dispatch("resetSession", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setSessionElement(int SessionId, const char* ElementName,
                                             const char* ElementValue) {
  return Dispatch("setSessionElement", SessionId, {ElementName, ElementValue}, nullptr, 0, nullptr,
                  0);
}

LODGE_EXPORT int LODGE_API getSessionElement(int SessionId, const char* ElementName, char* Buffer,
                                             int BufferSize) {
  return Dispatch("getSessionElement", SessionId, {ElementName}, Buffer, BufferSize, nullptr, 0);
}

// PathType is inputs[0] and FilePath is inputs[1]; getPathName does not see this value.
LODGE_EXPORT int LODGE_API setPathName(int SessionId, const char* PathType, const char* FilePath) {
  return Dispatch("setPathName", SessionId, {PathType, FilePath}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getPathName(int SessionId, const char* PathType, char* Buffer,
                                       int BufferSize) {
  return Dispatch("getPathName", SessionId, {PathType}, Buffer, BufferSize, nullptr, 0);
}

LODGE_EXPORT int LODGE_API cancelBusinessObject(int SessionId, const char* Text) {
  return Dispatch("cancelBusinessObject", SessionId, {Text}, nullptr, 0, nullptr, 0);
}

// The path, element name and value are recorded as inputs[0] to inputs[2].
LODGE_EXPORT int LODGE_API setBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName,
                                                    const char* ElementValue) {
  return Dispatch("setBusinessObjectElement", SessionId,
                  {BusinessObjectPath, ElementName, ElementValue}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getBusinessObjectElement(int SessionId, const char* BusinessObjectPath,
                                                    const char* ElementName, char* Buffer,
                                                    int BufferSize) {
  return Dispatch("getBusinessObjectElement", SessionId, {BusinessObjectPath, ElementName}, Buffer,
                  BufferSize, nullptr, 0);
}

LODGE_EXPORT int LODGE_API resetBusinessObjectElement(int SessionId, const char* Text1,
                                                      const char* Text2) {
  return Dispatch("resetBusinessObjectElement", SessionId, {Text1, Text2}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API setBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2) {
  return Dispatch("setBusinessObjectCondition", SessionId, {Text1, Text2}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getBusinessObjectCondition(int SessionId, const char* Text1,
                                                      const char* Text2, char* Buffer,
                                                      int BufferSize) {
  return Dispatch("getBusinessObjectCondition", SessionId, {Text1, Text2}, Buffer, BufferSize,
                  nullptr, 0);
}

LODGE_EXPORT int LODGE_API includeContent(int SessionId) {
  return Dispatch("includeContent", SessionId, {}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API addContent(int SessionId, const char* Text) {
  return Dispatch("addContent", SessionId, {Text}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getContent(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("getContent", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

// TransmissionType is inputs[0] and Passphrase is inputs[1].
LODGE_EXPORT int LODGE_API sendContent(int SessionId, const char* TransmissionType,
                                       const char* Passphrase) {
  return Dispatch("sendContent", SessionId, {TransmissionType, Passphrase}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API acceptContent(int SessionId, const char* Passphrase) {
  return Dispatch("acceptContent", SessionId, {Passphrase}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API unloadContent(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("unloadContent", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

// The three texts are recorded in order; nothing is loaded.
LODGE_EXPORT int LODGE_API loadContent(int SessionId, const char* Text1, const char* Text2,
                                       const char* Text3) {
  return Dispatch("loadContent", SessionId, {Text1, Text2, Text3}, nullptr, 0, nullptr, 0);
}

LODGE_EXPORT int LODGE_API getUniqueId(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("getUniqueId", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

// Recorded and answered like the other buffer exports, under its own name.
LODGE_EXPORT int LODGE_API getNextUniqueId(int SessionId, char* Buffer, int BufferSize) {
  return Dispatch("getNextUniqueId", SessionId, {}, Buffer, BufferSize, nullptr, 0);
}

// errorCode is matched exactly against the keys from SetErrorText. A registered text beats queued
// and standing answers and leaves the queue untouched; otherwise the usual answer order applies.
LODGE_EXPORT int LODGE_API getErrorText(int SessionId, const char* errorCode, char* Buffer,
                                        int BufferSize) {
  return Dispatch("getErrorText", SessionId, {errorCode}, Buffer, BufferSize, nullptr, 0);
}

// The answer's code is returned directly as the result.
LODGE_EXPORT int LODGE_API isSignatureRequired(int SessionId) {
  return Dispatch("isSignatureRequired", SessionId, {}, nullptr, 0, nullptr, 0);
}

}  // extern "C"
