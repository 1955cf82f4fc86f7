/*
 * Carries out the token half's look-ups over the shared token list `tokens_`, which FindToken and
 * FindCertificate refresh before they search. A token is chosen by comparing its serial text, read
 * through Facts, with the caller's bytes. Keys are found by RSA modulus, first by asking the token
 * and then by listing its objects. Certificates are found by issuer-serial key across the
 * logged-in tokens, each paired on request with the private key that shares its modulus. Non-zero
 * PKCS#11 return codes become OpenSSLTokenException through CheckTokenCall, and rule failures
 * become library errors through VOR_CHECK and VOR_FAIL.
 */
#include "provider/security/openssl_token.h"

#include <openssl/x509.h>

#include "core/exception.h"
#include "core/list.h"
#include "provider/security/describe.h"
#include "provider/security/pkcs7_support.h"

namespace {

constexpr const char* kGetKey = "OpenSSLTokenKey::GetKey";

bool SameBytes(const std::string& bytes, const SecureBuffer& buffer) {
  return bytes == buffer.view();
}

}  // namespace

void CheckTokenCall(CK_RV rv, const char* function, const char* file, int line) {
  if (rv != CKR_OK) throw OpenSSLTokenException(function, file, line, P11_errorText(rv));
}

std::string IssuerSerialKeyOf(X509* certificate) {
  return vor::NameSerialKey(X509_get_issuer_name(certificate), X509_get0_serialNumber(certificate));
}

bool OpenSSLTokenEngine::Refresh() { return P11T_refresh(tokens_) == CKR_OK; }

TokenEntry& OpenSSLTokenEngine::FindToken(const SecureBuffer& tokenId) {
  static constexpr const char* kFunction = "OpenSSLTokenEngine::FindToken";
  // A failed refresh is reported as 17, exactly like a serial that matches no token.
  VOR_CHECK(kFunction, Refresh(), kVorNoToken);
  for (auto& entry : tokens_.entries()) {
    // Facts raises on a token whose facts cannot be read, so such a token ends the search before
    // any later token is compared.
    if (Facts(*entry).serial == tokenId.view()) return *entry;
  }
  VOR_FAIL(kFunction, kVorNoToken);
}

TokenFacts OpenSSLTokenEngine::Facts(const TokenEntry& token) {
  TokenFacts facts;
  VOR_TOKEN_CHECK(P11T_info(token, &facts), "P11T_info");
  return facts;
}

void OpenSSLTokenEngine::Describe(const TokenFacts& facts, VorList& attributes) {
  attributes.AddAttribute("Serial Number", facts.serial.data(), facts.serial.size());
  attributes.AddAttribute("Model", facts.model.data(), facts.model.size());
  attributes.AddAttribute("Label", facts.label.data(), facts.label.size());
  attributes.AddAttribute("Vendor", facts.manufacturer.data(), facts.manufacturer.size());
  attributes.AddFormattedAttribute("Slot ID", "%lu", static_cast<unsigned long>(facts.slot));
  attributes.AddFlagAttribute("Is Hardware Token", facts.hardwareSlot);
  attributes.AddFlagAttribute("Is Removable Token", facts.removable);
  attributes.AddFlagAttribute("Is Write Protected", facts.writeProtected);
  attributes.AddFlagAttribute("Is User PIN Set", facts.userPinInitialized);
  attributes.AddFlagAttribute("Is Protected", facts.protectedAuthenticationPath);
  // Every count is written as a decimal unsigned long, in the order of this table.
  const std::pair<const char*, uint32_t> counts[] = {
      {"Maximum Sessions", facts.maxSessions},
      {"Open Sessions", facts.sessions},
      {"Maximum Pin Length", facts.maxPinLength},
      {"Minimum Pin Length", facts.minPinLength},
      {"Total Public Memory", facts.totalPublicMemory},
      {"Free Public Memory", facts.freePublicMemory},
      {"Total Private Memory", facts.totalPrivateMemory},
      {"Free Private Memory", facts.freePrivateMemory},
  };
  for (const auto& [name, count] : counts) {
    attributes.AddFormattedAttribute(name, "%lu", static_cast<unsigned long>(count));
  }
  // "%g" prints the version numbers as doubles, so 2.10 is written as "2.1".
  attributes.AddFormattedAttribute("Hardware Version", "%g", facts.hardwareVersion);
  attributes.AddFormattedAttribute("Firmware Version", "%g", facts.firmwareVersion);
}

