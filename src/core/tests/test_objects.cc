/*
 * FakeComponent's Connect maps a password prefix or keyword to a reported failure or to a thrown
 * exception of a given kind, so tests can drive each error path through the library. The other
 * helpers create fakes that hold one open reference. They also read names, values, message text
 * and result attributes through the interface's length-then-copy calls, and count live registry
 * objects.
 */
#include "test_objects.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/exception.h"
#include "core/handle_registry.h"
#include "core/result.h"

namespace {

// Parses the text after the prefix with base 0, so "vor:0x10" gives 16, "vor:010" gives 8, and
// non-numeric text gives 0.
int32_t CodeAfter(const char* password, const char* prefix) {
  return static_cast<int32_t>(std::strtol(password + std::strlen(prefix), nullptr, 0));
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Prefixes are tested in order. "gzip-text:" must come before "gzip:", because every password with
// the longer prefix also starts with the shorter one. A null password fails the VOR_CHECK before
// any comparison.
VorRefResult FakeComponent::Connect(const char* password) {
  const char* fn = "FakeComponent::Connect";
  VOR_CHECK(fn, password != nullptr, kVorArgumentNull);
  if (StartsWith(password, "vor:")) VOR_FAIL(fn, CodeAfter(password, "vor:"));
  // This case reports sqlite3_step as its location rather than this function.
  if (StartsWith(password, "db:"))
    throw DatabaseException(VOR_WHERE("sqlite3_step"), CodeAfter(password, "db:"),
                            "database disk image is malformed");
  if (StartsWith(password, "gzip-text:"))
    throw GzipException(VOR_WHERE(fn), CodeAfter(password, "gzip-text:"), "inflate failed");
  if (StartsWith(password, "gzip:"))
    throw GzipException(VOR_WHERE(fn), CodeAfter(password, "gzip:"));
  if (StartsWith(password, "openssl:"))
    throw OpenSSLException(VOR_WHERE(fn), CodeAfter(password, "openssl:"), "bad decrypt");
  if (std::strcmp(password, "mime") == 0)
    throw MimeException(VOR_WHERE(fn), "no boundary parameter");
  if (std::strcmp(password, "token") == 0)
    throw OpenSSLTokenException(VOR_WHERE(fn), "CKR_PIN_INCORRECT");
  if (std::strcmp(password, "bad_alloc") == 0) throw std::bad_alloc();
  if (std::strcmp(password, "std") == 0) throw std::runtime_error("not ours");
  return VorResult::Success();
}

VorHandle NewFake(int32_t type) {
  auto* fake = new FakeComponent(type);
  // AddOpen gives the new object the single open reference a caller would hold.
  fake->AddOpen();
  return fake->handle();
}

VorHandle NewFakeWithAttributes(const std::vector<std::pair<std::string, std::string>>& attrs,
                                int32_t type) {
  auto* fake = new FakeComponent(type);
  // All attributes are added before the open reference is taken.
  for (const auto& [name, value] : attrs)
    fake->attributes()->AddAttribute(name.c_str(), value.c_str());
  fake->AddOpen();
  return fake->handle();
}

namespace {

// Reads bytes with one of the copy-rule calls (length query, then copy).
std::string ReadBytes(VorHandle object, int (*read)(VorHandle, char*, int)) {
  // A null buffer with size zero asks only for the needed length. A negative answer gives "", and
  // zero gives an empty string as well.
  const int length = read(object, nullptr, 0);
  if (length < 0) return "";
  std::string bytes(static_cast<size_t>(length), '\0');
  read(object, bytes.data(), length);
  return bytes;
}

}  // namespace

std::string ValueOf(VorHandle object) { return ReadBytes(object, VorGetValue); }
std::string NameOf(VorHandle object) { return ReadBytes(object, VorGetName); }
std::string MessageOf(VorHandle result) { return ReadBytes(result, VorGetMessageText); }

std::string ResultAttribute(VorHandle result, const char* name) {
  ScopedHandle list(VorGetAttributes(result));
  if (!list) return "<none>";
  const int size = VorSize(list.get());
  for (int i = 0; i < size; ++i) {
    ScopedHandle attribute(VorGetAt(list.get(), i));
    if (NameOf(attribute.get()) == name) return ValueOf(attribute.get());
  }
  return "<none>";
}

size_t LiveObjects() { return VorHandleRegistry::LiveCount(); }
