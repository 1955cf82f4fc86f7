/*
 * Holds one process-wide set of key lines, which Create makes and Instance reads; Instance returns
 * null until Create has run. SetKeys replaces the set under an exclusive lock, and Decrypt reads
 * it under a shared lock to turn a hex-headed cipher text into plain text. The rest of the code
 * detects key scripts line by line, names and writes key request files through WriteResponse, and
 * keeps a process-wide on/off flag for the integrity check.
 */
#include "kolengine/phrase_keys.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "engine_internal.h"
#include "kolengine/response_writer.h"

namespace kol {
namespace {

// The set is published with an atomic store under g_keys_create_lock. Create therefore makes at
// most one set, while Instance reads the pointer without locking.
std::atomic<TPhraseEncPresharedKeys*> g_keys{nullptr};
std::mutex g_keys_create_lock;
std::atomic<bool> g_integrity_check_enabled{true};

// Reads two hex digits of either case at offset, so "1A" gives 26. Text that is too short, or a
// non-hex digit, gives nullopt.
std::optional<int> TwoHexDigits(std::string_view text, size_t offset) {
  if (text.size() < offset + 2) return std::nullopt;
  int value = 0;
  for (size_t i = offset; i < offset + 2; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Expands "<marker>X<d>" into X repeated d times; "<marker>X" followed by a non-digit loses
// the marker. A marker in the last two characters is copied.
std::string Expand(const std::string& text, char marker) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == marker && i + 2 < text.size()) {
      const char repeated = text[i + 1];
      const char count = text[i + 2];
      if (count >= '0' && count <= '9') {
        out.append(static_cast<size_t>(count - '0'), repeated);
        i += 3;
      } else {
        ++i;  // drop the marker, continue at X
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

TPhraseEncPresharedKeys* TPhraseEncPresharedKeys::Instance() { return g_keys.load(); }

TPhraseEncPresharedKeys& TPhraseEncPresharedKeys::Create() {
  std::lock_guard<std::mutex> hold(g_keys_create_lock);
  TPhraseEncPresharedKeys* keys = g_keys.load();
  if (keys == nullptr) {
    keys = new TPhraseEncPresharedKeys();  // lives to the end of the process
    g_keys.store(keys);
  }
  return *keys;
}

void TPhraseEncPresharedKeys::SetKeys(std::string_view text) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  keys_ = SplitTextLines(text);
  while (!keys_.empty() && keys_.back().empty()) keys_.pop_back();
  if (keys_.empty()) throw KeyError("Key set is empty");
}

size_t TPhraseEncPresharedKeys::key_count() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return keys_.size();
}

std::string TPhraseEncPresharedKeys::Decrypt(std::string_view cipher) const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  const int key_count = static_cast<int>(keys_.size());
  // The first two hex pairs pick, 1-based, the key used as the output alphabet and the key used as
  // the input alphabet. A pair out of range returns a fault text instead of throwing.
  const std::optional<int> a = TwoHexDigits(cipher, 0);
  if (!a || *a < 1 || *a > key_count) return std::string(kFaultyKey1);
  const std::optional<int> b = TwoHexDigits(cipher, 2);
  if (!b || *b < 1 || *b > key_count) return std::string(kFaultyKey2);
  const std::string& output_alphabet = keys_[static_cast<size_t>(*a - 1)];
  const std::string& input_alphabet = keys_[static_cast<size_t>(*b - 1)];
  const int n = static_cast<int>(output_alphabet.size());
  const std::optional<int> start = TwoHexDigits(cipher, 4);
  // A bad start pair throws, unlike a bad key pair.
  if (!start)
    throw KeyError("'" + std::string(cipher.substr(4, 2)) + "' is not a valid start position");
  int p = *start;
  // An empty output alphabet also fails here, because p cannot lie in 1..0. This keeps back()
  // below on a non-empty string.
  if (p < 1 || p > n) return std::string(kFaultyKey3);

  std::string plain;
  plain.reserve(cipher.size());
  for (size_t index = 6; index < cipher.size(); ++index) {
    const size_t i = index + 1;  // 1-based position in the cipher text
    const size_t found = input_alphabet.find(cipher[index]);
    // k is the 1-based place of the character in the input alphabet, or 0 when it is absent. A k
    // equal to n leaves p unchanged.
    const int k = found == std::string::npos ? 0 : static_cast<int>(found) + 1;
    if (k != n) {
      // Odd cipher positions step forward and even ones step back, and the result wraps once into
      // 1..n. For example, with n = 10 and p = 9, k = 4 at position 7 gives 13, which wraps to 3;
      // then k = 5 at position 8 gives -2, which wraps to 8.
      p += (i % 2 == 1) ? k : -k;
      if (p < 0)
        p += n;
      else if (p > n)
        p -= n;
      else if (p == 0)
        p = n;
      if (p < 1 || p > n) {
        // A step that one wrap cannot bring back into range ends decryption, and the partial text
        // is wiped first.
        WipeText(plain);
        return std::string(kDecryptionFault);
      }
    }
    plain += output_alphabet[static_cast<size_t>(p - 1)];
  }
  // The last character of the output alphabet serves as the repeat marker.
  std::string expanded = Expand(plain, output_alphabet.back());
  WipeText(plain);
  return expanded;
}

void ScriptIntegrityCheck::SetEnabled(bool enabled) { g_integrity_check_enabled.store(enabled); }

bool ScriptIntegrityCheck::enabled() { return g_integrity_check_enabled.load(); }

std::string ScriptIntegrityCheck::Check(const LineList& /*lines*/) { return "OK"; }

bool IsKeyScript(std::string_view script_text) {
  KeyScriptDetector detector;
  size_t start = 0;
  while (start < script_text.size()) {
    // CR and LF both end a line, so CRLF text also passes an empty line, which never matches.
    size_t end = script_text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = script_text.size();
    if (detector.AddLine(script_text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool KeyScriptDetector::AddLine(std::string_view line) {
  if (in_document_) {
    // Document lines are stored, not run; the line that closes the document is run.
    if (line.compare(0, 6, "ENDDOC") != 0) return false;
    in_document_ = false;
  }
  // The function name is the text before the first comma, trimmed.
  const std::string_view name = TrimBlanks(line.substr(0, line.find(',')));
  if (name == "BEGINDOC") {
    in_document_ = true;
    return false;
  }
  if (line.compare(0, kKeyScriptMarker.size(), kKeyScriptMarker) != 0) return false;
  const std::string_view rest = line.substr(kKeyScriptMarker.size());
  // The marker must end the line, or be followed by a comma or only blanks. Once the marker has
  // been seen, found_ stays true for all later lines.
  found_ = found_ || rest.empty() || rest.front() == ',' || TrimBlanks(rest).empty();
  return found_;
}

std::string KeyRequestName(std::chrono::system_clock::time_point when) {
  const LocalTimeParts parts = LocalTimeOf(when);
  const std::tm& local = parts.tm;
  char text[96];
  // Each field is zero-padded, in the order day, month, four-digit year, hour, minute, second,
  // then three millisecond digits.
  std::snprintf(text, sizeof text, "KEYREQUEST.%02d%02d%04d%02d%02d%02d%03d.klf", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                parts.millis);
  return text;
}

bool WriteKeyRequest(const std::string& response_dir, bool use_control_file,
                     std::chrono::system_clock::time_point now) {
  LineList request{"REQUESTKEYS,,,,"};
  // WriteResponse strips the .klf extension and adds .resp, so the file is written as
  // KEYREQUEST.<stamp>.resp with the single line REQUESTKEYS,,,,.
  return WriteResponse(request, KeyRequestName(now), response_dir, use_control_file);
}

}  // namespace kol