TokenObjectList OpenSSLTokenEngine::Objects(TokenEntry& token) {
  TokenObjectList objects;
  (void)P11O_getList(token, &objects);  // a failed listing leaves the list empty
  return objects;
}

EVP_PKEY* OpenSSLTokenEngine::SigningKey(const SecureBuffer& tokenId, const SecureBuffer& modulus,
                                         TokenObjectList& objects) {
  TokenEntry& token = FindToken(tokenId);
  VOR_CHECK(kGetKey, P11T_isLoggedIn(token), kVorTokenNotLoggedIn);
  // FindKeyObject may replace the contents of `objects`, and the returned key is owned by that
  // list, so the caller keeps the list alive while it signs.
  TokenObject* found = FindKeyObject(token, modulus, objects);
  VOR_CHECK(kGetKey, found != nullptr, kVorNoPrivateKey);
  return found->key;
}

bool OpenSSLTokenEngine::HoldsKey(TokenEntry& token, const SecureBuffer& modulus) {
  // An empty modulus or a logged-out token answers false without any search on the token.
  if (modulus.empty() || !P11T_isLoggedIn(token)) return false;
  TokenObjectList objects;
  return FindKeyObject(token, modulus, objects) != nullptr;
}

TokenObject* OpenSSLTokenEngine::FindKeyObject(TokenEntry& token, const SecureBuffer& modulus,
                                               TokenObjectList& objects) {
  std::unique_ptr<TokenObject> direct;
  // On a hit the list is reset to just this object, so the pointer returned below is owned by the
  // caller's list.
  if (P11O_findKey(token, std::string(modulus.view()), &direct) == CKR_OK && direct) {
    objects.clear();
    objects.push_back(std::move(direct));
    return objects.front().get();
  }
  // The fallback replaces `objects` with the full listing and needs the kind and the exact modulus
  // bytes to match.
  objects = Objects(token);
  for (const auto& object : objects) {
    if (object->kind == TokenObjectKind::kRsaPrivateKey && SameBytes(object->modulus, modulus)) {
      return object.get();
    }
  }
  return nullptr;
}

bool OpenSSLTokenEngine::FindCertificate(const SecureBuffer& issuerSerialKey,
                                         SecureBuffer& certificate, SecureBuffer& tokenId,
                                         vor::openssl::EvpPkeyPtr* key) {
  // A failed refresh answers false, the same as no certificate found.
  if (!Refresh()) return false;
  for (auto& entry : tokens_.entries()) {
    if (!P11T_isLoggedIn(*entry)) continue;
    TokenObjectList objects = Objects(*entry);
    const TokenObject* found = nullptr;
    for (const auto& object : objects) {
      // Only the first certificate on each token with a matching issuer-serial key is used.
      if (object->kind == TokenObjectKind::kX509Certificate &&
          SameBytes(IssuerSerialKeyOf(object->certificate), issuerSerialKey)) {
        found = object.get();
        break;
      }
    }
    if (found == nullptr) continue;
    EVP_PKEY* private_key = nullptr;
    if (key != nullptr) {
      for (const auto& object : objects) {
        // An empty certificate modulus never pairs with a key. If a key is asked for and this
        // token has none, the loop moves on to the next token (655).
        if (object->kind == TokenObjectKind::kRsaPrivateKey && !found->modulus.empty() &&
            object->modulus == found->modulus) {
          private_key = object->key;
          break;
        }
      }
      if (private_key == nullptr) continue;
    }
    TokenFacts facts;
    // Unreadable facts skip this token, unlike FindToken, which raises. The outputs are written
    // only after every check has passed, so a skipped token leaves them unchanged.
    if (P11T_info(*entry, &facts) != CKR_OK) continue;
    certificate = vor::CertificateDer(found->certificate);
    tokenId = SecureBuffer::FromView(facts.serial);
    if (key != nullptr) {
      // The key outlives the object list; its token reference stays valid while the entry's
      // module is loaded (always).
      EVP_PKEY_up_ref(private_key);
      key->reset(private_key);
    }
    return true;
  }
  return false;
}
