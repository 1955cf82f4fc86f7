// Objects on a token: the search that finds certificates and RSA private keys, the creation
// of imported keys and certificates, and destruction.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <functional>

#include "VorPKCS11/src/p11.h"
#include "provider/security/describe.h"

namespace {

// A named CK_BBOOL so that Value() can point at it. Its static storage outlives every attribute
// array that refers to it.
const CK_BBOOL kTrue = CK_TRUE;

// Calls `visit` with every object handle the session finds (empty template). The search is
// finished before the call returns; `visit` must not start another search.
CK_RV EachObject(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session,
                 const std::function<void(CK_OBJECT_HANDLE)>& visit, CK_ATTRIBUTE* match = nullptr,
                 CK_ULONG match_count = 0) {
  // Each C_FindObjects call asks for a single handle, and the loop ends at the first call that
  // finds none or fails. C_FindObjectsFinal runs on both paths so the session can search again.
  // When C_FindObjects fails, its code is returned and no collected handle is visited. Visits run
  // only after the search has ended.
  CK_RV rv = f->C_FindObjectsInit(session, match, match_count);
  if (rv != CKR_OK) return rv;
  std::vector<CK_OBJECT_HANDLE> handles;
  for (;;) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    rv = f->C_FindObjects(session, &handle, 1, &found);
    if (rv != CKR_OK || found == 0) break;
    handles.push_back(handle);
  }
  f->C_FindObjectsFinal(session);
  if (rv != CKR_OK) return rv;
  for (CK_OBJECT_HANDLE handle : handles) visit(handle);
  return CKR_OK;
}

bool ReadUlong(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
               CK_ATTRIBUTE_TYPE type, CK_ULONG* value) {
  // The attribute length is sizeof(CK_ULONG). Any return other than CKR_OK, for example an absent
  // attribute, gives false.
  CK_ATTRIBUTE attribute{type, value, sizeof *value};
  return f->C_GetAttributeValue(session, object, &attribute, 1) == CKR_OK;
}

// An unreadable class gives kOther. Certificates count only when CKA_CERTIFICATE_TYPE is X.509.
// For keys, only CKA_KEY_TYPE RSA or DSA gives a specific kind, so an EC private key gives kOther.
TokenObjectKind Classify(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session,
                         CK_OBJECT_HANDLE object) {
  CK_ULONG object_class = 0;
  if (!ReadUlong(f, session, object, CKA_CLASS, &object_class)) return TokenObjectKind::kOther;
  CK_ULONG subtype = 0;
  switch (object_class) {
    case CKO_CERTIFICATE:
      if (ReadUlong(f, session, object, CKA_CERTIFICATE_TYPE, &subtype) && subtype == CKC_X_509) {
        return TokenObjectKind::kX509Certificate;
      }
      return TokenObjectKind::kOther;
    case CKO_PRIVATE_KEY:
    case CKO_PUBLIC_KEY: {
      if (!ReadUlong(f, session, object, CKA_KEY_TYPE, &subtype)) return TokenObjectKind::kOther;
      const bool is_private = object_class == CKO_PRIVATE_KEY;
      if (subtype == CKK_RSA) {
        return is_private ? TokenObjectKind::kRsaPrivateKey : TokenObjectKind::kRsaPublicKey;
      }
      if (subtype == CKK_DSA) {
        return is_private ? TokenObjectKind::kDsaPrivateKey : TokenObjectKind::kDsaPublicKey;
      }
      return TokenObjectKind::kOther;
    }
    // Data objects carry no subtype, so nothing more is read.
    case CKO_DATA:
      return TokenObjectKind::kData;
    default:
      return TokenObjectKind::kOther;
  }
}

