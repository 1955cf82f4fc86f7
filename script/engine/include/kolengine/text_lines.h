// Line lists as the script programs keep them: a text split into lines on CR LF, lone CR or
// lone LF, and written back with CR LF after every entry (an entry may itself hold line
// breaks; it is then written as several lines).
//
// Every function here is thread-safe and reports failures through its return value.
#ifndef KOLENGINE_TEXT_LINES_H_
#define KOLENGINE_TEXT_LINES_H_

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

// Writes ListText(lines) to `path`, replacing an existing file (the new content is written to a
// temporary file beside it and renamed over it, so readers never see a half-written file).
bool SaveLinesFile(const std::string& path, const LineList& lines, std::string* error = nullptr);

// Trims blanks (spaces and control characters up to code 32) at both ends, as the setup file
// and the script fields are trimmed.
std::string_view TrimBlanks(std::string_view text);

// ASCII upper case of a text.
std::string UpperAscii(std::string_view text);

// ASCII case-insensitive equality.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kol

#endif  // KOLENGINE_TEXT_LINES_H_
