// The token list of an engine: refresh against the loaded modules, token facts, log in and
// out, PIN changes and token initialisation.
//
// A token is matched between refreshes by its serial number and label. An entry keeps its own
// read-write session as long as the token stays present and the session answers; being logged
// in is the state of that session (and, by PKCS#11 rules, of every session of this process on
// the token).
#include <algorithm>
#include <cstring>

#include "VorPKCS11/src/p11.h"

namespace {

// The PKCS#11 token label field is 32 bytes, blank-padded and without a terminating NUL.
constexpr size_t kLabelSize = 32;

// On platforms where CK_ULONG is 64 bits, CK_UNAVAILABLE_INFORMATION becomes 0xFFFFFFFF here.
uint32_t Count(CK_ULONG value) { return static_cast<uint32_t>(value); }

// Major 2, minor 20 gives 2.2; minor 5 gives 2.05.
double Version(const CK_VERSION& version) { return version.major + version.minor / 100.0; }

// The handle is cleared, so a later P11T_openSession opens a new session.
void CloseEntry(TokenEntry& entry) {
  if (entry.session != CK_INVALID_HANDLE) entry.functions->C_CloseSession(entry.session);
  entry.session = CK_INVALID_HANDLE;
}

// A session the module no longer knows, for example after the token was pulled, fails
// C_GetSessionInfo.
bool SessionAnswers(const TokenEntry& entry) {
  if (entry.session == CK_INVALID_HANDLE) return false;
  CK_SESSION_INFO info{};
  return entry.functions->C_GetSessionInfo(entry.session, &info) == CKR_OK;
}

// Facts are reread for the old entry's slot. If the token there cannot be read, the entry never
// matches.
bool SameToken(const TokenEntry& entry, const TokenFacts& facts) {
  TokenFacts own;
  if (P11T_info(entry, &own) != CKR_OK) return false;
  return own.serial == facts.serial && own.label == facts.label;
}

CK_ULONG TextLength(const char* text) { return static_cast<CK_ULONG>(std::strlen(text)); }

CK_UTF8CHAR_PTR Text(const char* text) {
  return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text));
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

TokenList::~TokenList() {
  for (auto& entry : entries_) CloseEntry(*entry);
}

// A recorded handle is trusted without checking that it still answers. A handle is stored only
// when the open succeeds.
CK_RV P11T_openSession(TokenEntry& token) {
  if (token.session != CK_INVALID_HANDLE) return CKR_OK;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  const CK_RV rv = token.functions->C_OpenSession(token.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                  nullptr, nullptr, &session);
  if (rv == CKR_OK) token.session = session;
  return rv;
}

