/*
 * Holds error texts and the exception classes thrown by the library. Message codes index a fixed
 * table of texts. Every exception records a function, a file, a line and a code, and the
 * subclasses differ in the code they carry and in how they produce message text. ThrowVorException
 * is the out-of-line throw used by the check macros.
 */
#include "core/exception.h"

#include <cstdio>
#include <utility>

namespace {

// Indexed directly by message code; for example, code 14 is "No Content supplied or in message",
// the text the decode exports rely on. Inserting an entry shifts every later code.
constexpr const char* kVorMessages[] = {
    "Function not implemented or not applicable",
    "Argument cannot be NULL",
    "Argument is not valid",
    "Header is not valid",
    "Password is Incorrect",
    "Password length must be > 4 and < 256",
    "Invalid Root Certificate",
    "Algorithm not Supported",
    "Wrong Object Type",
    "Inappropriate Certificate Usage",
    "P12 File contains no Certificates",
    "P12 File contains no Keys",
    "List contains no Certificates",
    "List can only contain Certificates",
    "No Content supplied or in message",
    "Broken Certificate Chain",
    "Unable to find Private Key",
    "Unable to find Token",
    "Token not logged in",
    "List is not Valid",
    "Token is not Available",
    "Invalid MIME Message",
    "CRL Failed Verification",
    "Result does not contain object",
    "End of Iteration",
    "Unable to find Certificate",
    "No STORE supplied but required",
    "STORE must be connected first",
    "Not Found",
    "No matching Private Key for Certificate",
    "STORE does not exist",
    "STORE or FILE exists",
    "No Certificate encountered that can be used for Signing within the list",
    "List can only contain a single signing certificate",
    "Unable to obtain the Signing Certificate",
    "Memory allocation failure",
    "No Default Store Available",
    "EGD Failed to Get Entropy - Is EGD Daemon Active ?",
    "Invalid MIME Type specified",
    "Root Certificate cannot be converted to a Token Certificate",
};

}  // namespace

const char* VorMessageText(int32_t code) {
  constexpr int32_t kCount = static_cast<int32_t>(sizeof(kVorMessages) / sizeof(kVorMessages[0]));
  // Negative codes, and codes at or past the table size, give "Unknown error" instead of reading
  // outside the table.
  if (code < 0 || code >= kCount) return "Unknown error";
  return kVorMessages[code];
}

ComException::ComException(const char* function, const char* file, int32_t line, int32_t code)
    : code_(code),
      function_(SecureBuffer::FromText(function)),
      file_(SecureBuffer::FromText(file)),
      line_(line) {}

// The copy clones the function and file buffers instead of sharing them with the original.
ComException::ComException(const ComException& other)
    : code_(other.code_),
      function_(other.function_.Clone()),
      file_(other.file_.Clone()),
      line_(other.line_) {}

ComException::~ComException() = default;

// ORs the facility from GetFacility into the raw code. The code goes through uint32_t first, so a
// negative code keeps its bit pattern.
int32_t ComException::MessageCode() const {
  return static_cast<int32_t>(static_cast<uint32_t>(code_) | GetFacility());
}

VorException::VorException(const char* function, const char* file, int32_t line, int32_t code)
    : ComException(function, file, line, code) {}

std::string VorException::GetMessageText() const { return VorMessageText(code()); }

// MIME and OpenSSL token exceptions always carry code -1. Their meaning is in the stored text.
MimeException::MimeException(const char* function, const char* file, int32_t line, std::string text)
    : ComException(function, file, line, -1), text_(std::move(text)) {}

GzipException::GzipException(const char* function, const char* file, int32_t line, int32_t code,
                             std::string text)
    : ComException(function, file, line, code), text_(std::move(text)) {}

std::string GzipException::GetMessageText() const {
  // Stored text wins. Without it, the code is formatted: code -3 gives "Zip Error: -3". The
  // 48-byte buffer fits the prefix plus any 32-bit number.
  if (!text_.empty()) return text_;
  char text[48];
  std::snprintf(text, sizeof text, "Zip Error: %d", code());
  return text;
}

OpenSSLTokenException::OpenSSLTokenException(const char* function, const char* file, int32_t line,
                                             std::string text)
    : ComException(function, file, line, -1), text_(std::move(text)) {}

DatabaseException::DatabaseException(const char* function, const char* file, int32_t line,
                                     int32_t code, std::string text)
    : ComException(function, file, line, code), text_(std::move(text)) {}

OpenSSLException::OpenSSLException(const char* function, const char* file, int32_t line,
                                   int32_t code, std::string text)
    : ComException(function, file, line, code), text_(std::move(text)) {}

void ThrowVorException(const char* function, const char* file, int32_t line, int32_t code) {
  throw VorException(function, file, line, code);
}
