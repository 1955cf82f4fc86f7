/*
 * Makes containers, which are components bound to a session that must be non-null. Their finder is
 * the shared NullStoreFinder instance. Passwords are checked only for length.
 */
#include "core/container.h"

#include <cstring>

#include "core/exception.h"
#include "provider/security/engine_request.h"

VorContainer::VorContainer(int32_t type, VorSession* session)
    : VorComponent(type), session_(session) {
  VOR_CHECK("VorContainer::VorContainer", session != nullptr, kVorArgumentNull);
}

VorContainer::~VorContainer() = default;

StoreFinder& VorContainer::Finder() { return NullStoreFinder::Instance(); }

void VorContainer::VerifyPassword(const char* password) {
  VOR_CHECK("VorContainer::VerifyPassword", password != nullptr, kVorArgumentNull);
  // strnlen stops at 256, so any longer password measures 256 and fails. Accepted lengths run from
  // 4 to 255: "abc" fails and "abcd" passes.
  const size_t length = strnlen(password, 256);
  VOR_CHECK("VerifyPassword", length >= 4 && length <= 255, kVorPasswordLength);
}
