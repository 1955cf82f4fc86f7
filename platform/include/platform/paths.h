// Path helpers shared by every program: the program folder, separators, joining, and file
// system queries the programs need in the desktop system's terms.
#ifndef VOR_PLATFORM_PATHS_H_
#define VOR_PLATFORM_PATHS_H_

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

}  // namespace vor::platform

#endif  // VOR_PLATFORM_PATHS_H_
