// Text form of a hive file (described for users in docs/platform.md):
//
//   vor-registry-hive 1
//   [SOFTWARE\Vor\Default]
//   sz Store=/home/ann/vor/store.db
//   dword Retries=3
//   .end
//
// One "[path]" line per key in depth-first creation order ("[]" carries the root's values),
// followed by that key's values. Key name components escape '%', control bytes and DEL as
// %HH. Value names and string values escape '\' as \\, newline, CR and tab as \n \r \t, other
// control bytes and DEL as \xHH; a name also escapes '=' as \=. The ".end" line closes the
// file, so a file cut short is recognised as damaged.
#ifndef VOR_PLATFORM_SRC_HIVE_FORMAT_H_
#define VOR_PLATFORM_SRC_HIVE_FORMAT_H_

#include <memory>
#include <string>
#include <string_view>

#include "hive_tree.h"

namespace vor::platform::internal {

std::string SerializeHive(const HiveKey& root);

// The tree described by `text`, or nullptr when the text is not a well-formed hive. Empty
// text is an empty hive (a zero-length file holds nothing that could be lost).
std::unique_ptr<HiveKey> ParseHive(std::string_view text);

// Escaping of single fields, exposed for tests.
std::string EscapeKeyComponent(std::string_view component);
std::string EscapeValueName(std::string_view name);
std::string EscapeValueText(std::string_view text);

}  // namespace vor::platform::internal

#endif  // VOR_PLATFORM_SRC_HIVE_FORMAT_H_
