/*
 * Encrypt and Decrypt both hand their arguments to Run, and the only difference is the direction
 * flag it passes to the cipher set-up. Run builds a PBE algorithm identifier from the salt and the
 * fixed iteration count. OpenSSL derives the key and IV from the password through that identifier.
 * Run then makes one update step and one final step into a scratch buffer.
 */
#include "provider/security/password_cipher.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>

#include "core/exception.h"
#include "provider/security/openssl_support.h"

SecureBuffer PasswordCipher::Encrypt(const SecureBuffer& password, const SecureBuffer& salt,
                                     const SecureBuffer& plain) const {
  return Run(password, salt, plain, true);
}

SecureBuffer PasswordCipher::Decrypt(const SecureBuffer& password, const SecureBuffer& salt,
                                     const SecureBuffer& cipherText) const {
  return Run(password, salt, cipherText, false);
}

SecureBuffer PasswordCipher::Run(const SecureBuffer& password, const SecureBuffer& salt,
                                 const SecureBuffer& input, bool encrypt) const {
  // OpenSSL takes these lengths as int, so each size is bounded here before it is cast below.
  VOR_CHECK("PasswordCipher::Run", !salt.empty() && salt.size() <= INT_MAX, kVorArgumentInvalid);
  VOR_CHECK("PasswordCipher::Run", password.size() <= INT_MAX, kVorArgumentInvalid);
  VOR_CHECK("PasswordCipher::Run", input.size() <= INT_MAX - EVP_MAX_BLOCK_LENGTH,
            kVorArgumentInvalid);

  vor::openssl::X509AlgorPtr algorithm(PKCS5_pbe_set_ex(
      NID_pbeWithMD5AndDES_CBC, kIterations, salt.data(), static_cast<int>(salt.size()), context_));
  VOR_OPENSSL_CHECK(algorithm != nullptr, "PKCS5_pbe_set");

  vor::openssl::EvpCipherCtxPtr cipher(EVP_CIPHER_CTX_new());
  VOR_OPENSSL_CHECK(cipher != nullptr, "EVP_CIPHER_CTX_new");
  VOR_OPENSSL_CHECK(EVP_PBE_CipherInit_ex(algorithm->algorithm, password.c_str(),
                                          static_cast<int>(password.size()), algorithm->parameter,
                                          cipher.get(), encrypt ? 1 : 0, context_, nullptr) == 1,
                    "EVP_PBE_CipherInit");

  // Encryption pads by up to one block, so the output can exceed the input by up to
  // EVP_MAX_BLOCK_LENGTH. For example, a 33-byte pass phrase becomes 40 bytes: 32 from the update
  // step and 8 from the final step.
  SecureBuffer work(input.size() + EVP_MAX_BLOCK_LENGTH);
  int updated = 0;
  VOR_OPENSSL_CHECK(EVP_CipherUpdate(cipher.get(), work.mutable_data(), &updated, input.data(),
                                     static_cast<int>(input.size())) == 1,
                    "EVP_CipherUpdate");
  int finished = 0;
  VOR_OPENSSL_CHECK(EVP_CipherFinal_ex(cipher.get(), work.mutable_data() + updated, &finished) == 1,
                    "EVP_CipherFinal");
  return SecureBuffer(work.data(), static_cast<size_t>(updated + finished));
}
