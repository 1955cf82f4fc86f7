/*
 * Carries out one claims call by its function number: Run makes the matching Lodgeline library
 * call with the session id, the call's buffers from ParameterLists and the line's size field, then
 * hands the return code to Check. Check stores the code on the call and, when it is not zero,
 * writes the error text. Succeed replaces the text only on success, so a failed line keeps that
 * error text. Pass-phrase buffers are decrypted in place by PreparePassPhrase before the library
 * reads them. Session creation and content authorisation can be retried with random pauses when
 * the engine switches allow it.
 */
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "engine_internal.h"
#include "kolengine/phrase_keys.h"
#include "lodgeline/lodgeline.h"

namespace kol {
namespace {

// Number of tries at creating a session when retry_claims_calls is on; with it off there is one
// try.
constexpr int kSessionAttempts = 6;
// Number of tries at authoriseContent when retry_claims_calls is on; with it off there is one try.
constexpr int kAuthoriseContentAttempts = 11;
// sendContent codes that case 62 still answers as sent when lenient_send_content is on: this exact
// code, and every code from kSendContentQueuedFrom upwards.
constexpr int32_t kSendContentNotSentYet = 2004;
constexpr int32_t kSendContentQueuedFrom = 4000;

// Returns a uniform integer from 0 to bound - 1, so bound must be at least 1. Each thread seeds
// its own generator once from random_device, so threads share no generator state.
int RandomBelow(int bound) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

// Wraps a value in double quotes for the echoed OK texts; quotes inside the value are not escaped.
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Waits a random time below the bound, e.g. 100 gives 0 to 99 ms. When the script context has a
// retry_pause hook, the hook gets the value and no sleep happens here.
void ClaimsCaller::RetryPause(int below_milliseconds) {
  const int pause = RandomBelow(below_milliseconds);
  if (in_.context().retry_pause) {
    in_.context().retry_pause(pause);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
}

// Buffer k is 1-based, as in B and SetText. A text without the marker, such as a plain phrase, is
// left unchanged and counts as success.
bool ClaimsCaller::PreparePassPhrase(size_t k) {
  const std::string text = params_.Text(k);
  // compare over a shorter text checks only its own length, so a text shorter than the marker
  // never matches and passes through unchanged.
  if (text.compare(0, kEncryptedPhraseMarker.size(), kEncryptedPhraseMarker) != 0) return true;
  const TPhraseEncPresharedKeys* keys = TPhraseEncPresharedKeys::Instance();
  if (keys == nullptr) return true;  // no SETKEYS yet: passed on as written
  try {
    // Only the text after the marker is decrypted.
    std::string plain = keys->Decrypt(std::string_view(text).substr(kEncryptedPhraseMarker.size()));
    // The decrypted phrase overwrites the encrypted one in the same buffer, so the library call
    // that follows reads plain text; the local copy is then handed to WipeText.
    params_.SetText(k, plain);
    WipeText(plain);  // the buffer is wiped when the call's parameters go
    return true;
  } catch (const KeyError&) {
    call_.ResultText = "Error decrypting PassPhrase";
    call_.ResultCode = kEngineFailure;
    return false;
  }
}

// S is the session id at entry, F4 the line's size field, and N1 a reference into the parameter
// list. Calls that take &N1 can therefore write a count there, and later reads of N1 see it.
void ClaimsCaller::Run() {
  // S is read once here; case 4 writes a new id into in_.SessionId, and S does not follow that
  // change.
  const int32_t S = in_.SessionId;
  const int32_t F4 = call_.BufferSize;
  const EngineSwitches& switches = in_.context().switches;
  ParameterLists& p = params_;
  int32_t& N1 = p.N1();

  switch (call_.FunctionId) {
    case 0: {  // loadLodgeline (only when the engine calls it)
      // An already-loaded answer counts as success. Check is not called on that path, so
      // ResultCode is set to 0 by hand, which lets the line's expected-result test pass.
      const int32_t rc = loadLodgeline();
      if (rc == LODGE_RC_ALREADY_LOADED) {
        call_.ResultCode = 0;
        Succeed("OK Lodgeline loaded previously.");
      } else if (Check(rc)) {
        Succeed("OK Lodgeline loaded.");
      }
      return;
    }
    case 2:
      if (Check(lodgeCountJVMs(&N1))) Succeed(std::to_string(N1));
      return;
    case 3:
      // N1 takes the line's size field; Out(1, F4) grows buffer 1 to F4 + 1 bytes when it is
      // smaller, leaving room for a closing NUL.
      N1 = F4;
      if (Check(getVersionId(p.Out(1, F4), F4))) Succeed(p.Text(1));
      return;
    case 4: {
      if (!PreparePassPhrase(2)) return;
      // With retries on there are up to six calls and five pauses, each below 100 ms. The code and
      // text of the last failed call stay on the line.
      const int attempts = switches.retry_claims_calls ? kSessionAttempts : 1;
      for (int attempt = 1;; ++attempt) {
        // The library writes the new session id straight into in_.SessionId, which later lines
        // read as S.
        if (Check(createSessionLodgeline(&in_.SessionId, p.B(1), p.B(2)))) {
          Succeed(std::to_string(in_.SessionId));
          return;
        }
        if (attempt >= attempts) return;
        RetryPause(100);
      }
    }
    case 5:  // destroySessionLodgeline (only when the engine calls it)
      if (Check(destroySessionLodgeline(S, N1))) Succeed("OK");
      return;
    case 6:
      if (Check(setPathName(S, p.B(1), p.B(2)))) Succeed("OK");
      return;
    case 7:
      if (Check(createTransmission(S, p.B(1)))) Succeed("OK Transmission Created");
      return;
    case 8:
      if (Check(cancelTransmission(S))) Succeed("OK Transmission Cancelled");
      return;
    case 9:
      if (Check(sendTransmission(S))) Succeed("OK Transmission sent");
      return;
    case 10:
      if (Check(setTransmissionElement(S, p.B(1), p.B(2)))) {
        Succeed("OK Set Transmission Element " + p.Text(1) + " to " + Quote(p.Text(2)));
      }
      return;
    case 11:
      // Out(2, N1) grows buffer 2 to at least N1 + 1 bytes before the library writes into it.
      // Text(2) reads back up to the first NUL.
      if (Check(getTransmissionElement(S, p.B(1), p.Out(2, N1), N1))) Succeed(p.Text(2));
      return;
    case 12:
      if (Check(addPCClaim(S, p.B(1)))) Succeed("OK PC Claim Added.");
      return;
    case 13:
      if (Check(addDBClaim(S, p.B(1)))) Succeed("OK DB Claim Added.");
      return;
    case 14:
      if (Check(includeDBClaim(S))) Succeed("OK DB Claim included.");
      return;
    case 15:
      if (Check(createDBClaim(S))) Succeed("OK DB Claim created.");
      return;
    case 16:
      if (Check(cancelDBClaim(S))) Succeed("OK DB Claim cancelled.");
      return;
    case 17:
      if (Check(setDBClaimElement(S, p.B(1), p.B(2)))) {
        Succeed("OK DBClaim Element " + p.Text(1) + " set to " + Quote(p.Text(2)));
      }
      return;
    case 18:
      if (Check(getDBClaimElement(S, p.B(1), p.Out(2, N1), N1))) Succeed(p.Text(2));
      return;
    case 19:
      if (!PreparePassPhrase(1)) return;
      // The result text is the number that authoriseDBClaim left in N1.
      if (Check(authoriseDBClaim(S, p.B(1), &N1))) Succeed(std::to_string(N1));
      return;
    case 20:
      if (Check(getDBClaim(S, p.Out(1, N1), N1))) Succeed(p.Text(1));
      return;
    case 21:
      if (Check(createPCClaim(S, p.B(1)))) Succeed("OK PC Claim Created.");
      return;
    case 22:
      if (Check(cancelPCClaim(S))) Succeed("OK PC Claim cancelled.");
      return;
    case 23:
      if (!PreparePassPhrase(1)) return;
      if (Check(submitPCClaim(S, p.B(1)))) Succeed("OK PC Claim Submitted");
      return;
    case 24:
      if (!PreparePassPhrase(1)) return;
      if (Check(acceptPCClaim(S, p.B(1)))) Succeed("OK PC Claim Accepted");
      return;
    case 25:
      if (!PreparePassPhrase(1)) return;
      // authorisePCClaim may write into N1 as well, but the result text here is fixed.
      if (Check(authorisePCClaim(S, p.B(1), &N1))) Succeed("OK PC CLaim Authorised");
      return;
    case 26:
      if (Check(getPCClaim(S, p.Out(1, N1), N1))) Succeed(p.Text(1));
      return;
    case 27:
      if (Check(clearClaim(S))) Succeed("OK Claim cleared.");
      return;
    case 28:
      if (Check(setPCClaimCondition(S, p.B(1)))) {
        Succeed("OK PCClaim Condition set to " + Quote(p.Text(1)));
      }
      return;
    case 29:
      if (Check(setPCClaimElement(S, p.B(1), p.B(2)))) {
        Succeed("OK PCClaim element " + p.Text(1) + " set to " + Quote(p.Text(2)));
      }
      return;
    case 30:
      if (Check(clearPCClaimElement(S, p.B(1)))) {
        Succeed("OK PC Claim element " + p.Text(1) + " cleared.");
      }
      return;
    case 31:
      if (Check(getPCClaimElement(S, p.B(1), p.Out(2, N1), N1))) Succeed(p.Text(2));
      return;
    case 32:
      if (Check(createPCVoucher(S, p.B(1)))) Succeed("OK PC Voucher " + p.Text(1) + " Created.");
      return;
    case 33:
      if (Check(createDBVoucher(S, p.B(1)))) Succeed("OK DB Voucher " + p.Text(1) + " created.");
      return;
    case 34:
      if (Check(cancelVoucher(S, p.B(1)))) Succeed("OK Voucher " + p.Text(1) + " Cancelled.");
      return;
    case 35:
      if (Check(setVoucherCondition(S, p.B(1), p.B(2)))) {
        Succeed("OK Voucher condition set to " + Quote(p.Text(2)));
      }
      return;
    case 36:
      if (Check(setVoucherElement(S, p.B(1), p.B(2), p.B(3)))) {
        Succeed("OK Voucher Element " + p.Text(2) + " set to " + Quote(p.Text(3)));
      }
      return;
    case 37:
      if (Check(clearVoucherElement(S, p.B(1), p.B(2)))) Succeed("OK Voucher element cleared.");
      return;
    case 38:
      if (Check(getVoucherElement(S, p.B(1), p.B(2), p.Out(3, N1), N1))) Succeed(p.Text(3));
      return;
    case 39:
      if (Check(createService(S, p.B(1), p.B(2)))) Succeed("OK Service created.");
      return;
    case 40:
      if (Check(cancelService(S, p.B(1)))) Succeed("OK Serviced Cancelled.");
      return;
    case 41:
      if (Check(setServiceCondition(S, p.B(1), p.B(2)))) {
        Succeed("OK Service Condition set to " + Quote(p.Text(2)));
      }
      return;
    case 42:
      if (Check(setServiceElement(S, p.B(1), p.B(2), p.B(3)))) {
        Succeed("OK Service Element " + p.Text(2) + " set to " + Quote(p.Text(3)));
      }
      return;
    case 43:
      if (Check(clearServiceElement(S, p.B(1), p.B(2)))) {
        Succeed("OK Service Element " + p.Text(2) + " cleared.");
      }
      return;
    case 44:
      if (Check(getServiceElement(S, p.B(1), p.B(2), p.Out(3, N1), N1))) Succeed(p.Text(3));
      return;
    case 45:
      if (Check(createReport(S, p.B(1), p.B(2)))) Succeed("OK Report Created.");
      return;
    case 46: {
      const int32_t rc = getReportElement(S, p.B(1), p.Out(2, F4), F4);
      // An empty report element counts as success. ResultCode is set to 0 by hand and the text is
      // "--EMPTY--".
      if (rc == kEmptyReportElement) {
        call_.ResultCode = 0;
        Succeed("--EMPTY--");
      } else if (Check(rc)) {
        Succeed(p.Text(2));
      }
      return;
    }
    case 47: {
      const int32_t rc = getNextReportClaim(S);
      // ReportStatus keeps the raw code, failures included. REPEATREPORT loops back only while
      // this value is 0.
      in_.ReportStatus = rc;
      if (Check(rc)) Succeed("OK Next Claim ready.");
      return;
    }
    case 48: {
      const int32_t rc = getNextReportService(S);
      in_.ReportStatus = rc;
      if (Check(rc)) Succeed("OK Next Report ready.");
      return;
    }
    case 49: {
      const int32_t rc = clearReport(S);
      // -1 marks no report in progress, so a following REPEATREPORT does not loop, whether
      // clearing succeeded or not.
      in_.ReportStatus = -1;
      if (Check(rc)) Succeed("OK report Cleared.");
      return;
    }
    case 50: {
      const int32_t rc = resetReport(S);
      in_.ReportStatus = -1;
      if (Check(rc)) Succeed("OK Report reset.");
      return;
    }
    case 51: {
      // A fresh output buffer of exactly the line's size (one spare NUL so that the text read
      // back always ends, and at least one byte for a size of 0 or less).
      const size_t out_size = static_cast<size_t>(F4 > 0 ? F4 : 0) + 1;
      // The size is checked before any allocation: a size field of 2^31 - 1 would ask for 2 GiB
      // plus one byte. The line instead fails as out of memory, which CallFunction answers with
      // kEngineFailure.
      if (out_size > kMaxOutputBufferBytes) throw std::bad_alloc();
      std::vector<char> out(out_size, '\0');
      if (Check(createBusinessObject(S, p.B(1), p.B(2), p.B(3), out.data(), F4))) {
        // strnlen never reads past the buffer, so the result always stops at the spare NUL at the
        // latest.
        Succeed(std::string(out.data(), ::strnlen(out.data(), out.size())));
      }
      return;
    }
    case 52:
      if (Check(cancelBusinessObject(S, p.B(1)))) Succeed("OK Business object cancelled.");
      return;
    case 53:
      if (Check(setBusinessObjectElement(S, p.B(1), p.B(2), p.B(3)))) {
        Succeed("OK Business Element " + p.Text(1) + "." + p.Text(2) + " set to " +
                Quote(p.Text(3)));
      }
      return;
    case 54:
      if (Check(getBusinessObjectElement(S, p.B(1), p.B(2), p.Out(3, N1), N1))) {
        Succeed(p.Text(3));
      }
      return;
    case 55:
      if (Check(setBusinessObjectCondition(S, p.B(1), p.B(2)))) {
        Succeed("OK Business Object " + p.Text(1) + " set to " + Quote(p.Text(2)));
      }
      return;
    case 56: {
      char* condition = p.Out(2, N1);  // carries the condition name in and the answer out
      if (Check(getBusinessObjectCondition(S, p.B(1), condition, condition, N1))) {
        Succeed(p.Text(2));
      }
      return;
    }
    case 57:
      if (Check(resetBusinessObjectElement(S, p.B(1), p.B(2)))) {
        Succeed("OK Business Ojbect element " + p.Text(1) + " Reset.");
      }
      return;
    case 58: {
      // As in case 4, but with up to eleven calls and pauses below 1000 ms. N1 starts at the
      // line's size field.
      N1 = F4;
      if (!PreparePassPhrase(1)) return;
      const int attempts = switches.retry_claims_calls ? kAuthoriseContentAttempts : 1;
      for (int attempt = 1;; ++attempt) {
        // N1 is not reset to F4 inside the loop, so a retry passes N1 as the failed call left it.
        if (Check(authoriseContent(S, p.B(1), &N1))) {
          Succeed(std::to_string(N1));
          return;
        }
        if (attempt >= attempts) return;
        RetryPause(1000);
      }
    }
    case 59:
      if (Check(includeContent(S))) Succeed("OK Content included.");
      return;
    case 60:
      N1 = F4;
      if (Check(getContent(S, p.Out(1, F4), F4))) Succeed(p.Text(1));
      return;
    case 61:
      if (Check(addContent(S, p.B(1)))) Succeed("OK Content Added.");
      return;
    case 62: {
      PreparePassPhrase(2);  // sendContent is called even when decryption failed
      const int32_t rc = sendContent(S, p.B(1), p.B(2));
      // With lenient_send_content, a code such as 4123, or kSendContentNotSentYet, still gives "OK
      // Content Sent.". ResultCode stays the nonzero code that Check stored, so the line's
      // expected field must list that code for the run to go on.
      if (Check(rc)) {
        Succeed("OK Content Sent.");
      } else if (switches.lenient_send_content &&
                 (rc == kSendContentNotSentYet || rc >= kSendContentQueuedFrom)) {
        Succeed("OK Content Sent.");
      }
      return;
    }
    case 63:
      if (Check(acceptContent(S, p.B(1)))) Succeed("OK Content accepted.");
      return;
    case 64:
      if (Check(resetSession(S))) Succeed("OK Session Reset.");
      return;
    case 65:
      if (Check(setSessionElement(S, p.B(1), p.B(2)))) {
        Succeed("OK Session Element " + p.Text(1) + " set to " + Quote(p.Text(2)));
      }
      return;
    case 66:
      if (Check(isReportAvailable(S))) Succeed("OK Report available.");
      return;
    case 67: {
      const int32_t rc = getNextReportRow(S);
      in_.ReportStatus = rc;
      if (Check(rc)) Succeed("OK Next Report Row Ready.");
      return;
    }
    case 68:
      // This call and getVersionId, getContent and getUniqueId size their output by F4; most other
      // getters use N1.
      if (Check(getSessionElement(S, p.B(1), p.Out(2, F4), F4))) Succeed(p.Text(2));
      return;
    case 69:
      if (Check(getPathName(S, p.B(1), p.Out(2, N1), N1))) Succeed(p.Text(2));
      return;
    case 70:
      if (Check(
              createCryptoStore(p.B(1), p.B(2), p.B(3), p.B(4), p.B(5), p.B(6), p.B(7), p.B(8)))) {
        Succeed("OK CryptoStore created.");
      }
      return;
    case 71:
      if (Check(listBusinessObject(S, p.B(1), p.B(2), p.B(3), p.Out(4, N1), N1))) {
        Succeed(p.Text(4));
      }
      return;
    case 72: {
      const int32_t rc = getNextReport(S);
      in_.ReportStatus = rc;
      if (Check(rc)) Succeed("OK Next report ready.");
      return;
    }
    case 73:
      N1 = F4;
      if (Check(getUniqueId(S, p.Out(1, F4), F4))) Succeed(p.Text(1));
      return;
    case 74: {
      const int32_t rc = unloadReport(S, p.Out(1, N1), N1);
      // The report is marked ended even when unloadReport fails; the result text is the unloaded
      // text from buffer 1.
      in_.ReportStatus = -1;
      if (Check(rc)) Succeed(p.Text(1));
      return;
    }
    case 75:
      if (Check(unloadContent(S, p.Out(1, N1), N1))) Succeed(p.Text(1));
      return;
    case 76:
      if (Check(loadContent(S, p.B(1), p.B(2), p.B(3)))) Succeed("OK Content Loaded.");
      return;
    case 77: {
      const int32_t rc = isSignatureRequired(S);
      // On success the text is "0: Signature Required". On failure the "ERROR " prefix from
      // CheckResult is cut off, e.g. "ERROR 17:text" becomes "17:text", while ResultCode keeps the
      // code.
      if (Check(rc)) {
        Succeed("0: Signature Required");
      } else if (call_.ResultText.compare(0, 6, "ERROR ") == 0) {
        call_.ResultText.erase(0, 6);
      }
      return;
    }
    case 78:
      if (Check(getErrorText(S, p.B(1), p.Out(2, N1), N1))) Succeed(p.Text(2));
      return;
    case 79: {
      // This call does not go through Check. A null pointer is the only failure and is answered
      // with kEngineFailure and a fixed text; otherwise the library's text is copied into the
      // result.
      const char* version = getLodgelineCDLLVersion();
      if (version != nullptr) {
        call_.ResultCode = 0;
        Succeed(version);
      } else {
        call_.ResultCode = kEngineFailure;
        Succeed("ERROR 0no version text");
      }
      return;
    }
    default:
      return;  // an unknown number does nothing
  }
}

}  // namespace kol
