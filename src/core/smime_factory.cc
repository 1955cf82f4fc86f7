/*
 * Builds and takes apart S/MIME messages on top of the MIME manager, leaving the cryptography to a
 * store object. Encoding turns the parts into MIME, then adds up to three layers in a fixed order,
 * signing, gzip compression and enveloping, each wrapped as a one-part MIME entity. Decoding peels
 * layers recursively by media type: S/MIME through the store, gzip by decompressing, anything else
 * part by part. It gathers plain parts, signatures and certificates into one message. Session
 * entry points give no store, so they handle only messages with no signing, enveloping or S/MIME
 * layer.
 */
#include "core/smime_factory.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <string>
#include <string_view>

#include "core/container.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/result.h"
#include "core/session.h"
#include "provider/mime/mime_manager.h"
#include "provider/zip/gzip_provider.h"

namespace {

constexpr char kEncodeName[] = "VorMimeFactory::MimeEncode";
constexpr char kDecodeName[] = "VorMimeFactory::DecodeMessage";
constexpr char kPartsName[] = "VorMimeFactory::DecodeParts";
// Bounds the nesting DecodeLayers accepts: depths 0 to 31 pass, and a layer at depth 32 fails with
// kVorInvalidMime.
constexpr int kMaxDepth = 32;

constexpr char kOpaqueType[] =
    "application/x-pkcs7-mime; smime-type=\"signed-data\"; name=\"smime.p7m\"";
constexpr char kSignatureType[] = "application/x-pkcs7-signature";
constexpr char kCompressedType[] = "application/gzip; name=\"compressed.gz\"";
constexpr char kEnvelopedType[] =
    "application/x-pkcs7-mime; smime-type=\"enveloped-data\"; name=\"smime.p7m\"";

// The crypto library's code for a digest mismatch in signature verification, as the older
// library numbered it.
constexpr uint32_t kLegacyDigestMismatch = 0x21071065;

// ASCII-only lowering with no locale: other bytes stay as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive "contains": media types and their names are case-insensitive.
// The media type of a Content-Type value: the text before its parameters. Layers and parts are
// told by it alone, so that a parameter (a file name such as "backup.gzip") never decides them.
std::string_view MediaType(std::string_view content_type) {
  // Without a ';', find gives npos and the whole value is kept; "multipart/signed; protocol=x"
  // gives "multipart/signed". Spaces are not trimmed.
  return content_type.substr(0, content_type.find(';'));
}

// A plain search from each start position; an empty word always matches, and "Application/X-GZIP"
// contains "gzip".
bool Contains(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size() && Lower(text[i + j]) == Lower(word[j])) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

// The value of the attribute `name` (header names compare without regard to case), or "".
std::string_view AttributeValue(const VorList* attributes, const char* name) {
  // A list of any other element type counts as having no attributes. The view points into the
  // attribute's value, so it is valid only while that attribute lives.
  if (attributes == nullptr || attributes->element_type() != kVorTypeAttribute) return {};
  const VorAttribute* attribute = attributes->GetAttributeByName(name, true);
  return attribute != nullptr ? std::string_view(attribute->value().c_str()) : std::string_view();
}

bool HasAttribute(const VorList* attributes, const char* name) {
  return attributes != nullptr && attributes->element_type() == kVorTypeAttribute &&
         attributes->GetAttributeByName(name, true) != nullptr;
}

// The "E-mail Address" values of the certificates, in order, joined by ",".
std::string Addresses(const VorList& certificates) {
  // Certificates that are not components, and elements that are not attributes, are skipped; a
  // certificate with two addresses adds both, so values A and B give "A,B".
  std::string joined;
  for (const VorRef<VorBase>& certificate : certificates) {
    const auto* component = dynamic_cast<const VorComponent*>(certificate.get());
    if (component == nullptr) continue;
    for (const VorRef<VorBase>& element : *component->attributes()) {
      if (element->type() != kVorTypeAttribute) continue;
      const auto* attribute = static_cast<const VorAttribute*>(element.get());
      if (!attribute->name().TextEquals("E-mail Address")) continue;
      if (!joined.empty()) joined += ',';
      joined += attribute->value().c_str();
    }
  }
  return joined;
}

// A new list holding the same attributes as `attributes`.
VorRef<VorList> CopyOf(const VorList* attributes) {
  // The argument must not be null. Attributes added to the copy later leave the original list
  // unchanged.
  VorRef<VorList> copy = MakeVor<VorList>(kVorTypeAttribute);
  for (const VorRef<VorBase>& element : *attributes) copy->Append(element.get());
  return copy;
}

VorRef<VorMimePart> PartWith(const SecureBuffer& data, const char* filename,
                             const char* content_type) {
  VorRef<VorList> attributes = MakeVor<VorList>(kVorTypeAttribute);
  if (content_type != nullptr) attributes->AddAttribute("Content-Type", content_type);
  attributes->AddAttribute("filename", filename);
  // The part gets its own clone of the data; the Content-Type field is set only when given.
  return MakeVor<VorMimePart>(std::move(attributes), data.Clone());
}

// A one-part wrapper: `attributes` (or none), the layer's "Content-Type", and the binary part.
SecureBuffer Wrap(MimeManager& mime, const VorList* attributes, const char* content_type,
                  const SecureBuffer& data, const char* filename) {
  // Copying keeps the caller's list unchanged when this layer's Content-Type is added.
  VorRef<VorList> fields = attributes != nullptr ? CopyOf(attributes)
                                                 : MakeVor<VorList>(kVorTypeAttribute);
  fields->AddAttribute("Content-Type", content_type);
  VorRef<VorMimeMessage> wrapper = MakeVor<VorMimeMessage>(fields.get());
  wrapper->AddPart(PartWith(data, filename, nullptr).get());
  return mime.Encode(*wrapper, true);
}

int32_t CheckedLength(const SecureBuffer& data, const char* function) {
  // Store calls take int32_t lengths, so larger data fails here instead of being cut short.
  VOR_CHECK(function, data.size() <= static_cast<size_t>(INT32_MAX), kVorArgumentInvalid);
  return static_cast<int32_t>(data.size());
}

// True for the crypto library's failure of a signature whose content does not match.
bool IsDigestMismatch(const ComException& failure) {
  // Only failures from the OpenSSL facility qualify; a system error or a code from another library
  // does not, even when its reason number matches.
  if (failure.GetFacility() != OpenSSLException::kFacility) return false;
  const auto code = static_cast<uint32_t>(failure.code());
  if (code == kLegacyDigestMismatch) return true;
  if (ERR_SYSTEM_ERROR(code) || ERR_GET_LIB(code) != ERR_LIB_PKCS7) return false;
  return ERR_GET_REASON(code) == PKCS7_R_DIGEST_FAILURE ||
         ERR_GET_REASON(code) == PKCS7_R_SIGNATURE_FAILURE;
}

// Adds every element of `from` (may be null) to `to`.
void Join(VorList* to, const VorList* from) {
  if (from == nullptr) return;
  for (const VorRef<VorBase>& element : *from) to->Append(element.get());
}

VorRef<VorList> ListOr(const VorList* list, int32_t type) {
  // A null list becomes an empty list of the given type, so every signature gets three lists.
  return list != nullptr ? list->Copy() : MakeVor<VorList>(type);
}

}  // namespace

