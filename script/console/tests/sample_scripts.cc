#include "sample_scripts.h"

#include <stdexcept>

namespace vor::script::testing {

std::string ClaimScript(const std::string& store_folder, const std::string& pass_phrase) {
  return "# A stored patient claim for one consultation, lodged and assessed.\r\n"
         "SET,,STORE,,\"" +
         store_folder +
         "\"\r\n"
         "SET,,PHRASE,,\"" +
         pass_phrase +
         "\"\r\n"
         "createSessionLodgeline,0,,,STORE,PHRASE\r\n"
         "setSessionElement,0,,,LocationId,LOC00001\r\n"
         "createPCClaim,0,,,PCStoredClaim\r\n"
         "setPCClaimElement,0,,,DateOfLodgement,TODAY\r\n"
         "setPCClaimElement,0,,,PatientFamilyName,Citizen\r\n"
         "setPCClaimElement,0,,,PatientFirstName,Jane\r\n"
         "setPCClaimElement,0,,,PatientSanvarCardNum,2950156481\r\n"
         "setPCClaimElement,0,,,ServicingProviderNum,2345671A\r\n"
         "createPCVoucher,0,,,01\r\n"
         "setVoucherElement,0,,,01,DateOfService,TODAY\r\n"
         "createService,0,,,01,C001\r\n"
         "setServiceElement,0,,,C001,ItemNum,23\r\n"
         "setServiceElement,0,,,C001,ChargeAmount,8500\r\n"
         "submitPCClaim,0,,,PHRASE\r\n"
         "getPCClaimElement,0,STATUS,,Status,#,100\r\n"
         "getServiceElement,0,BENEFIT,,C001,BenefitAmount,#,100\r\n"
         "PRINTF,,,,\"Claim %s, benefit %s cents\",\"STATUS,BENEFIT\"\r\n";
}

std::string ClaimBuildingScript(const std::string& store_folder) {
  std::string script = ClaimScript(store_folder);
  const std::string submit = "submitPCClaim,0,,,PHRASE\r\n";
  script.replace(script.find(submit), script.size() - script.find(submit),
                 "isSignatureRequired,,,,\r\n"
                 "getPCClaimElement,0,NAME,,PatientFamilyName,#,100\r\n"
                 "getServiceElement,0,CHARGE,,C001,ChargeAmount,#,100\r\n"
                 "PRINTF,,,,\"Claim for %s, charge %s cents\",\"NAME,CHARGE\"\r\n");
  return script;
}

std::string AnswerScript(const std::string& name) {
  return "PRINTF,,,,\"answer %s\",\"" + name + "\"\r\n";
}

std::string KeyScript() {
  return std::string("BEGINDOC,,PHRASEKEYS\r\n") + kKeyAlphabet + "\r\n" + kKeyAlphabet +
         "\r\nENDDOC\r\nSETKEYS,0,,,PHRASEKEYS\r\n";
}

std::string EncryptForKeyScript(const std::string& plain) {
  // Decryption walks a position p in the output alphabet A: cipher character i (counted from
  // 7, 1-based) found at position k of the input alphabet B moves p by k, forward at odd i and
  // backward at even i, wrapping once. Each step here picks the k that lands on the wanted
  // character.
  const std::string alphabet = kKeyAlphabet;
  const int n = static_cast<int>(alphabet.size());
  int p = 1;
  std::string cipher = "010201";
  for (size_t j = 0; j < plain.size(); ++j) {
    const int i = static_cast<int>(j) + 7;
    const size_t found = alphabet.find(plain[j]);
    if (found == std::string::npos || static_cast<int>(found) == n - 1) {
      throw std::invalid_argument("cannot encrypt this character");
    }
    const int target = static_cast<int>(found) + 1;
    int k = (i % 2 == 1) ? target - p : p - target;
    k = ((k % n) + n) % n;
    if (k == 0) k = n;  // no move: the last character of B keeps p
    cipher += alphabet[static_cast<size_t>(k - 1)];
    p = target;
  }
  return cipher;
}

}  // namespace vor::script::testing