CK_RV P11T_refresh(TokenList& list) {
  auto& entries = list.entries();
  // Every entry starts as stale. Entries that match a present token with a live session are
  // cleared below, and whatever is still stale at the end is closed and removed.
  for (auto& entry : entries) entry->stale = true;
  for (CK_FUNCTION_LIST_PTR functions : P11M_functionLists()) {
    CK_ULONG count = 0;
    // This is the two-call form: first the count, then the IDs. The second call may report fewer
    // slots, hence the resize.
    CK_RV rv = functions->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK) return rv;
    std::vector<CK_SLOT_ID> slots(count);
    if (count > 0) {
      rv = functions->C_GetSlotList(CK_TRUE, slots.data(), &count);
      if (rv != CKR_OK) return rv;
      slots.resize(count);
    }
    for (CK_SLOT_ID slot : slots) {
      auto fresh = std::make_unique<TokenEntry>();
      fresh->functions = functions;
      fresh->slot = slot;
      TokenFacts facts;
      // A slot whose facts cannot be read is skipped. An old entry for it stays stale and goes in
      // the final sweep.
      if (P11T_info(*fresh, &facts) != CKR_OK) continue;
      bool keep_old = false;
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!SameToken(**it, facts)) continue;
        if (SessionAnswers(**it)) {
          (*it)->stale = false;
          keep_old = true;
        } else {
          CloseEntry(**it);
          // The loop breaks right after, so the erased iterator is never advanced. A token whose
          // old session died is thus replaced by a fresh entry at the end of the list.
          entries.erase(it);
        }
        break;
      }
      if (keep_old) continue;
      // A session that cannot be opened now is opened by the step that needs it.
      (void)P11T_openSession(*fresh);
      entries.push_back(std::move(fresh));
    }
  }
  for (auto it = entries.begin(); it != entries.end();) {
    // Only reached when every module listed its slots; an early return leaves the stale marks set
    // and removes nothing.
    if ((*it)->stale) {
      CloseEntry(**it);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  return CKR_OK;
}

CK_RV P11T_info(const TokenEntry& token, TokenFacts* facts) {
  if (token.functions == nullptr || facts == nullptr) return CKR_ARGUMENTS_BAD;
  CK_SLOT_INFO slot{};
  CK_RV rv = token.functions->C_GetSlotInfo(token.slot, &slot);
  if (rv != CKR_OK) return rv;
  CK_TOKEN_INFO info{};
  rv = token.functions->C_GetTokenInfo(token.slot, &info);
  if (rv != CKR_OK) return rv;
  facts->slot = token.slot;
  facts->label = P11_trimmed(info.label, sizeof info.label);
  facts->manufacturer = P11_trimmed(info.manufacturerID, sizeof info.manufacturerID);
  facts->model = P11_trimmed(info.model, sizeof info.model);
  facts->serial = P11_trimmed(info.serialNumber, sizeof info.serialNumber);
  facts->hardwareSlot = (slot.flags & CKF_HW_SLOT) != 0;
  facts->removable = (slot.flags & CKF_REMOVABLE_DEVICE) != 0;
  facts->writeProtected = (info.flags & CKF_WRITE_PROTECTED) != 0;
  facts->loginRequired = (info.flags & CKF_LOGIN_REQUIRED) != 0;
  facts->userPinInitialized = (info.flags & CKF_USER_PIN_INITIALIZED) != 0;
  facts->protectedAuthenticationPath = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  facts->maxSessions = Count(info.ulMaxSessionCount);
  facts->sessions = Count(info.ulSessionCount);
  facts->maxPinLength = Count(info.ulMaxPinLen);
  facts->minPinLength = Count(info.ulMinPinLen);
  facts->totalPublicMemory = Count(info.ulTotalPublicMemory);
  facts->freePublicMemory = Count(info.ulFreePublicMemory);
  facts->totalPrivateMemory = Count(info.ulTotalPrivateMemory);
  facts->freePrivateMemory = Count(info.ulFreePrivateMemory);
  facts->hardwareVersion = Version(info.hardwareVersion);
  facts->firmwareVersion = Version(info.firmwareVersion);
  return CKR_OK;
}

bool P11T_isLoggedIn(const TokenEntry& token) {
  if (token.session == CK_INVALID_HANDLE) return false;
  CK_SESSION_INFO info{};
  if (token.functions->C_GetSessionInfo(token.session, &info) != CKR_OK) return false;
  // A read-only user session (CKS_RO_USER_FUNCTIONS) would not count, but entry sessions are
  // always opened read-write.
  return info.state == CKS_RW_USER_FUNCTIONS;
}

CK_RV P11T_login(TokenEntry& token, const char* pin) {
  if (Empty(pin)) return CKR_ARGUMENTS_BAD;
  // When the session is already logged in, the PIN is not checked at all.
  if (P11T_isLoggedIn(token)) return CKR_OK;
  CK_RV rv = P11T_openSession(token);
  if (rv != CKR_OK) return rv;
  rv = token.functions->C_Login(token.session, CKU_USER, Text(pin), TextLength(pin));
  return rv == CKR_USER_ALREADY_LOGGED_IN ? CKR_OK : rv;
}

// The recorded handle is passed as it stands.
CK_RV P11T_logout(TokenEntry& token) { return token.functions->C_Logout(token.session); }

CK_RV P11T_changePIN(TokenEntry& token, const char* oldPin, const char* newPin) {
  if (Empty(oldPin) || Empty(newPin)) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = P11T_login(token, oldPin);
  if (rv != CKR_OK) return rv;
  // Login with the old PIN first puts the session in the user state, so C_SetPIN changes the
  // user's PIN.
  return token.functions->C_SetPIN(token.session, Text(oldPin), TextLength(oldPin), Text(newPin),
                                   TextLength(newPin));
}

CK_RV P11T_init(TokenEntry& token, const char* soPin, const char* userPin, const char* label) {
  if (Empty(soPin) || Empty(label)) return CKR_ARGUMENTS_BAD;
  CK_FUNCTION_LIST_PTR f = token.functions;
  // This closes every session on the slot, including those held by other entries or by key
  // operations in progress, not only this entry's.
  f->C_CloseAllSessions(token.slot);
  token.session = CK_INVALID_HANDLE;
  unsigned char padded[kLabelSize];
  std::memset(padded, ' ', sizeof padded);
  // "MyToken" becomes 7 bytes followed by 25 blanks. A 40-character label is cut to its first 32.
  std::memcpy(padded, label, std::min(std::strlen(label), kLabelSize));
  CK_RV rv = f->C_InitToken(token.slot, Text(soPin), TextLength(soPin), padded);
  if (rv == CKR_OK && !Empty(userPin)) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    rv = f->C_OpenSession(token.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                          &session);
    // The user PIN is set by the security officer, in a session that the closing
    // C_CloseAllSessions ends.
    if (rv == CKR_OK) rv = f->C_Login(session, CKU_SO, Text(soPin), TextLength(soPin));
    if (rv == CKR_OK) rv = f->C_InitPIN(session, Text(userPin), TextLength(userPin));
  }
  // The result of this close is ignored. rv holds the first failing step, or CKR_OK.
  f->C_CloseAllSessions(token.slot);
  return rv;
}
