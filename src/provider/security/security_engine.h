// The security engine: the one object through which every cryptographic operation of the PKI
// library passes.
//
// Core objects never call OpenSSL or the PKCS#11 layer themselves. They fill an EngineRequest
// with the inputs of one operation, call the matching operation below, and read the outputs
// back from the same request. The session owns exactly one engine (see OpenSSLEngine) and
// destroys it with itself.
//
// Contract of every operation:
//  - Failures are thrown as ComException-family pointers (OpenSSLException for a failed crypto
//    call, VorException with a message-table code for a rule failure, OpenSSLTokenException
//    for the token layer). The request keeps whatever outputs were filled before the failure;
//    callers discard it.
//  - The engine never writes to a store. Stores change only through their callers, from the
//    outputs of a successful operation.
//  - Software operations take no lock and may run on any thread, one request per thread. Token
//    operations (ListTokens to InitializeToken) serialise on the engine's token lock.
//  - An operation this build does not provide fails with VorException code 0 ("Function not
//    implemented or not applicable") named "OpenSSLEngine::<operation>".
#ifndef VOR_PROVIDER_SECURITY_SECURITY_ENGINE_H_
#define VOR_PROVIDER_SECURITY_SECURITY_ENGINE_H_

class EngineRequest;

class SecurityEngine {
 public:
  virtual ~SecurityEngine() = default;

  // Key and certificate import and export, password protection of the store secret.
  // In: input (PKCS#12 DER), passPhrase, keyPassword. Out: certificates, roots, containers.
  virtual void ImportP12(EngineRequest& request) = 0;
  // In: certificate, privateKey, keyPassword, passPhrase, finder. Out: output (PKCS#12 DER).
  virtual void EncodeP12(EngineRequest& request) = 0;
  // In: passPhrase (password hash); keyPassword and salt both empty to create a new store
  // secret, both filled to protect the existing one again. Out: output (base64 cipher text);
  // when creating also keyPassword (33 bytes) and salt (base64 text).
  virtual void ProtectKeyPassword(EngineRequest& request) = 0;
  // In: input (password bytes). Out: output (29-byte pass string).
  virtual void HashPassword(EngineRequest& request) = 0;
  // In: passPhrase (password hash), salt, input (protected key pass phrase, base64).
  // Out: output (the 33-byte key pass phrase). A decryption whose plaintext is not a key pass
  // phrase (a wrong password that passed the padding check) raises VorException 4.
  virtual void RecoverKeyPassword(EngineRequest& request) = 0;

  // Signing, enveloping and decoding with software keys.
  virtual void Envelope(EngineRequest& request) = 0;
  virtual void SignOpaque(EngineRequest& request) = 0;
  virtual void SignClear(EngineRequest& request) = 0;
  virtual void SignOpaqueMinimal(EngineRequest& request) = 0;
  virtual void SignClearMinimal(EngineRequest& request) = 0;
  virtual void Decode(EngineRequest& request) = 0;

  // Verification of a certificate or CRL against the store.
  virtual void CheckCertificate(EngineRequest& request) = 0;
  virtual void CheckCRL(EngineRequest& request) = 0;

  // Descriptions. In: certificate (DER) or crl (DER). Out: attributes and the key fields;
  // certificate / crl narrowed to the object's own encoding when bytes followed it.
  virtual void DescribeCertificate(EngineRequest& request) = 0;
  virtual void DescribeCRL(EngineRequest& request) = 0;

  // Hardware tokens. Every operation from ListTokens on holds the token lock for its whole
  // duration; LoadModule takes no lock.
  virtual void LoadModule(EngineRequest& request) = 0;
  virtual void ListTokens(EngineRequest& request) = 0;
  virtual void DescribeToken(EngineRequest& request) = 0;
  virtual void ListTokenCertificates(EngineRequest& request) = 0;
  virtual void Login(EngineRequest& request) = 0;
  virtual void Logout(EngineRequest& request) = 0;
  virtual bool IsLoggedIn(EngineRequest& request) = 0;
  virtual bool HasTokenKey(EngineRequest& request) = 0;
  virtual void TokenSignOpaque(EngineRequest& request) = 0;
  virtual void TokenSignClear(EngineRequest& request) = 0;
  virtual void TokenSignOpaqueMinimal(EngineRequest& request) = 0;
  virtual void TokenSignClearMinimal(EngineRequest& request) = 0;
  virtual void ImportTokenKey(EngineRequest& request) = 0;
  virtual void ImportTokenCertificate(EngineRequest& request) = 0;
  virtual void ChangePIN(EngineRequest& request) = 0;
  virtual void RemoveCertificate(EngineRequest& request) = 0;
  virtual void InitializeToken(EngineRequest& request) = 0;
};

#endif  // VOR_PROVIDER_SECURITY_SECURITY_ENGINE_H_
