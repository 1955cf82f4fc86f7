// Token keys for OpenSSL: an RSA key whose two private operations run on the token.
//
// The key is a plain OpenSSL RSA key with the modulus and public exponent read from the token
// and the RSA method "Kav PKCS#11 RSA method", which has only the private encrypt (used by
// signing: C_Sign with CKM_RSA_PKCS over the DigestInfo) and the private decrypt (used by
// envelope decryption: C_Decrypt with CKM_RSA_PKCS). OpenSSL treats such a key as a foreign
// key and routes every operation on it through its RSA method, whichever library context the
// caller works in, so PKCS7_sign and PKCS7_decrypt use the token without knowing it.
//
// Each private operation opens a session of its own on the key's slot (falling back to the
// session recorded with the key when that fails) and closes it afterwards; the user's login,
// a property of the application and the token, covers it. The key's token reference is kept
// as the RSA's extra data and freed with the key.
//
// RSA_METHOD is deprecated in OpenSSL 3 but supported there; it is the one way to hand a key
// that lives elsewhere to PKCS7_sign / PKCS7_decrypt without writing a provider.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <mutex>

#include "VorPKCS11/src/p11.h"

namespace {

// What a token key needs to reach its object on the token.
struct TokenKeyRef {
  CK_FUNCTION_LIST_PTR functions = nullptr;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
};

// One private operation (sign or decrypt) on the token. Returns the output length, or 0 when
// the token refused; -1 for a padding the token method does not offer.
int TokenOperation(bool sign, int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) {
  if (padding != RSA_PKCS1_PADDING) return -1;
  auto* ref = static_cast<TokenKeyRef*>(RSA_get_app_data(rsa));
  if (from == nullptr || to == nullptr || ref == nullptr || length < 0) return 0;
  CK_FUNCTION_LIST_PTR f = ref->functions;
  CK_SESSION_HANDLE own = CK_INVALID_HANDLE;
  const bool opened = f->C_OpenSession(ref->slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                       nullptr, &own) == CKR_OK;
  const CK_SESSION_HANDLE session = opened ? own : ref->session;
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_ULONG out_length = static_cast<CK_ULONG>(RSA_size(rsa));
  CK_BYTE_PTR input = const_cast<CK_BYTE_PTR>(from);
  CK_RV rv = sign ? f->C_SignInit(session, &mechanism, ref->key)
                  : f->C_DecryptInit(session, &mechanism, ref->key);
  if (rv == CKR_OK) {
    rv = sign ? f->C_Sign(session, input, static_cast<CK_ULONG>(length), to, &out_length)
              : f->C_Decrypt(session, input, static_cast<CK_ULONG>(length), to, &out_length);
  }
  if (opened) f->C_CloseSession(own);
  return rv == CKR_OK ? static_cast<int>(out_length) : 0;
}

int PrivateEncrypt(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) {
  return TokenOperation(true, length, from, to, rsa, padding);
}

int PrivateDecrypt(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) {
  return TokenOperation(false, length, from, to, rsa, padding);
}

int Init(RSA* rsa) {
  RSA_set_flags(rsa, RSA_FLAG_CACHE_PUBLIC | RSA_FLAG_CACHE_PRIVATE);
  return 1;
}

int Finish(RSA* rsa) {
  delete static_cast<TokenKeyRef*>(RSA_get_app_data(rsa));
  RSA_set_app_data(rsa, nullptr);
  // The Montgomery caches are freed by the default method's finisher.
  const RSA_METHOD* standard = RSA_PKCS1_OpenSSL();
  if (RSA_meth_get_finish(standard) != nullptr) RSA_meth_get_finish(standard)(rsa);
  return 1;
}

// The method, made once per process and never freed (keys may outlive any one engine).
const RSA_METHOD* TokenMethod() {
  static RSA_METHOD* method = [] {
    RSA_METHOD* made = RSA_meth_new("Kav PKCS#11 RSA method", RSA_METHOD_FLAG_NO_CHECK);
    if (made == nullptr) return made;
    const RSA_METHOD* standard = RSA_PKCS1_OpenSSL();
    // The public operations stay OpenSSL's own, so that a caller that checks a result with the
    // public key does not reach a missing function.
    RSA_meth_set_pub_enc(made, RSA_meth_get_pub_enc(standard));
    RSA_meth_set_pub_dec(made, RSA_meth_get_pub_dec(standard));
    RSA_meth_set_priv_enc(made, PrivateEncrypt);
    RSA_meth_set_priv_dec(made, PrivateDecrypt);
    RSA_meth_set_bn_mod_exp(made, RSA_meth_get_bn_mod_exp(standard));
    RSA_meth_set_init(made, Init);
    RSA_meth_set_finish(made, Finish);
    return made;
  }();
  return method;
}

BIGNUM* Number(const std::string& bytes) {
  return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<int>(bytes.size()), nullptr);
}

}  // namespace

EVP_PKEY* P11K_makeKey(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_SESSION_HANDLE session,
                       CK_OBJECT_HANDLE key, const std::string& n, const std::string& e) {
  const RSA_METHOD* method = TokenMethod();
  if (method == nullptr || n.empty() || e.empty()) return nullptr;
  RSA* rsa = RSA_new();
  if (rsa == nullptr) return nullptr;
  if (RSA_set_method(rsa, method) != 1) {
    RSA_free(rsa);
    return nullptr;
  }
  BIGNUM* modulus = Number(n);
  BIGNUM* exponent = Number(e);
  if (modulus == nullptr || exponent == nullptr ||
      RSA_set0_key(rsa, modulus, exponent, nullptr) != 1) {
    BN_free(modulus);
    BN_free(exponent);
    RSA_free(rsa);
    return nullptr;
  }
  auto* ref = new TokenKeyRef{functions, slot, session, key};
  RSA_set_app_data(rsa, ref);  // freed by Finish from here on
  EVP_PKEY* pkey = EVP_PKEY_new();
  if (pkey == nullptr || EVP_PKEY_assign_RSA(pkey, rsa) != 1) {
    EVP_PKEY_free(pkey);
    RSA_free(rsa);
    return nullptr;
  }
  return pkey;
}