VorMimeFactory::VorMimeFactory(VorBase* store)
    : VorBase(kVorTypeMimeFactory), store_(store), mime_(MimeManager::Instance()) {}

VorBase& VorMimeFactory::RequireStore(const char* function) const {
  // A factory with no store can still encode and decode messages that need no store operation.
  VOR_CHECK(function, store_, kVorNoStore);
  return *store_;
}

// ---- Encoding ----

SecureBuffer VorMimeFactory::MimeEncode(const VorMimeMessage& message) {
  const bool recipients = !message.recipients()->empty();
  const bool signers = !message.signers()->empty();
  // Checked before any encoding: a store is needed only to sign or envelope, so compression alone
  // works without one.
  VOR_CHECK(kEncodeName, store_ || (!recipients && !signers), kVorNoStore);

  // The header fields of the layers: the message's own, with "To" and "From" added.
  VorRef<VorList> fields = CopyOf(message.attributes());
  // Existing To and From fields are kept; when no certificate has an address, the added value is
  // empty.
  if (recipients && !HasAttribute(fields.get(), "To")) {
    fields->AddAttribute("To", Addresses(*message.recipients()).c_str());
  }
  if (signers && !HasAttribute(fields.get(), "From")) {
    fields->AddAttribute("From", Addresses(*message.signers()).c_str());
  }

  // With no layer at all, the message's fields, parts and sign mode go into a single MIME
  // encoding.
  if (!signers && !recipients && !message.compress()) {
    VorRef<VorMimeMessage> plain = MakeVor<VorMimeMessage>(fields.get());
    for (const VorRef<VorBase>& part : *message.parts()) plain->parts()->Append(part.get());
    plain->set_sign_mode(message.sign_mode());
    return mime_.Encode(*plain, true);
  }

  // The sign mode matters only when there are signers; compression and enveloping ignore it.
  const bool clear = signers && message.sign_mode() == VorMimeMessage::kSignClear;
  VorRef<VorMimeMessage> base = MakeVor<VorMimeMessage>();
  for (const VorRef<VorBase>& part : *message.parts()) base->parts()->Append(part.get());
  // The inner content carries no header fields; those go on the layers built around it.
  SecureBuffer current = mime_.Encode(*base, !clear);

  if (signers) {
    VorBase& store = RequireStore(kEncodeName);
    // With recipients, the header fields are kept for the enveloped layer alone; otherwise the
    // signature layer carries them.
    const VorList* layer_fields = recipients ? nullptr : fields.get();
    if (!clear) {
      VorRefResult signature = store.SignOpaque(message.signers(), current.data(),
                                                CheckedLength(current, kEncodeName));
      // Opaque signing: the signed result holds the content itself and becomes the single part of
      // the wrapper.
      current = Wrap(mime_, layer_fields, kOpaqueType, signature->data(), "smime.p7m");
    } else {
      VorRefResult signature = store.SignClear(message.signers(), current.data(),
                                               CheckedLength(current, kEncodeName));
      VorRef<VorMimeMessage> wrapper = MakeVor<VorMimeMessage>(
          layer_fields != nullptr ? CopyOf(layer_fields).get() : nullptr);
      VorRef<VorMimePart> content =
          MakeVor<VorMimePart>(MakeVor<VorList>(kVorTypeAttribute), std::move(current));
      content->set_add_fields(message.parts()->empty());
      wrapper->AddPart(content.get());
      // The signature part must follow the content part: DecodeParts checks each signature against
      // the part just before it.
      wrapper->AddPart(PartWith(signature->data(), "smime.p7s", kSignatureType).get());
      wrapper->set_sign_mode(VorMimeMessage::kSignClear);
      current = mime_.Encode(*wrapper, true);
    }
  }

  // Compression follows signing, so the signature covers the uncompressed content; the gzip layer
  // gets the header fields only when no envelope follows.
  if (message.compress()) {
    SecureBuffer member;
    GzipProvider::Compress(current, member);
    current = Wrap(mime_, recipients ? nullptr : fields.get(), kCompressedType, member,
                   "compressed.gz");
  }

  // Enveloping is the last step, so the encryption covers any signed and compressed layers, and
  // the header fields go on this outermost wrapper.
  if (recipients) {
    VorRefResult envelope = RequireStore(kEncodeName)
                                .Envelope(message.recipients(), current.data(),
                                          CheckedLength(current, kEncodeName));
    current = Wrap(mime_, fields.get(), kEnvelopedType, envelope->data(), "smime.p7m");
  }
  return current;
}