// A kept object made from `handle`, or null when it is of another kind or its attributes
// cannot be read or parsed.
std::unique_ptr<TokenObject> MakeObject(const TokenEntry& token, CK_OBJECT_HANDLE handle) {
  // The object records the entry's own session and the handle, so its later use depends on that
  // session staying open.
  CK_FUNCTION_LIST_PTR f = token.functions;
  const TokenObjectKind kind = Classify(f, token.session, handle);
  if (kind != TokenObjectKind::kX509Certificate && kind != TokenObjectKind::kRsaPrivateKey) {
    return nullptr;
  }
  auto object = std::make_unique<TokenObject>();
  object->functions = f;
  object->session = token.session;
  object->handle = handle;
  object->kind = kind;
  if (kind == TokenObjectKind::kX509Certificate) {
    std::string der;
    // The certificate's DER comes from CKA_VALUE. When it is unreadable or does not parse, the
    // unique_ptr frees the partly made object on return.
    if (P11_readAttribute(f, token.session, handle, CKA_VALUE, &der) != CKR_OK) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    object->certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (object->certificate == nullptr) return nullptr;
    object->modulus = vor::RsaModulusOf(X509_get0_pubkey(object->certificate));
    return object;
  }
  // Both the modulus and the public exponent must be readable, or the key is dropped from the
  // list.
  std::string exponent;
  if (P11_readAttribute(f, token.session, handle, CKA_MODULUS, &object->modulus) != CKR_OK ||
      P11_readAttribute(f, token.session, handle, CKA_PUBLIC_EXPONENT, &exponent) != CKR_OK) {
    return nullptr;
  }
  // Leading zero bytes are not part of the modulus as the rest of the library compares it.
  const size_t first = object->modulus.find_first_not_of('\0');
  // For modulus bytes 00 00 C3 …, first is 2 and two bytes are removed. If every byte is zero, the
  // whole string is removed, and P11K_makeKey then refuses the empty modulus, so the object is
  // dropped.
  object->modulus.erase(0, first == std::string::npos ? object->modulus.size() : first);
  // The key's private operations open sessions on token.slot. The entry's session is only their
  // fallback.
  object->key = P11K_makeKey(f, token.slot, token.session, handle, object->modulus, exponent);
  if (object->key == nullptr) return nullptr;
  return object;
}

// Returns an empty string when the key lacks the parameter. The result is minimal big-endian
// bytes, so e = 65537 gives the three bytes 01 00 01. BN_clear_free wipes the number before
// freeing it, since most of these parameters are private.
std::string BigNumberParameter(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return std::string();
  std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_clear_free(number);
  return bytes;
}

// The DER of an OpenSSL object with an i2d function.
template <typename T>
std::string Der(int (*encode)(const T*, unsigned char**), const T* object) {
  // With a null output pointer, i2d allocates the buffer itself. A length of zero or less gives an
  // empty string. Otherwise the bytes are copied and the buffer is freed with OPENSSL_free.
  unsigned char* out = nullptr;
  const int length = encode(object, &out);
  if (length <= 0) return std::string();
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return bytes;
}

// Points into value's own buffer without copying. The string must therefore stay alive and
// unchanged as long as the attribute array is used, which is why the import functions keep every
// value in a named local declared before the array.
CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const std::string& value) {
  return CK_ATTRIBUTE{type, const_cast<char*>(value.data()), static_cast<CK_ULONG>(value.size())};
}

// Points at value, with sizeof giving the length: one byte for a CK_BBOOL, sizeof(CK_ULONG) for a
// class or key type.
template <typename T>
CK_ATTRIBUTE Value(CK_ATTRIBUTE_TYPE type, const T& value) {
  return CK_ATTRIBUTE{type, const_cast<T*>(&value), sizeof value};
}

}  // namespace

// Either member may be null; X509_free and EVP_PKEY_free accept null.
TokenObject::~TokenObject() {
  X509_free(certificate);
  EVP_PKEY_free(key);
}

CK_RV P11O_getList(TokenEntry& token, TokenObjectList* out) {
  // out is cleared before anything can fail, so every failure leaves it empty.
  if (out == nullptr) return CKR_ARGUMENTS_BAD;
  out->clear();
  CK_RV rv = P11T_openSession(token);
  if (rv != CKR_OK) return rv;
  // Without a login the search still runs, but the module shows only public objects, so private
  // keys are missing from the result.
  if (!P11T_isLoggedIn(token)) {
    std::fputs("WARNING : P11O_getList() session is only public\n", stderr);
  }
  TokenObjectList found;
  // Objects that MakeObject rejects are skipped silently. Only a failed search aborts, and then
  // found is destroyed on return, freeing every object made so far.
  rv = EachObject(token.functions, token.session, [&](CK_OBJECT_HANDLE handle) {
    if (auto object = MakeObject(token, handle)) found.push_back(std::move(object));
  });
  if (rv != CKR_OK) return rv;
  // Newest-first, as a list built by putting each object at its front.
  out->assign(std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));
  return CKR_OK;
}

