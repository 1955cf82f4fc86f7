// The failure family of the PKI library.
//
// Every failure inside the library is a C++ exception of a class derived from ComException,
// thrown by value and caught by const reference. Each carries a code within its facility, the
// class-qualified name of the operation that failed (for example "VorList::GetAttributeByName"),
// the source file and the line of the failing check. The frame of every exported call catches
// them and turns them into a failed VorResult (result.h); none crosses the C or JNI interface.
//
// The reported message code of a failure is code | facility (so the classes whose code is -1
// always report -1).
//
// Raising a failure:
//   VOR_CHECK("VorStore::Connect", password != nullptr, kVorArgumentNull);
//   VOR_FAIL("VorIterator::Next", kVorEndOfIteration);
//   throw DatabaseException(VOR_WHERE("sqlite3_open_v2"), 14, "Unable to open database file");
#ifndef VOR_CORE_EXCEPTION_H_
#define VOR_CORE_EXCEPTION_H_

#include <cstdint>
#include <string>

#include "core/secure_buffer.h"

// The file name recorded by the checks: the bare source file name where the compiler offers
// it (no build-machine folders in results), else the full path.
#if defined(__FILE_NAME__)
#define VOR_SOURCE_FILE __FILE_NAME__
#else
#define VOR_SOURCE_FILE __FILE__
#endif

// The three location arguments (function name, file, line) of every exception constructor.
#define VOR_WHERE(function) (function), VOR_SOURCE_FILE, __LINE__

// Throws VorException(code) with the location when `condition` is false.
#define VOR_CHECK(function, condition, code)                            \
  do {                                                                  \
    if (!(condition)) ::ThrowVorException(VOR_WHERE(function), (code)); \
  } while (0)

// Throws VorException(code) with the location, unconditionally.
#define VOR_FAIL(function, code) ::ThrowVorException(VOR_WHERE(function), (code))

class ComException {
 public:
  virtual ~ComException();

  // Raw code within the facility.
  int32_t code() const { return code_; }
  const SecureBuffer& function_name() const { return function_; }
  const SecureBuffer& file() const { return file_; }
  int32_t line() const { return line_; }

  // Text of the failure.
  virtual std::string GetMessageText() const = 0;
  // The facility bit of the class.
  virtual uint32_t GetFacility() const = 0;
  // code | facility as a signed 32-bit number, as reported in the "Message Code" attribute.
  int32_t MessageCode() const;

 protected:
  ComException(const char* function, const char* file, int32_t line, int32_t code);
  ComException(const ComException& other);
  ComException& operator=(const ComException&) = delete;

 private:
  int32_t code_;
  SecureBuffer function_;
  SecureBuffer file_;
  int32_t line_;
};

