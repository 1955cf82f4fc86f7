// A cryptoki module for failure tests: one slot whose token, return values and PIN state are
// steered by environment variables read on every call, so that a test can make the module
// fail to initialise, lose its token, lock the PIN or answer a search with an error.
//
//   FAKE_P11_INIT_RV      C_Initialize's return value (hex; default 0)
//   FAKE_P11_SLOTLIST_RV  C_GetSlotList's return value
//   FAKE_P11_PRESENT      "0": the token is pulled out
//   FAKE_P11_LOGIN_RV     C_Login's return value (default: 0 for PIN "1234", else 0xA0)
//   FAKE_P11_FIND_RV      C_FindObjectsInit's return value
//
// The token reports every count as unavailable (all bits set). It holds no objects.
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Reads the variable on every call, so a test can change the outcome between calls. If the
// variable is unset or empty, the fallback is used. Otherwise the value is parsed as hex: "A0"
// gives 0xA0, and text that is not a number parses to 0, which is CKR_OK.
CK_RV Steered(const char* name, CK_RV fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 16) : fallback;
}

// The token counts as removed only when the variable is exactly "0". An unset, empty or any other
// value means present.
bool Present() {
  const char* text = std::getenv("FAKE_P11_PRESENT");
  return text == nullptr || std::strcmp(text, "0") != 0;
}

// The only slot this module answers for. Any other id gets CKR_SLOT_ID_INVALID.
constexpr CK_SLOT_ID kSlot = 7;
// A new session handle for every insertion of the token, so that a session of an earlier
// insertion stops answering.
CK_SESSION_HANDLE next_session = 1;
// 0 means no session is open. Every OpenSession call shares this one handle until the token is
// removed.
CK_SESSION_HANDLE open_session = 0;
// Login state of the shared session. GetSessionInfo reports it.
bool logged_in = false;
// Presence seen by the previous Track call. It lets Track tell a fresh removal apart from a token
// that stays out.
bool was_present = true;

// On the change from present to absent, the session and the login are dropped. Because
// next_session only grows, the next OpenSession after reinsertion hands out a new handle, so an
// old handle fails Valid. GetSlotInfo does not call this function.
void Track() {
  const bool present = Present();
  if (!present && was_present) {
    open_session = 0;
    logged_in = false;
  }
  was_present = present;
}

// Fills the field with blanks and copies the text without a terminating NUL, as fixed-width info
// fields expect. The text must not be longer than size.
void Pad(unsigned char* field, size_t size, const char* text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text, std::strlen(text));
}

CK_RV Initialize(void*) { return Steered("FAKE_P11_INIT_RV", CKR_OK); }
CK_RV Finalize(void*) { return CKR_OK; }

// The tokenPresent argument is ignored. The list holds kSlot only while the token is present, so
// removing it empties the list. A null slots pointer asks for the count only. A buffer smaller
// than the count, for example *count 0 while present, gets CKR_BUFFER_TOO_SMALL.
CK_RV GetSlotList(unsigned char, CK_SLOT_ID* slots, unsigned long* count) {
  Track();
  const CK_RV rv = Steered("FAKE_P11_SLOTLIST_RV", CKR_OK);
  if (rv != CKR_OK) return rv;
  const unsigned long present = Present() ? 1 : 0;
  if (slots == nullptr) {
    *count = present;
    return CKR_OK;
  }
  if (*count < present) return CKR_BUFFER_TOO_SMALL;
  if (present == 1) slots[0] = kSlot;
  *count = present;
  return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
  if (slot != kSlot) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  Pad(info->slotDescription, sizeof info->slotDescription, "fake reader");
  Pad(info->manufacturerID, sizeof info->manufacturerID, "Fake Maker");
  // The token-present flag follows the environment on each call, without going through Track.
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (Present() ? CKF_TOKEN_PRESENT : 0);
  return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  Track();
  if (slot != kSlot) return CKR_SLOT_ID_INVALID;
  if (!Present()) return CKR_TOKEN_NOT_PRESENT;
  std::memset(info, 0, sizeof *info);
  Pad(info->label, sizeof info->label, "fake");
  Pad(info->manufacturerID, sizeof info->manufacturerID, "Fake Maker");
  Pad(info->model, sizeof info->model, "Fake Card");
  Pad(info->serialNumber, sizeof info->serialNumber, "FAKE0001");
  info->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  // Every count and memory field is set to the unavailable value, so a caller has to treat values
  // such as the minimum PIN length as unknown.
  for (unsigned long* count :
       {&info->ulMaxSessionCount, &info->ulSessionCount, &info->ulMaxRwSessionCount,
        &info->ulRwSessionCount, &info->ulMaxPinLen, &info->ulMinPinLen, &info->ulTotalPublicMemory,
        &info->ulFreePublicMemory, &info->ulTotalPrivateMemory, &info->ulFreePrivateMemory}) {
    *count = CK_UNAVAILABLE_INFORMATION;
  }
  info->hardwareVersion = {1, 2};
  info->firmwareVersion = {3, 40};
  return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID slot, unsigned long, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
  Track();
  if (slot != kSlot) return CKR_SLOT_ID_INVALID;
  if (!Present()) return CKR_TOKEN_NOT_PRESENT;
  // The counter advances only when no session is open, so repeated opens return the same handle.
  if (open_session == 0) open_session = next_session++;
  *session = open_session;
  return CKR_OK;
}

