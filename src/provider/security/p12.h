// Opening PKCS#12 files: the one reading shared by the store's import (ImportP12) and the
// token's import (ImportTokenKey).
#ifndef VOR_PROVIDER_SECURITY_P12_H_
#define VOR_PROVIDER_SECURITY_P12_H_

#include <openssl/types.h>

#include "core/secure_buffer.h"
#include "provider/security/openssl_support.h"

namespace vor {

// What a PKCS#12 file holds: its key, the certificate paired with the key, and the further
// certificates (null when there are none).
struct Pkcs12Contents {
  openssl::EvpPkeyPtr key;
  openssl::X509Ptr certificate;
  openssl::X509StackPtr extras;

  int extra_count() const;
};

// Reads `der` into an object bound to `context` (so that its decryption and MAC check fetch
// their algorithms, RC2 and 3DES of older files included, from there) and opens it with
// `password`. Raises "d2i_PKCS12_bio" when the file cannot be read or opened; 10 ("No
// Certificates") when it holds neither a key nor certificates, 11 ("No Keys") when it holds
// certificates but no key (both named "Importer::ImportP12").
Pkcs12Contents OpenPkcs12(const SecureBuffer& der, const SecureBuffer& password,
                          OSSL_LIB_CTX* context);

}  // namespace vor

#endif  // VOR_PROVIDER_SECURITY_P12_H_
