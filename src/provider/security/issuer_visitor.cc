/*
 * Finds which stored CA certificate signed a certificate or CRL. The constructor parses the
 * subject once. Each Visit then parses one candidate, checks the subject's signature with the
 * candidate's public key, and stops the walk at the first candidate that verifies. With the
 * engine's memo, parses and verification answers come from it; without it, OpenSSL is called
 * directly on the default context.
 */
#include "provider/security/issuer_visitor.h"

#include <openssl/err.h>

#include <cstring>

namespace {

using vor::openssl::ReadBio;

// The one-line form of an X.509 name, in the 2048-byte buffer the store keys use.
std::string OneLine(const X509_NAME* name) {
  // Holds at most 2047 characters plus the terminator; a failed conversion yields an empty string.
  char text[2048];
  if (X509_NAME_oneline(name, text, sizeof(text)) == nullptr) return {};
  return text;
}

}  // namespace

IssuerVisitor::IssuerVisitor(const SecureBuffer& subjectDer, bool crl, vor::ParsedObjects* parsed)
    : parsed_(parsed), subjectDer_(subjectDer) {
  if (parsed_ != nullptr) {
    if (crl) {
      crl_ = parsed_->Crl(subjectDer.data(), subjectDer.size());
    } else {
      // Null context means OpenSSL's default one, the context the issuer look-ups parse on.
      certificate_ = parsed_->Certificate(subjectDer.data(), subjectDer.size(), nullptr);
    }
    return;
  }
  vor::openssl::BioPtr bio = ReadBio(subjectDer);
  if (crl) {
    crl_.reset(d2i_X509_CRL_bio(bio.get(), nullptr));
    VOR_OPENSSL_CHECK(crl_ != nullptr, "d2i_X509_CRL_bio");
  } else {
    certificate_.reset(d2i_X509_bio(bio.get(), nullptr));
    VOR_OPENSSL_CHECK(certificate_ != nullptr, "d2i_X509_bio");
  }
}

vor::openssl::X509Ptr IssuerVisitor::Candidate(const SecureBuffer& der) {
  if (parsed_ != nullptr) {
    try {
      return parsed_->Certificate(der.data(), der.size(), nullptr);
    } catch (const ComException&) {
      ERR_clear_error();
      return nullptr;
    }
  }
  vor::openssl::BioPtr bio = ReadBio(der);
  vor::openssl::X509Ptr candidate(d2i_X509_bio(bio.get(), nullptr));
  if (candidate == nullptr) ERR_clear_error();
  return candidate;
}

bool IssuerVisitor::Visit(const SecureBuffer& candidateDer) {
  visited_ = true;
  vor::openssl::X509Ptr candidate = Candidate(candidateDer);
  // Answering true moves the walk on to the next candidate.
  if (candidate == nullptr) return true;
  EVP_PKEY* key = X509_get0_pubkey(candidate.get());
  // A candidate with no usable public key counts as not verifying.
  auto verify = [&]() {
    return key == nullptr            ? 0
           : certificate_ != nullptr ? X509_verify(certificate_.get(), key)
                                     : X509_CRL_verify(crl_.get(), key);
  };
  // The memo remembers the answer for this pair of encodings, so a repeated pair skips the
  // signature check.
  const bool verified =
      parsed_ == nullptr
          ? verify() > 0
          : parsed_->Verified(subjectDer_.data(), subjectDer_.size(), crl_ != nullptr,
                              candidateDer.data(), candidateDer.size(), verify);
  if (!verified) {
    ERR_clear_error();
    return true;
  }
  found_ = true;
  issuer_ = candidateDer.Clone();
  if (certificate_ != nullptr) {
    // Self-signed is judged by comparing one-line names, not by a second signature check, and only
    // for certificate subjects.
    selfSigned_ = OneLine(X509_get_subject_name(candidate.get())) ==
                  OneLine(X509_get_issuer_name(candidate.get()));
  }
  // False ends the walk at the first issuer found.
  return false;
}
