// Claim scripts the runner and service tests drop: a claim lodged with the simulated claims
// client, and key scripts with pass phrases encrypted for them.
#ifndef VOR_SCRIPT_CONSOLE_TESTS_SAMPLE_SCRIPTS_H_
#define VOR_SCRIPT_CONSOLE_TESTS_SAMPLE_SCRIPTS_H_

#include <string>

namespace vor::script::testing {

// A 20-line script: opens a session on `store_folder`, lodges a stored patient claim with one
// service (charge 8500 cents) and prints "Claim ASSESSED, benefit 7225 cents".
// `pass_phrase` is written into the script as given (plain, or "$$$" and a cipher text).
std::string ClaimScript(const std::string& store_folder,
                        const std::string& pass_phrase = "practice-secret");
inline constexpr const char* kClaimScriptOutput = "Claim ASSESSED, benefit 7225 cents";

// The same claim built and read back but not submitted (20 lines): the claims client's
// signing and sending are left out, so a run costs the runner, the Java runtime and the
// claims calls themselves. Prints "Claim for Citizen, charge 8500 cents".
std::string ClaimBuildingScript(const std::string& store_folder);
inline constexpr const char* kClaimBuildingOutput = "Claim for Citizen, charge 8500 cents";

// A one-line script printing "answer <name>".
std::string AnswerScript(const std::string& name);

// The key line used by KeyScript(): an alphabet of distinct characters.
inline constexpr const char* kKeyAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// A key script loading kKeyAlphabet as key lines 1 and 2.
std::string KeyScript();
// Encrypts `plain` for the key lines of KeyScript() (output alphabet line 1, input alphabet
// line 2); the result goes after "$$$". `plain` uses characters of kKeyAlphabet except its
// last one, the expansion marker.
std::string EncryptForKeyScript(const std::string& plain);

}  // namespace vor::script::testing

#endif  // VOR_SCRIPT_CONSOLE_TESTS_SAMPLE_SCRIPTS_H_