CK_RV P11O_findKey(TokenEntry& token, const std::string& modulus,
                   std::unique_ptr<TokenObject>* out) {
  // The caller's modulus goes into the template as given, so the token compares it byte for byte
  // against its stored CKA_MODULUS.
  if (out == nullptr || modulus.empty()) return CKR_ARGUMENTS_BAD;
  out->reset();
  CK_RV rv = P11T_openSession(token);
  if (rv != CKR_OK) return rv;
  const CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  const CK_KEY_TYPE key_type = CKK_RSA;
  CK_ATTRIBUTE match[] = {Value(CKA_CLASS, key_class), Value(CKA_KEY_TYPE, key_type),
                          Bytes(CKA_MODULUS, modulus)};
  // Finding nothing is still CKR_OK with out left empty. Any other code is the search's own.
  return EachObject(
      token.functions, token.session,
      [&](CK_OBJECT_HANDLE handle) {
        // Only the first match is kept. Later handles are skipped without reading their
        // attributes.
        if (*out) return;
        auto object = MakeObject(token, handle);
        // MakeObject strips leading zeros before this comparison, so the caller's modulus must
        // also be in that form to match.
        if (object && object->kind == TokenObjectKind::kRsaPrivateKey &&
            object->modulus == modulus) {
          *out = std::move(object);
        }
      },
      match, sizeof match / sizeof match[0]);
}

CK_RV P11O_importKey(TokenEntry& token, EVP_PKEY* key, X509* certificate, const std::string& label,
                     bool sensitive, OSSL_LIB_CTX* context) {
  if (key == nullptr || certificate == nullptr) return CKR_ARGUMENTS_BAD;
  // Any non-RSA key is refused with CKR_KEY_INDIGESTIBLE (0x67) before a session is opened.
  if (!EVP_PKEY_is_a(key, "RSA")) {
    std::fputs("If It Ain't An RSA Key I Don't Want To Know\n", stderr);
    return CKR_KEY_INDIGESTIBLE;
  }
  CK_RV rv = P11T_openSession(token);
  if (rv != CKR_OK) return rv;
  // Each parameter is in minimal big-endian form, the same form P11_objectId hashes below.
  const std::string n = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_N);
  const std::string d = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_D);
  const std::string e = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_E);
  const std::string p = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  const std::string q = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  const std::string dp = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  const std::string dq = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  const std::string qinv = BigNumberParameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  const std::string subject = Der(i2d_X509_NAME, X509_get_subject_name(certificate));
  // The certificate receives its CKA_ID from the same function applied to its own modulus, so key
  // and certificate share an identifier when those moduli match.
  const std::string id = P11_objectId(n, context);
  if (id.empty()) return CKR_FUNCTION_FAILED;
  const CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
  const CK_KEY_TYPE key_type = CKK_RSA;
  // Only sensitivity varies. The key is always a private token object allowed to decrypt, sign and
  // unwrap.
  const CK_BBOOL is_sensitive = sensitive ? CK_TRUE : CK_FALSE;
  CK_ATTRIBUTE attributes[] = {
      Value(CKA_CLASS, object_class), Value(CKA_TOKEN, kTrue),
      Value(CKA_PRIVATE, kTrue),      Bytes(CKA_LABEL, label),
      Value(CKA_KEY_TYPE, key_type),  Bytes(CKA_ID, id),
      Bytes(CKA_SUBJECT, subject),    Value(CKA_SENSITIVE, is_sensitive),
      Value(CKA_DECRYPT, kTrue),      Value(CKA_SIGN, kTrue),
      Value(CKA_UNWRAP, kTrue),       Bytes(CKA_MODULUS, n),
      Bytes(CKA_PRIVATE_EXPONENT, d), Bytes(CKA_PUBLIC_EXPONENT, e),
      Bytes(CKA_PRIME_1, p),          Bytes(CKA_PRIME_2, q),
      Bytes(CKA_EXPONENT_1, dp),      Bytes(CKA_EXPONENT_2, dq),
      Bytes(CKA_COEFFICIENT, qinv),
  };
  CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
  // The key is created before the certificate so that a failing certificate can undo the key, as
  // below.
  rv = token.functions->C_CreateObject(token.session, attributes,
                                       sizeof attributes / sizeof attributes[0], &created);
  if (rv != CKR_OK) return rv;
  rv = P11O_importCert(token, certificate, label, context);
  // A key without its certificate is never found by the certificate it came with, and a retry
  // would add a second copy: the key goes again when its certificate cannot be stored.
  if (rv != CKR_OK) (void)token.functions->C_DestroyObject(token.session, created);
  return rv;
}