// ---- Decoding ----

VorRef<VorMimeMessage> VorMimeFactory::DecodeMessage(const unsigned char* data, size_t length) {
  VorRef<VorMimeMessage> outer = mime_.Decode(data, length);
  // The outer entity's header fields become the decoded message's fields; deeper layers only add
  // parts, signatures and certificates.
  VorRef<VorMimeMessage> decoded = MakeVor<VorMimeMessage>(outer->attributes());
  DecodeLayers(*outer, *decoded, 0);
  return decoded;
}

void VorMimeFactory::DecodeLayers(const VorMimeMessage& entity, VorMimeMessage& into, int depth) {
  VOR_CHECK(kDecodeName, depth < kMaxDepth, kVorInvalidMime);
  if (entity.parts()->empty()) return;
  // Only the first part of an S/MIME or gzip layer is used, and every part is taken to be a
  // VorMimePart.
  const auto* first = static_cast<const VorMimePart*>(entity.parts()->at(0));
  const std::string_view type = MediaType(AttributeValue(entity.attributes(), "Content-Type"));

  // Both the x- and the unprefixed media type names count.
  if (Contains(type, "application/x-pkcs7-mime") || Contains(type, "application/pkcs7-mime")) {
    VorBase& store = RequireStore(kDecodeName);
    VorRefResult decoded = store.DecodeOpaque(first->data().data(),
                                              CheckedLength(first->data(), kDecodeName));
    const VorList* facts = decoded->list(kVorTypeAttribute);
    // Only a layer the store reports as signed adds a signature, with no covered parts; every such
    // layer still adds its certificates.
    if (AttributeValue(facts, "Encoding") == "Signed") {
      into.signatures()->Append(
          MakeVor<VorSignature>(first->data().Clone(), ListOr(facts, kVorTypeAttribute),
                                ListOr(decoded->list(kVorTypeCertificate), kVorTypeCertificate),
                                ListOr(decoded->list(kVorTypeResult), kVorTypeResult), nullptr)
              .get());
    }
    Join(into.certificates(), decoded->list(kVorTypeCertificate));
    // The decoded content is parsed as MIME again and its layers decoded one level deeper.
    VorRef<VorMimeMessage> inner = mime_.Decode(decoded->data().data(), decoded->data().size());
    DecodeLayers(*inner, into, depth + 1);
    return;
  }
  if (Contains(type, "gzip")) {
    SecureBuffer content;
    GzipProvider::Decompress(first->data(), content);
    VorRef<VorMimeMessage> inner = mime_.Decode(content.data(), content.size());
    DecodeLayers(*inner, into, depth + 1);
    return;
  }
  // Any other media type, an empty one included, is walked part by part at the same depth.
  DecodeParts(entity, into, depth);
}

