/*
 * Helpers for the legacy-format tests. They find the fixture files in a folder fixed at build time
 * and copy a fixture, with its journal when it has one, into a scratch folder. They also parse a
 * manifest of whitespace-separated fields and build the line a record of given key and data should
 * have, so a test can compare a migrated store with its manifest line by line.
 */
#include "legacy_fixtures.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace legacy_test {
namespace {

// Lowercase hex, two digits per byte, high nibble first: byte 0x4b gives "4b".
std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

}  // namespace

std::string FixtureFolder() {
#ifdef VOR_LEGACY_FIXTURES
  return VOR_LEGACY_FIXTURES;
#else
  return "legacy-store";
#endif
}

std::string FixturePath(const std::string& name) { return FixtureFolder() + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// symlink_status makes a dangling link count as existing; any lookup error reads as absent.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string CopyFixture(const std::string& name, const std::string& folder) {
  const std::string copy = folder + "/" + name;
  WriteFile(copy, ReadFile(FixturePath(name)));
  // A fixture left with a pending journal is only reproduced if its journal comes along.
  if (Exists(FixturePath(name + "-journal"))) {
    WriteFile(copy + "-journal", ReadFile(FixturePath(name + "-journal")));
  }
  return copy;
}

std::vector<ManifestLine> ReadManifest(const std::string& name) {
  std::istringstream in(ReadFile(FixturePath(name)));
  std::vector<ManifestLine> lines;
  // One line object is reused; reading stops at the first entry that does not parse as all four
  // fields.
  ManifestLine line;
  while (in >> line.kind >> line.key_hex >> line.length >> line.sha256_hex) lines.push_back(line);
  return lines;
}

// kind is the key's first byte (empty for an empty key) and the digest is SHA-256 of the data.
ManifestLine LineOf(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return {key.substr(0, 1), Hex(reinterpret_cast<const unsigned char*>(key.data()), key.size()),
          data.size(), Hex(digest, size)};
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator order is unspecified; sorting makes the listing comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace legacy_test