CK_RV P11O_importCert(TokenEntry& token, X509* certificate, const std::string& label,
                      OSSL_LIB_CTX* context) {
  // A certificate whose public key yields no modulus gives 7 before any session is opened.
  if (certificate == nullptr) return CKR_ARGUMENTS_BAD;
  const std::string modulus = vor::RsaModulusOf(X509_get0_pubkey(certificate));
  if (modulus.empty()) return CKR_ARGUMENTS_BAD;
  CK_RV rv = P11T_openSession(token);
  if (rv != CKR_OK) return rv;
  const std::string id = P11_objectId(modulus, context);
  if (id.empty()) return CKR_FUNCTION_FAILED;
  const std::string subject = Der(i2d_X509_NAME, X509_get_subject_name(certificate));
  const std::string issuer = Der(i2d_X509_NAME, X509_get_issuer_name(certificate));
  // The serial is stored as the whole DER INTEGER, tag and length included: serial 1 gives 02 01
  // 01.
  const std::string serial = Der(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate));
  const std::string value = Der<X509>(i2d_X509, certificate);
  const CK_OBJECT_CLASS object_class = CKO_CERTIFICATE;
  const CK_CERTIFICATE_TYPE certificate_type = CKC_X_509;
  CK_ATTRIBUTE attributes[] = {
      Value(CKA_CLASS, object_class),
      Value(CKA_TOKEN, kTrue),
      Bytes(CKA_LABEL, label),
      Value(CKA_CERTIFICATE_TYPE, certificate_type),
      Bytes(CKA_ID, id),
      Bytes(CKA_SUBJECT, subject),
      Bytes(CKA_ISSUER, issuer),
      Bytes(CKA_SERIAL_NUMBER, serial),
      Bytes(CKA_VALUE, value),
  };
  CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
  // The created handle is not kept; only the return code reaches the caller.
  return token.functions->C_CreateObject(token.session, attributes,
                                         sizeof attributes / sizeof attributes[0], &created);
}

CK_RV P11O_destroy(const TokenObject& object) {
  CK_FUNCTION_LIST_PTR f = object.functions;
  // The object's recorded session is used. If this destroy fails, nothing else is touched, and an
  // object with an empty modulus removes only itself.
  const CK_RV rv = f->C_DestroyObject(object.session, object.handle);
  if (rv != CKR_OK || object.modulus.empty()) return rv;
  std::vector<CK_OBJECT_HANDLE> public_keys;
  (void)EachObject(f, object.session, [&](CK_OBJECT_HANDLE handle) {
    // Public keys are matched the way MakeObject stores moduli, with leading zero bytes stripped
    // before comparing.
    if (Classify(f, object.session, handle) != TokenObjectKind::kRsaPublicKey) return;
    std::string modulus;
    if (P11_readAttribute(f, object.session, handle, CKA_MODULUS, &modulus) != CKR_OK) return;
    const size_t first = modulus.find_first_not_of('\0');
    modulus.erase(0, first == std::string::npos ? modulus.size() : first);
    if (modulus == object.modulus) public_keys.push_back(handle);
  });
  // Handles are destroyed only after the search has ended. The outcome of the search and of these
  // destroys is not reported; the result is that of the first destroy.
  for (CK_OBJECT_HANDLE handle : public_keys) f->C_DestroyObject(object.session, handle);
  return rv;
}