// Codes of VorException: indexes into its message table.
enum VorErrorCode : int32_t {
  kVorNotImplemented = 0,          // "Function not implemented or not applicable"
  kVorArgumentNull = 1,            // "Argument cannot be NULL"
  kVorArgumentInvalid = 2,         // "Argument is not valid"
  kVorHeaderInvalid = 3,           // "Header is not valid"
  kVorPasswordIncorrect = 4,       // "Password is Incorrect"
  kVorPasswordLength = 5,          // "Password length must be > 4 and < 256"
  kVorInvalidRootCertificate = 6,  // "Invalid Root Certificate"
  kVorAlgorithmNotSupported = 7,   // "Algorithm not Supported"
  kVorWrongObjectType = 8,         // "Wrong Object Type"
  kVorInappropriateUsage = 9,      // "Inappropriate Certificate Usage"
  kVorP12NoCertificates = 10,      // "P12 File contains no Certificates"
  kVorP12NoKeys = 11,              // "P12 File contains no Keys"
  kVorListNoCertificates = 12,     // "List contains no Certificates"
  kVorListOnlyCertificates = 13,   // "List can only contain Certificates"
  kVorNoContent = 14,              // "No Content supplied or in message"
  kVorBrokenChain = 15,            // "Broken Certificate Chain"
  kVorNoPrivateKey = 16,           // "Unable to find Private Key"
  kVorNoToken = 17,                // "Unable to find Token"
  kVorTokenNotLoggedIn = 18,       // "Token not logged in"
  kVorListInvalid = 19,            // "List is not Valid"
  kVorTokenNotAvailable = 20,      // "Token is not Available"
  kVorInvalidMime = 21,            // "Invalid MIME Message"
  kVorCrlFailedVerification = 22,  // "CRL Failed Verification"
  kVorNoObjectInResult = 23,       // "Result does not contain object"
  kVorEndOfIteration = 24,         // "End of Iteration"
  kVorNoCertificate = 25,          // "Unable to find Certificate"
  kVorNoStore = 26,                // "No STORE supplied but required"
  kVorStoreNotConnected = 27,      // "STORE must be connected first"
  kVorNotFound = 28,               // "Not Found"
  kVorNoMatchingKey = 29,          // "No matching Private Key for Certificate"
  kVorStoreMissing = 30,           // "STORE does not exist"
  kVorStoreExists = 31,            // "STORE or FILE exists"
  kVorNoSigningCertificate = 32,   // "No Certificate encountered that can be used for ..."
  kVorSingleSigner = 33,           // "List can only contain a single signing certificate"
  kVorNoSignerCertificate = 34,    // "Unable to obtain the Signing Certificate"
  kVorOutOfMemory = 35,            // "Memory allocation failure"
  kVorNoDefaultStore = 36,         // "No Default Store Available"
  kVorNoEntropy = 37,              // "EGD Failed to Get Entropy - Is EGD Daemon Active ?"
  kVorInvalidMimeType = 38,        // "Invalid MIME Type specified"
  kVorRootToToken = 39,            // "Root Certificate cannot be converted to a Token ..."
};

// Text of a VorException code; codes outside the table give "Unknown error".
const char* VorMessageText(int32_t code);

class VorException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x04000000;
  VorException(const char* function, const char* file, int32_t line, int32_t code);
  std::string GetMessageText() const override;
  uint32_t GetFacility() const override { return kFacility; }
};

// A failure of the MIME library; `text` is that library's error text. Code -1.
class MimeException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x08000000;
  MimeException(const char* function, const char* file, int32_t line, std::string text);
  std::string GetMessageText() const override { return text_; }
  uint32_t GetFacility() const override { return kFacility; }

 private:
  std::string text_;
};

// A failure of the compression library; `code` is its return code. With an empty `text` the
// message is "Zip Error: <code>".
class GzipException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x10000000;
  GzipException(const char* function, const char* file, int32_t line, int32_t code,
                std::string text = {});
  std::string GetMessageText() const override;
  uint32_t GetFacility() const override { return kFacility; }

 private:
  std::string text_;
};

// A failure of a PKCS#11 call; `text` is the text of its return value. Code -1.
class OpenSSLTokenException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x20000000;
  OpenSSLTokenException(const char* function, const char* file, int32_t line, std::string text);
  std::string GetMessageText() const override { return text_; }
  uint32_t GetFacility() const override { return kFacility; }

 private:
  std::string text_;
};

// A failure of the store file layer; `code` is the database return code and `text` its text.
// The function name is the database call that failed.
class DatabaseException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x40000000;
  DatabaseException(const char* function, const char* file, int32_t line, int32_t code,
                    std::string text);
  std::string GetMessageText() const override { return text_; }
  uint32_t GetFacility() const override { return kFacility; }

 private:
  std::string text_;
};

// A failure of the crypto library; `code` is its first queued error code (kept bit for bit in
// 32 bits) and `text` the library's text for it.
class OpenSSLException : public ComException {
 public:
  static constexpr uint32_t kFacility = 0x80000000;
  OpenSSLException(const char* function, const char* file, int32_t line, int32_t code,
                   std::string text);
  std::string GetMessageText() const override { return text_; }
  uint32_t GetFacility() const override { return kFacility; }

 private:
  std::string text_;
};

// Throws VorException(code) with the given location. The target of VOR_CHECK and VOR_FAIL.
[[noreturn]] void ThrowVorException(const char* function, const char* file, int32_t line,
                                    int32_t code);

#endif  // VOR_CORE_EXCEPTION_H_
