// The store files in the original format under tests/legacy-store (written by the original
// B-tree layer outside this project) and their manifests. Tests copy them to a scratch folder;
// the originals are never opened for writing.
#ifndef VOR_PROVIDER_DATABASE_TESTS_LEGACY_FIXTURES_H_
#define VOR_PROVIDER_DATABASE_TESTS_LEGACY_FIXTURES_H_

#include <string>
#include <vector>

namespace legacy_test {

// Folder of the fixtures (set by the build as VOR_LEGACY_FIXTURES).
std::string FixtureFolder();
std::string FixturePath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Copies a fixture (and its "-journal" when it has one) into `folder`; returns the copy's path.
std::string CopyFixture(const std::string& name, const std::string& folder);

// One manifest line: kind letter, key in hex, data length, SHA-256 of the data in hex.
struct ManifestLine {
  std::string kind;
  std::string key_hex;
  size_t length = 0;
  std::string sha256_hex;
  bool operator==(const ManifestLine&) const = default;
};
std::vector<ManifestLine> ReadManifest(const std::string& name);
// The manifest line of one record.
ManifestLine LineOf(const std::string& key, const std::string& data);

// The names in `folder`, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

inline constexpr char kLegacyPassword[] = "Legacy Pass 2005";

}  // namespace legacy_test

#endif  // VOR_PROVIDER_DATABASE_TESTS_LEGACY_FIXTURES_H_