void VorMimeFactory::DecodeParts(const VorMimeMessage& entity, VorMimeMessage& into, int depth) {
  // The part just before the current one; a detached signature is checked against it.
  const VorMimePart* before = nullptr;
  for (const VorRef<VorBase>& element : *entity.parts()) {
    const auto* part = static_cast<const VorMimePart*>(element.get());
    const VorList* fields = part->attributes();
    const std::string_view type = MediaType(AttributeValue(fields, "Content-Type"));
    // A part without a Content-Type has an empty type: none of the layers below, a plain part.
    if (Contains(type, "application/x-pkcs7-signature") ||
               Contains(type, "application/pkcs7-signature")) {
      VorBase& store = RequireStore(kPartsName);
      // A signature that is the first part has no content to check and fails with kVorNoContent.
      VOR_CHECK(kPartsName, before != nullptr, kVorNoContent);
      const SecureBuffer& signature = part->data();
      const int32_t signature_length = CheckedLength(signature, kPartsName);
      VorRefResult decoded;
      try {
        decoded = store.DecodeClear(signature.data(), signature_length, before->data().data(),
                                    CheckedLength(before->data(), kPartsName));
      } catch (const ComException& failure) {
        // Only a digest or signature mismatch is retried, and only when the content part has raw()
        // bytes; the second attempt checks against those, and its failure propagates.
        if (!IsDigestMismatch(failure) || before->raw().empty()) throw;
        decoded = store.DecodeClear(signature.data(), signature_length, before->raw().data(),
                                    CheckedLength(before->raw(), kPartsName));
      }
      VorRef<VorList> covered = MakeVor<VorList>(kVorTypeMimePart);
      covered->Append(const_cast<VorMimePart*>(before));
      into.signatures()->Append(
          MakeVor<VorSignature>(signature.Clone(),
                                ListOr(decoded->list(kVorTypeAttribute), kVorTypeAttribute),
                                ListOr(decoded->list(kVorTypeCertificate), kVorTypeCertificate),
                                ListOr(decoded->list(kVorTypeResult), kVorTypeResult),
                                std::move(covered))
              .get());
      Join(into.certificates(), decoded->list(kVorTypeCertificate));
    } else if (Contains(type, "message/rfc822") || Contains(type, "multipart")) {
      VorRef<VorMimeMessage> inner = mime_.Decode(part->data().data(), part->data().size());
      DecodeLayers(*inner, into, depth + 1);
    } else {
      // Parts of any other type, and parts with no Content-Type, are added as they are.
      into.AddPart(const_cast<VorMimePart*>(part));
    }
    // Set after every part, signature and nested parts included.
    before = part;
  }
}

