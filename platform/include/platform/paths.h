// Path helpers shared by every program: the program folder, separators, joining, and file
// system queries the programs need in the desktop system's terms.
#ifndef VOR_PLATFORM_PATHS_H_
#define VOR_PLATFORM_PATHS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vor::platform {

// Separator between folder names ('/') and between entries of a search path (':').
inline constexpr char kDirSeparator = '/';
inline constexpr char kPathListSeparator = ':';

// Folder of the running executable (from /proc/self/exe), with a trailing '/'.
// Overridable for tests with the environment variable VOR_PROGRAM_DIR.
std::string ProgramFolder();

// Replaces every '\' by '/' (paths written in the desktop system's notation).
std::string ToNativeSeparators(std::string_view path);

// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// Appends '/' when the text does not end in one (empty stays empty).
std::string WithTrailingSeparator(std::string_view folder);

// File name without its folder; extension with its dot ("" when none); name without extension.
std::string BaseName(std::string_view path);
std::string Extension(std::string_view path);
std::string StripExtension(std::string_view path);

bool FileExists(const std::string& path);       // a regular file (following links)
bool DirectoryExists(const std::string& path);
// Hidden in the desktop system's sense: the name begins with '.'.
bool IsHiddenName(std::string_view name);

// Entries of a folder (names only, no "." or ".."), sorted bytewise; empty on failure.
std::vector<std::string> ListDirectory(const std::string& folder);

// Replaces the file at `path` with `text` in one step: writes a new file under a unique
// temporary name beside it (`temp_prefix` + six random characters, created new with mkostemp,
// never through a planted link, so a name of up to 255 bytes still gets its file), gives it
// `mode`, flushes it to disk when `durable`, and renames it over `path`. A reader sees the old
// or the new content, never half of it. Returns 0, or the errno of the step that failed; the
// temporary file is then removed and the old file left as it was. `created` (optional) tells
// whether the temporary file could be made at all.
int ReplaceFile(const std::string& path, std::string_view text, mode_t mode, bool durable,
                const char* temp_prefix, bool* created = nullptr);

}  // namespace vor::platform

#endif  // VOR_PLATFORM_PATHS_H_
