// MimeManager: turns the library's message objects into MIME text and back, on GMime 3.
//
// GMime does the parsing, the assembling, header encoding and folding, parameter quoting and
// boundary generation; this class decides what goes into an entity and what is taken out of
// one. Text is written with CRLF line ends (the canonical form S/MIME signs).
//
// Encode(message, include header fields):
//   - with header fields: "MIME-Version: 1.0", a new "Message-Id" when the message has any
//     attribute, then every attribute in list order as a header field (a value's line breaks
//     become blanks; a name that is not a valid field name fails with 2);
//   - more than one part: multipart/mixed, or multipart/signed with the protocol
//     "application/x-pkcs7-signature" when the sign mode is clear; one part (or none): the part
//     is written into the message itself;
//   - a part: "Content-Type" from its attribute (AddContentType), else text/plain for printable
//     text and application/octet-stream otherwise (unless the message's own "Content-Type"
//     attribute was given); "Content-Disposition" attachment with the "filename" attribute, or
//     inline; "7bit" for printable text typed text/plain, else "base64". A part with add-fields
//     clear is a ready MIME entity and is inserted as it is.
// Decode(bytes): the top-level header fields become the message's attributes (name, decoded
//   value); each leaf or nested body part becomes a part (see VorMimePart) with its header
//   fields, a "filename" attribute when the part names one, its data after base64 or
//   quoted-printable decoding, and its complete text as raw. A multipart or message/rfc822
//   body part keeps its whole text as data, to be decoded again. A message that is not a
//   multipart and has a body becomes one part carrying all top-level fields.
//
// Failures: VorException 21 ("Invalid MIME Message") for text without header fields; 38 for a
// "Content-Type" attribute without "/" (named "MimeManager::AddContentType"); MimeException
// (named "MimeManager::Encode" / "MimeManager::Decode") with a text saying what is wrong for
// the faults GMime reports while parsing (a multipart without boundary or without body parts,
// a truncated or malformed message, nesting too deep, ...), for base64 content that is cut or
// holds other characters, and for writing failures.
//
// The manager holds nothing but its lock; GMime is initialised once per process on first use.
// Any thread may call it. Each call works on its own GMime objects, and the calls run one at a
// time under the lock, because GMime's shared tables (charsets, identifiers) are guarded by
// GLib locks that the thread sanitizer cannot see.
#ifndef VOR_PROVIDER_MIME_MIME_MANAGER_H_
#define VOR_PROVIDER_MIME_MIME_MANAGER_H_

#include <cstddef>
#include <mutex>

#include "core/base.h"
#include "core/mime.h"
#include "core/secure_buffer.h"

class MimeManager {
 public:
  // The process's manager.
  static MimeManager& Instance();

  SecureBuffer Encode(const VorMimeMessage& message, bool include_header_fields);
  VorRef<VorMimeMessage> Decode(const unsigned char* data, size_t size);

 private:
  MimeManager();

  std::mutex lock_;
};

#endif  // VOR_PROVIDER_MIME_MIME_MANAGER_H_
