// Test and benchmark support for store files in the original format, written from the format's
// description (tests/legacy-store/FORMAT.md): a writer that lays sorted records out as a
// B-tree rooted at page 2, and a plain description of an existing file's tree and overflow
// pages so that tests can damage chosen parts of it.
//
// Neither checks its input as the library's reader does: they work on files known to be good.
#ifndef VOR_PROVIDER_DATABASE_TESTS_LEGACY_STORE_FILE_H_
#define VOR_PROVIDER_DATABASE_TESTS_LEGACY_STORE_FILE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace legacy_test {

constexpr size_t kPage = 1024;

// (key, data) pairs; the writer wants them sorted by key (bytewise, shorter first) and unique.
using Records = std::vector<std::pair<std::string, std::string>>;

// The bytes of a store file holding `records`, integers in little- or big-endian order.
std::string WriteLegacyFile(const Records& records, bool big_endian = false);

// What a tree page looks like, as far as the damage tests need it.
struct TreePage {
  uint32_t number = 0;
  uint32_t right = 0;  // 0 on leaves
  std::vector<uint32_t> children;  // left children of the cells, in list order
  std::vector<uint32_t> cell_offsets;
  // First overflow page of each cell whose payload overflows (0 for cells that do not).
  std::vector<uint32_t> overflow;
};

// The tree pages of a little-endian file (reached from page 2), in walk order.
std::vector<TreePage> DescribeTree(const std::string& file);

// Little-endian helpers for patching files.
uint32_t ReadU32(const std::string& bytes, size_t offset);
void WriteU32(std::string& bytes, size_t offset, uint32_t value);

}  // namespace legacy_test

#endif  // VOR_PROVIDER_DATABASE_TESTS_LEGACY_STORE_FILE_H_