// Rejects handle 0, any handle from before a removal, and every handle while the token is out.
bool Valid(CK_SESSION_HANDLE session) {
  Track();
  return Present() && session != 0 && session == open_session;
}

// open_session is left as it is, so the next OpenSession returns the same handle again.
CK_RV CloseSession(CK_SESSION_HANDLE session) {
  return Valid(session) ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}
CK_RV CloseAllSessions(CK_SLOT_ID) { return CKR_OK; }

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info) {
  if (!Valid(session)) return CKR_SESSION_HANDLE_INVALID;
  std::memset(info, 0, sizeof *info);
  info->slotID = kSlot;
  // Only the login state changes the reported state. The read-write flags are always set.
  info->state = logged_in ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
  info->flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
  return CKR_OK;
}

// The user type is ignored. The PIN check gives the default answer, but FAKE_P11_LOGIN_RV
// overrides it even for the right PIN: "A4" makes "1234" report a locked PIN, and "0" logs in with
// any PIN.
CK_RV Login(CK_SESSION_HANDLE session, unsigned long, unsigned char* pin, unsigned long length) {
  if (!Valid(session)) return CKR_SESSION_HANDLE_INVALID;
  const CK_RV right = length == 4 && std::memcmp(pin, "1234", 4) == 0 ? CKR_OK : CKR_PIN_INCORRECT;
  const CK_RV rv = Steered("FAKE_P11_LOGIN_RV", right);
  if (rv == CKR_OK) logged_in = true;
  return rv;
}

CK_RV Logout(CK_SESSION_HANDLE session) {
  if (!Valid(session)) return CKR_SESSION_HANDLE_INVALID;
  logged_in = false;
  return CKR_OK;
}

// The template is ignored. A steered error lets a test make the search fail at its start.
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE*, unsigned long) {
  if (!Valid(session)) return CKR_SESSION_HANDLE_INVALID;
  return Steered("FAKE_P11_FIND_RV", CKR_OK);
}

// Always reports zero objects. The handle buffer is never written.
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE*, unsigned long, unsigned long* n) {
  if (!Valid(session)) return CKR_SESSION_HANDLE_INVALID;
  *n = 0;
  return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE) { return CKR_OK; }

// Everything else this token does not offer.
CK_RV InitToken(CK_SLOT_ID, unsigned char*, unsigned long, unsigned char*) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV InitPIN(CK_SESSION_HANDLE, unsigned char*, unsigned long) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV SetPIN(CK_SESSION_HANDLE, unsigned char*, unsigned long, unsigned char*, unsigned long) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE*, unsigned long, CK_OBJECT_HANDLE*) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
// Because the token holds no objects, calls on objects and keys answer as for an unknown handle.
CK_RV DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return CKR_OBJECT_HANDLE_INVALID; }
CK_RV GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE*, unsigned long) {
  return CKR_OBJECT_HANDLE_INVALID;
}
CK_RV OperationInit(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE) {
  return CKR_KEY_HANDLE_INVALID;
}
// Shared by both C_Sign and C_Decrypt, since neither can start on this token.
CK_RV Operation(CK_SESSION_HANDLE, unsigned char*, unsigned long, unsigned char*, unsigned long*) {
  return CKR_OPERATION_NOT_INITIALIZED;
}

// The list is zeroed first, so every entry not set below is a null function pointer.
CK_FUNCTION_LIST MakeList() {
  CK_FUNCTION_LIST list;
  std::memset(&list, 0, sizeof list);
  list.version = {2, 20};
  list.C_Initialize = Initialize;
  list.C_Finalize = Finalize;
  list.C_GetSlotList = GetSlotList;
  list.C_GetSlotInfo = GetSlotInfo;
  list.C_GetTokenInfo = GetTokenInfo;
  list.C_InitToken = InitToken;
  list.C_InitPIN = InitPIN;
  list.C_SetPIN = SetPIN;
  list.C_OpenSession = OpenSession;
  list.C_CloseSession = CloseSession;
  list.C_CloseAllSessions = CloseAllSessions;
  list.C_GetSessionInfo = GetSessionInfo;
  list.C_Login = Login;
  list.C_Logout = Logout;
  list.C_CreateObject = CreateObject;
  list.C_DestroyObject = DestroyObject;
  list.C_GetAttributeValue = GetAttributeValue;
  list.C_FindObjectsInit = FindObjectsInit;
  list.C_FindObjects = FindObjects;
  list.C_FindObjectsFinal = FindObjectsFinal;
  list.C_SignInit = OperationInit;
  list.C_Sign = Operation;
  list.C_DecryptInit = OperationInit;
  list.C_Decrypt = Operation;
  return list;
}

// Built once during static initialisation. Every C_GetFunctionList call hands out its address.
CK_FUNCTION_LIST function_list = MakeList();

}  // namespace

// Exported with default visibility so that a loader can find it by name. A null output pointer is
// refused.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &function_list;
  return CKR_OK;
}
