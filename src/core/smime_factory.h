// VorMimeFactory (type 25): the S/MIME encoder and decoder, made for one call around the
// process's MimeManager, with the store whose keys the call uses (none when the call was made
// on the session).
//
// Encoding (behind VorMimeFinish) builds the layers always in this order, each a new MIME
// entity wrapping the one before: the base entity (the message itself when it has no
// signers, recipients or compression; otherwise its parts without header fields), the
// signature (opaque: application/x-pkcs7-mime signed-data; clear: multipart/signed holding the
// base entity as it is and the detached signature), the compression (application/gzip), the
// envelope (application/x-pkcs7-mime enveloped-data). Signing and enveloping are the store's
// own operations (SignOpaque, SignClear, Envelope), so all cryptography goes through the
// session's engine. The message's attributes go on the outermost layer; without recipients
// also on the signature and compression layers. "To" and "From" are added from the
// recipients' and signers' "E-mail Address" attributes unless the message has them; the
// caller's attribute list is not changed by a finish.
//
// Decoding (behind VorMimeDecode) peels the layers: application/(x-)pkcs7-mime through the
// store's DecodeOpaque (a "Signed" decoding gives a VorSignature), application/gzip through
// GzipProvider, detached signatures through the store's DecodeClear against the part before
// (first its data, then, on a digest mismatch, its whole MIME text), and nested multiparts
// and message/rfc822 parts by decoding them again. The leaf parts, the signatures and every
// certificate met are collected into one message that carries the outermost header fields.
// Layers nest at most 32 deep (21 beyond).
//
// Failures: 26 without a store where one is needed; 14 for a detached signature with no part
// before it; 8 for a finish of something that is not a message; and what the MIME manager,
// the gzip provider and the store's operations raise. A failed finish leaves the message as
// it was.
#ifndef VOR_CORE_SMIME_FACTORY_H_
#define VOR_CORE_SMIME_FACTORY_H_

#include <cstdint>

#include "core/base.h"
#include "core/mime.h"
#include "core/secure_buffer.h"

class MimeManager;

class VorMimeFactory final : public VorBase {
 public:
  // `store` (a store or token; null for the session) is held for the factory's life.
  explicit VorMimeFactory(VorBase* store);

  // The entry points of the session, store and token operations.
  // A result holding a new message whose attributes are `attributes` (a list, or null).
  static VorRefResult Start(VorBase* attributes);
  // A result whose data is the S/MIME text of `message`.
  static VorRefResult Finish(VorBase* store, VorBase* message);
  // A result holding the message decoded from the bytes.
  static VorRefResult Decode(VorBase* store, const unsigned char* data, int32_t length);

  SecureBuffer MimeEncode(const VorMimeMessage& message);
  VorRef<VorMimeMessage> DecodeMessage(const unsigned char* data, size_t length);

 private:
  // Step 2 of decoding on the parsed entity `entity`, collecting into `into`.
  void DecodeLayers(const VorMimeMessage& entity, VorMimeMessage& into, int depth);
  void DecodeParts(const VorMimeMessage& entity, VorMimeMessage& into, int depth);
  // The result of a store operation; raises 26 (named `function`) without a store.
  VorBase& RequireStore(const char* function) const;

  VorRef<VorBase> store_;
  MimeManager& mime_;
};

#endif  // VOR_CORE_SMIME_FACTORY_H_
