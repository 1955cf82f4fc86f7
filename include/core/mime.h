// The secure-messaging objects: MIME parts (type 7), MIME messages (type 6) and signatures
// (type 23).
//
// VorMimePart: one leaf of a message. Its attributes are the caller's instructions when a
// message is built ("Content-Type", "filename", any others) or the part's header fields when
// one is decoded (plus "filename" when the part names one); its data is the content after
// transfer decoding; its raw text is the complete MIME text of a decoded part (empty for parts
// made for encoding). With add-fields clear the encoder writes the part's data as it is, with
// no header field of its own (the entity a clear signature covers).
//
// VorMimeMessage: a message being built (VorMimeStart, VorMimeAttach, VorMimeSign*,
// VorMimeEnvelope, VorMimeCompress, then VorMimeFinish) or one that was decoded
// (VorMimeDecode). Started from a caller's attribute list it keeps that very list, so the
// caller's later additions to it are seen. The sign and envelope calls take a certificate
// (type 12, 13 or 16) or a list of only such certificates; anything else fails with 8 named
// "VorMimeMessage::VorMimeMessage". A failed call leaves the message as it was.
//
// VorSignature: one signature met while decoding: its PKCS#7 bytes, the attributes of its
// decoding ("Encoding", "Signing Time", "Signature Verification Status"), the signers'
// certificates, the check results of those certificates and, for a detached signature, the
// part it covers.
//
// Parts, messages and signatures also answer VorListAttributes with their own attribute list,
// so that a caller can read a decoded part's header fields.
//
// One object is used by one thread at a time; only the reference counts are shared.
#ifndef VOR_CORE_MIME_H_
#define VOR_CORE_MIME_H_

#include <cstdint>

#include "core/base.h"
#include "core/list.h"
#include "core/secure_buffer.h"

class VorMimePart final : public VorBase {
 public:
  // `attributes` (typed for attributes, may be null for none) is held, not copied.
  VorMimePart(VorRef<VorList> attributes, SecureBuffer data, SecureBuffer raw = {});

  VorList* attributes() const { return attributes_.get(); }
  const SecureBuffer& data() const { return data_; }
  const SecureBuffer& raw() const { return raw_; }
  bool add_fields() const { return add_fields_; }
  void set_add_fields(bool add_fields) { add_fields_ = add_fields; }

  // The value of the attribute named `name` (exact), or nullptr.
  const SecureBuffer* Attribute(const char* name) const;

  // Name: the "filename" attribute value (-1 without one). Value: the data.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetValueLength() override;
  VorRefResult ListAttributes() override;
  SecureBuffer GetData() override { return data_.Clone(); }

 private:
  VorRef<VorList> attributes_;
  SecureBuffer data_;
  SecureBuffer raw_;
  bool add_fields_ = true;
};

class VorMimeMessage final : public VorBase {
 public:
  // Sign modes.
  static constexpr int32_t kNotSigned = -1;
  static constexpr int32_t kSignClear = 0;
  static constexpr int32_t kSignOpaque = 1;

  // `attributes`: the header fields; null gives a new empty list.
  explicit VorMimeMessage(VorList* attributes = nullptr);

  VorList* attributes() const { return attributes_.get(); }
  VorList* recipients() const { return recipients_.get(); }
  VorList* signers() const { return signers_.get(); }
  VorList* certificates() const { return certificates_.get(); }
  VorList* parts() const { return parts_.get(); }
  VorList* signatures() const { return signatures_.get(); }
  bool compress() const { return compress_; }
  int32_t sign_mode() const { return sign_mode_; }
  void set_sign_mode(int32_t mode) { sign_mode_ = mode; }

  // Appends a part (library side: encoder wrappers and the decoder).
  void AddPart(VorMimePart* part) { parts_->Append(part); }

  // Appends a part with a copy of `attributes` (a list or null) and a copy of the data. A null
  // `data` with a positive length fails with 1, a negative length with 2.
  VorRefResult MimeAttach(VorBase* attributes, const unsigned char* data, int32_t length) override;
  VorRefResult MimeSignOpaque(VorBase* signers) override;
  VorRefResult MimeSignClear(VorBase* signers) override;
  VorRefResult MimeEnvelope(VorBase* recipients) override;
  VorRefResult MimeCompress() override;

  VorRefResult ListAttributes() override;
  VorBase* GetAttributes() override;
  VorRefResult ListParts() override;
  VorRefResult FindParts(VorBase* criteria) override;
  VorRefResult ListSignatures() override;
  VorRefResult FindSignatures(VorBase* criteria) override;
  VorRefResult ListCertificates() override;
  VorRefResult FindCertificates(VorBase* criteria) override;

 private:
  // Appends the certificates of `argument` to `target` and to the message's certificates.
  void AddCertificates(VorBase* argument, VorList* target);

  VorRef<VorList> attributes_;
  VorRef<VorList> recipients_;
  VorRef<VorList> signers_;
  VorRef<VorList> certificates_;
  VorRef<VorList> parts_;
  VorRef<VorList> signatures_;
  bool compress_ = false;
  int32_t sign_mode_ = kNotSigned;
};

class VorSignature final : public VorBase {
 public:
  // The lists are taken over as they are (each may be null: the getters then fail with 19).
  VorSignature(SecureBuffer data, VorRef<VorList> attributes, VorRef<VorList> certificates,
               VorRef<VorList> results, VorRef<VorList> parts);

  const SecureBuffer& data() const { return data_; }
  VorList* attributes() const { return attributes_.get(); }
  VorList* certificates() const { return certificates_.get(); }
  VorList* parts() const { return parts_.get(); }

  // Name: the name of the first certificate (-1 without one). Value: the PKCS#7 bytes.
  int32_t GetName(char* buffer, int32_t size) override;
  int32_t GetNameLength() override;
  int32_t GetValue(char* buffer, int32_t size) override;
  int32_t GetValueLength() override;

  VorRefResult ListAttributes() override;
  VorRefResult ListParts() override;
  VorRefResult FindParts(VorBase* criteria) override;
  VorRefResult ListCertificates() override;
  VorRefResult FindCertificates(VorBase* criteria) override;
  VorRefResult ListResults() override;
  VorRefResult FindResults(VorBase* criteria) override;
  VorBase* GetAttributes() override;
  VorBase* GetCertificates() override;
  VorBase* GetResults() override;
  VorBase* GetParts() override;
  SecureBuffer GetData() override { return data_.Clone(); }

 private:
  SecureBuffer data_;
  VorRef<VorList> attributes_;
  VorRef<VorList> certificates_;
  VorRef<VorList> results_;
  VorRef<VorList> parts_;
};

#endif  // VOR_CORE_MIME_H_
