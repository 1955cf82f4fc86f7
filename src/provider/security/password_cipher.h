// PKCS#5 v1.5 password-based encryption with pbeWithMD5AndDES-CBC, 2048 iterations and PKCS
// padding: the cipher that protects a store's key pass phrase under its password hash.
//
// Password and salt are raw bytes. The algorithms come from the given library context, which
// must have the `legacy` provider loaded (single DES lives there). Stateless apart from the
// context; usable from several threads at once.
#ifndef VOR_PROVIDER_SECURITY_PASSWORD_CIPHER_H_
#define VOR_PROVIDER_SECURITY_PASSWORD_CIPHER_H_

#include "core/secure_buffer.h"

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;

class PasswordCipher {
 public:
  static constexpr int kIterations = 2048;

  explicit PasswordCipher(OSSL_LIB_CTX* context) : context_(context) {}

  // Raises "PKCS5_pbe_set", "EVP_PBE_CipherInit" or "EVP_CipherFinal" (a wrong password
  // usually shows as a padding failure there). An empty salt is refused with VorException 2
  // ("Argument is not valid"): the scheme would otherwise invent a random one.
  SecureBuffer Encrypt(const SecureBuffer& password, const SecureBuffer& salt,
                       const SecureBuffer& plain) const;
  SecureBuffer Decrypt(const SecureBuffer& password, const SecureBuffer& salt,
                       const SecureBuffer& cipherText) const;

 private:
  SecureBuffer Run(const SecureBuffer& password, const SecureBuffer& salt,
                   const SecureBuffer& input, bool encrypt) const;

  OSSL_LIB_CTX* context_;
};

#endif  // VOR_PROVIDER_SECURITY_PASSWORD_CIPHER_H_
