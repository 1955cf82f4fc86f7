// Pass-phrase protection of scripts: the process-wide key object that decrypts "$$$" pass
// phrases, the key request the service writes, key scripts, and the integrity check the
// interpreter consults before a run.
#ifndef KOLENGINE_PHRASE_KEYS_H_
#define KOLENGINE_PHRASE_KEYS_H_

#include <chrono>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kolengine/text_lines.h"

namespace kol {

// Marker of an encrypted pass phrase.
inline constexpr std::string_view kEncryptedPhraseMarker = "$$$";
// Text whose presence makes a script a key script.
inline constexpr std::string_view kKeyScriptMarker = "SETKEYS,0,,,PHRASEKEYS";
// File in the program folder holding the latest key script.
inline constexpr std::string_view kKeyScriptCopyName = "cc.dat";

inline constexpr std::string_view kFaultyKey1 = "-ERR Faulty key parameter 1";
inline constexpr std::string_view kFaultyKey2 = "-ERR Faulty key parameter 2";
inline constexpr std::string_view kFaultyKey3 = "-ERR Faulty key parameter 3";
inline constexpr std::string_view kDecryptionFault =
    "-ERR Exception occurred during decryption process";

// Raised by SetKeys when no key line is left, and by Decrypt when the start position is not
// hexadecimal.
class KeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pre-shared keys: numbered lines, each an alphabet of distinct characters.
//
// One object per process, created by the first SETKEYS and kept to the end of the process.
// Thread-safe: SetKeys replaces the lines under an exclusive lock, Decrypt reads them under a
// shared one.
class TPhraseEncPresharedKeys {
 public:
  // The process's key object; nullptr until Create() was called.
  static TPhraseEncPresharedKeys* Instance();
  // Creates the process's key object when none exists and returns it.
  static TPhraseEncPresharedKeys& Create();

  // Replaces the key lines by the lines of `text` (CR LF, CR or LF), trailing empty lines
  // removed. Throws KeyError when no line is left (the key set is then empty).
  void SetKeys(std::string_view text);

  // Decrypts the text after the "$$$" marker. Faulty key numbers, start positions or cipher
  // texts answer the "-ERR ..." texts above; throws KeyError only when characters 5-6 are not
  // hexadecimal.
  std::string Decrypt(std::string_view cipher) const;

  size_t key_count() const;

 private:
  mutable std::shared_mutex lock_;
  LineList keys_;
};

// The integrity check consulted before every run. Every runner switches it off as its first
// action; switched off it answers "OK" and reads nothing. The switch is process-wide.
class ScriptIntegrityCheck {
 public:
  static void SetEnabled(bool enabled);
  static bool enabled();
  // "OK" when the check is off. With the check on, the script is also accepted ("OK"): this
  // system defines no rule that could reject one.
  static std::string Check(const LineList& lines);
};

// True when a line of the text that the interpreter would run begins with kKeyScriptMarker
// (exact case), followed by nothing, blanks or further empty fields. The marker inside a
// comment, inside an embedded document or in the middle of another line does not count.
bool IsKeyScript(std::string_view script_text);

// The key-script test line by line, for a caller that streams a script instead of holding it
// whole. Feed the lines in order (without their line breaks); once a line is the marker line,
// AddLine and found() answer true.
class KeyScriptDetector {
 public:
  bool AddLine(std::string_view line);
  bool found() const { return found_; }

 private:
  bool in_document_ = false;
  bool found_ = false;
};

// "KEYREQUEST.<ddmmyyyyhhnnsszzz>.klf" for a local time.
std::string KeyRequestName(std::chrono::system_clock::time_point when);

// Writes the key request: a response holding the single line "REQUESTKEYS,,,," under the name
// KeyRequestName(now), i.e. <response_dir>KEYREQUEST.<time>.resp and, with control files in
// use, its empty marker. Returns the response writer's answer.
bool WriteKeyRequest(const std::string& response_dir, bool use_control_file,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kol

#endif  // KOLENGINE_PHRASE_KEYS_H_
