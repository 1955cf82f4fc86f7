// Line lists as the script programs keep them: a text split into lines on CR LF, lone CR or
// lone LF, and written back with CR LF after every entry (an entry may itself hold line
// breaks; it is then written as several lines).
//
// Every function here is thread-safe and reports failures through its return value.
#ifndef KOLENGINE_TEXT_LINES_H_
#define KOLENGINE_TEXT_LINES_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kol {

using LineList = std::vector<std::string>;

inline constexpr std::string_view kCrLf = "\r\n";

// Splits a text into lines. A final line break does not add an empty line; "" gives no lines.
LineList SplitTextLines(std::string_view text);

// The text of a list: every entry followed by CR LF ("" for an empty list).
std::string ListText(const LineList& lines);

// Reads a whole file as bytes. On failure returns false and, when `error` is given, stores a
// message naming the file and the system's reason.
bool ReadWholeFile(const std::string& path, std::string* content, std::string* error = nullptr);

// Reads a file into a line list (see SplitTextLines). Same failure contract as ReadWholeFile.
bool LoadLinesFile(const std::string& path, LineList* lines, std::string* error = nullptr);

// Mode of the files the script programs share with the practice system (responses, markers,
// the program log): the service's user and its group, nobody else.
inline constexpr mode_t kSharedFileMode = 0640;

// Writes ListText(lines) to `path` with kSharedFileMode, replacing an existing file (see
// SaveTextFile).
bool SaveLinesFile(const std::string& path, const LineList& lines, std::string* error = nullptr);

// Writes `text` to `path` with `mode`, replacing an existing file: the content goes to a new
// temporary file with a short name beside it (created with O_EXCL, so never through a planted
// link) and is renamed over the old file, so readers never see a half-written file. On
// failure the old file is left as it was and the temporary file is removed.
bool SaveTextFile(const std::string& path, std::string_view text, mode_t mode,
                  std::string* error = nullptr);

// Largest script the runners read: a bigger drop is refused with a response.
inline constexpr size_t kMaxScriptBytes = size_t{64} << 20;

enum class DropReadResult {
  kRead,      // `content` holds the file
  kNotAFile,  // a symbolic link, FIFO, device, socket or folder: not a dropped script
  kTooLarge,  // more than `max_bytes`
  kFailed,    // could not be opened or read (`error` says why)
};

// Reads a dropped script: opened with O_NOFOLLOW (a link is refused, never followed) and
// without blocking on a FIFO; only a regular file of at most `max_bytes` is read. `error`
// names the file and the reason for every result but kRead.
DropReadResult ReadDroppedScript(const std::string& path, size_t max_bytes, std::string* content,
                                 std::string* error = nullptr);

// Reads an already opened and checked dropped script from the start of `fd` (not closed), so
// that what is read is the very file that was checked: kRead, kTooLarge when it grew beyond
// `max_bytes` while being read, or kFailed; `path` only names the file in `error`.
DropReadResult ReadOpenedScript(int fd, const std::string& path, size_t max_bytes,
                                std::string* content, std::string* error = nullptr);

// Overwrites the text's bytes with zeros before clearing it (for decrypted pass phrases).
void WipeText(std::string& text);

// A name as it may appear in a log line: control characters (codes below 32 and 127) and the
// backslash are written as \xNN, so a name holding a line break cannot forge a log line.
std::string EscapeControlChars(std::string_view name);

// Trims blanks (spaces and control characters up to code 32) at both ends, as the setup file
// and the script fields are trimmed.
std::string_view TrimBlanks(std::string_view text);

// ASCII upper case of a text.
std::string UpperAscii(std::string_view text);

// ASCII case-insensitive equality.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kol

#endif  // KOLENGINE_TEXT_LINES_H_
