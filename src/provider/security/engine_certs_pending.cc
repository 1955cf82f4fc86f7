// Built only while certs.cmake (descriptions and PKCS#12) is absent from this folder: the
// certificate operations then fail with VorException code 0, so the library still links.
#include "core/exception.h"
#include "provider/security/openssl_engine.h"

void OpenSSLEngine::DescribeCertificate(EngineRequest&) {
  VOR_FAIL("OpenSSLEngine::DescribeCertificate", kVorNotImplemented);
}
void OpenSSLEngine::DescribeCRL(EngineRequest&) {
  VOR_FAIL("OpenSSLEngine::DescribeCRL", kVorNotImplemented);
}
void OpenSSLEngine::ImportP12(EngineRequest&) {
  VOR_FAIL("OpenSSLEngine::ImportP12", kVorNotImplemented);
}
void OpenSSLEngine::EncodeP12(EngineRequest&) {
  VOR_FAIL("OpenSSLEngine::EncodeP12", kVorNotImplemented);
}