// ---- Entry points ----

VorRefResult VorMimeFactory::Start(VorBase* attributes) {
  VOR_CHECK("VorMimeFactory::Start", attributes == nullptr || attributes->type() == kVorTypeList,
            kVorWrongObjectType);
  VorRef<VorMimeMessage> message =
      MakeVor<VorMimeMessage>(static_cast<VorList*>(attributes));
  VorRefResult result = VorResult::Success();
  result->SetMimeMessage(message.get());
  return result;
}

VorRefResult VorMimeFactory::Finish(VorBase* store, VorBase* message) {
  VOR_CHECK(kEncodeName, message != nullptr, kVorArgumentNull);
  VOR_CHECK(kEncodeName, message->type() == kVorTypeMimeMessage, kVorWrongObjectType);
  // A fresh factory for each call; `store` may be null, which allows only messages with no signing
  // or enveloping.
  VorRef<VorMimeFactory> factory = MakeVor<VorMimeFactory>(store);
  return VorResult::WithData(factory->MimeEncode(*static_cast<VorMimeMessage*>(message)));
}

VorRefResult VorMimeFactory::Decode(VorBase* store, const unsigned char* data, int32_t length) {
  // Null data is allowed only with a length of 0 or less, and negative lengths fail next, so null
  // with 0 decodes empty input.
  VOR_CHECK(kDecodeName, data != nullptr || length <= 0, kVorArgumentNull);
  VOR_CHECK(kDecodeName, length >= 0, kVorArgumentInvalid);
  VorRef<VorMimeFactory> factory = MakeVor<VorMimeFactory>(store);
  VorRef<VorMimeMessage> message = factory->DecodeMessage(data, static_cast<size_t>(length));
  VorRefResult result = VorResult::Success();
  result->SetMimeMessage(message.get());
  return result;
}

VorRefResult VorSession::MimeStart(VorBase* attributes) { return VorMimeFactory::Start(attributes); }
VorRefResult VorSession::MimeFinish(VorBase* message) {
  // The session passes no store, so only messages needing no store operation can be built or read
  // here.
  return VorMimeFactory::Finish(nullptr, message);
}
VorRefResult VorSession::MimeDecode(const unsigned char* data, int32_t length) {
  return VorMimeFactory::Decode(nullptr, data, length);
}

VorRefResult VorContainer::MimeStart(VorBase* attributes) {
  return VorMimeFactory::Start(attributes);
}
VorRefResult VorContainer::MimeFinish(VorBase* message) {
  // A container passes itself as the store for signing, enveloping and decoding.
  return VorMimeFactory::Finish(this, message);
}
VorRefResult VorContainer::MimeDecode(const unsigned char* data, int32_t length) {
  return VorMimeFactory::Decode(this, data, length);
}
