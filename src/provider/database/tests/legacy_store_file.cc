/*
 * Writes whole store files in the original format from sorted records and describes the tree of an
 * existing file. Writer::Write puts the header on page 1 and reserves page 2 for the root. It then
 * packs the records into leaf pages, lifting one record between each pair of neighbouring pages
 * into the level above, and repeats this level by level until a single page remains, which becomes
 * page 2. Pages are appended in the order levels are finished, so every child page exists before
 * its parent names it, and WritePage appends each cell's overflow chain as it writes that cell.
 * DescribeTree walks a little-endian file down from page 2 using the same cell layout, and ReadU32
 * and WriteU32 let tests patch what it finds.
 */
#include "legacy_store_file.h"

#include <algorithm>
#include <cstring>

namespace legacy_test {
namespace {

constexpr char kHeader[] = "** This file contains an SQLite 2.1 database **";
// Written at byte 48 of page 1, in the byte order the file is written in.
constexpr uint32_t kByteOrderMark = 0xDAE37528;
// Payloads up to this many bytes sit wholly inside their cell; longer ones keep this many bytes
// locally and continue on overflow pages.
constexpr size_t kMaxLocal = 236;
// Each overflow page spends its first 4 bytes on the next page's number (0 at the end of the
// chain), leaving 1020 bytes for payload.
constexpr size_t kOverflowPayload = kPage - 4;

// Bytes a record's cell takes on its page: a 12-byte header plus the payload rounded up to a
// multiple of 4, or for an overflowing payload the 236 local bytes and a 4-byte overflow link. For
// example, a 3-byte key with 4-byte data takes 12 + 8 = 20, and any payload over 236 takes 252, so
// a cell always fits on an empty page.
size_t CellSize(const std::pair<std::string, std::string>& record) {
  const size_t payload = record.first.size() + record.second.size();
  return payload > kMaxLocal ? 12 + kMaxLocal + 4 : 12 + (payload + 3) / 4 * 4;
}

// Builds the file in file_, writing every integer in the byte order chosen at construction; Write
// clears file_ first, so one Writer can write more than once.
class Writer {
 public:
  explicit Writer(bool big_endian) : big_endian_(big_endian) {}

  std::string Write(const Records& records);

 private:
  // One page's cells: record indexes of this level and their left children.
  struct PagePlan {
    // Lefts stays empty on leaves; on interior levels it holds one child per item, and right stays
    // 0 on leaves.
    std::vector<size_t> items;
    std::vector<uint32_t> lefts;
    uint32_t right = 0;
  };

  // Appends a zeroed page and returns its 1-based number; the zeros leave every link and unused
  // field 0 unless something writes it.
  uint32_t NewPage() {
    file_.append(kPage, '\0');
    return static_cast<uint32_t>(file_.size() / kPage);
  }
  void Put32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
      file_[offset + i] = static_cast<char>((value >> shift) & 0xff);
    }
  }
  void Put16(size_t offset, uint32_t value) {
    // Low byte first for little-endian, high byte first for big-endian.
    file_[offset + (big_endian_ ? 1 : 0)] = static_cast<char>(value & 0xff);
    file_[offset + (big_endian_ ? 0 : 1)] = static_cast<char>((value >> 8) & 0xff);
  }
  void WritePage(uint32_t number, const PagePlan& plan, const Records& records);

  bool big_endian_;
  std::string file_;
};

// Lays out a planned page: bytes 0-3 hold the right child and bytes 4-5 the offset of the first
// cell (0 on an empty page). Cells follow from offset 8 in list order, each linked to the next
// through bytes 6-7 of its header, with 0 on the last cell.
void Writer::WritePage(uint32_t number, const PagePlan& plan, const Records& records) {
  const size_t base = (size_t{number} - 1) * kPage;
  Put32(base, plan.right);
  size_t offset = 8;
  Put16(base + 4, plan.items.empty() ? 0 : 8);
  Put16(base + 6, 0);
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const auto& [key, data] = records[plan.items[i]];
    const std::string payload = key + data;
    const size_t size = CellSize(records[plan.items[i]]);
    const size_t cell = base + offset;
    // Cell header: the left child, the key length's low 16 bits, the next cell's offset, the high
    // bytes of the key and data lengths, and the data length's low 16 bits, so lengths reach 24
    // bits.
    Put32(cell, plan.lefts.empty() ? 0 : plan.lefts[i]);
    Put16(cell + 4, key.size() & 0xffff);
    Put16(cell + 6, i + 1 < plan.items.size() ? offset + size : 0);
    file_[cell + 8] = static_cast<char>((key.size() >> 16) & 0xff);
    file_[cell + 9] = static_cast<char>((data.size() >> 16) & 0xff);
    Put16(cell + 10, data.size() & 0xffff);
    std::memcpy(&file_[cell + 12], payload.data(), std::min(payload.size(), kMaxLocal));
    if (payload.size() > kMaxLocal) {
      // Overflow pages are appended, so page references stay valid while the file grows.
      size_t done = kMaxLocal;
      // The link field is first the cell's 4 bytes after the local payload, then the first 4 bytes
      // of each overflow page in turn; the last page's link stays 0 from NewPage.
      size_t link = cell + 12 + kMaxLocal;
      while (done < payload.size()) {
        const uint32_t page = NewPage();
        Put32(link, page);
        const size_t take = std::min(payload.size() - done, kOverflowPayload);
        std::memcpy(&file_[(size_t{page} - 1) * kPage + 4], payload.data() + done, take);
        done += take;
        link = (size_t{page} - 1) * kPage;
      }
    }
    offset += size;
  }
}

std::string Writer::Write(const Records& records) {
  file_.clear();
  NewPage();
  // sizeof includes the terminating null, so that byte is copied too.
  std::memcpy(file_.data(), kHeader, sizeof(kHeader));
  Put32(48, kByteOrderMark);
  NewPage();  // page 2, the root, written last

  // Level by level: the items of a level are record indexes; between two pages of a level
  // one item goes up as the separator, with the left page as its left child.
  std::vector<size_t> items(records.size());
  // The leaf level starts with every record index, in the given order.
  for (size_t i = 0; i < items.size(); ++i) items[i] = i;
  std::vector<uint32_t> children;  // pages of the level below (empty for leaves)
  for (;;) {
    std::vector<PagePlan> plans;
    std::vector<size_t> separators;
    PagePlan current;
    // Used counts the bytes taken on the current page, starting past the 8-byte page header.
    size_t used = 8;
    size_t child = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const size_t size = CellSize(records[items[i]]);
      // A cell that does not fit closes the current page, unless that page is still empty. The
      // item that did not fit goes up as the separator and belongs to no page on this level.
      if (used + size > kPage && !current.items.empty()) {
        size_t separator = items[i];
        const bool last = i + 1 == items.size();
        if (last) {
          // No item would follow this one: the page's own last item goes up instead, and
          // this one starts the next page.
          separator = current.items.back();
          current.items.pop_back();
          // On interior levels the popped item's left child becomes the closed page's right child,
          // so the child cursor steps back onto it.
          if (!children.empty()) {
            current.lefts.pop_back();
            --child;
          }
        }
        // The child after the page's last left child holds the keys between that page's last item
        // and the separator.
        if (!children.empty()) current.right = children[child++];
        plans.push_back(std::move(current));
        separators.push_back(separator);
        current = PagePlan();
        used = 8;
        if (!last) continue;
      }
      current.items.push_back(items[i]);
      if (!children.empty()) current.lefts.push_back(children[child++]);
      used += size;
    }
    if (!children.empty()) current.right = children[child++];
    plans.push_back(std::move(current));
    // A single page means this level is the root, and it goes into the reserved page 2; an empty
    // record list also ends here, with an empty root.
    if (plans.size() == 1) {
      WritePage(2, plans[0], records);
      return file_;
    }
    // This level's pages are appended before the next level is planned, so parents can name them.
    // In the next level, each separator's left child is the page before it and the last page
    // becomes the rightmost child.
    std::vector<uint32_t> pages;
    for (const PagePlan& plan : plans) {
      const uint32_t number = NewPage();
      WritePage(number, plan, records);
      pages.push_back(number);
    }
    items = std::move(separators);
    children = std::move(pages);
  }
}

}  // namespace

std::string WriteLegacyFile(const Records& records, bool big_endian) {
  return Writer(big_endian).Write(records);
}

// Always little-endian, whatever order the file was written in.
uint32_t ReadU32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

void WriteU32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Depth-first from page 2 using a stack, so the root is always the first entry. A page's right
// child is pushed before its left children, so the left children are popped last-first and the
// right subtree comes after them.
std::vector<TreePage> DescribeTree(const std::string& file) {
  std::vector<TreePage> pages;
  std::vector<uint32_t> pending = {2};
  while (!pending.empty()) {
    TreePage page;
    page.number = pending.back();
    pending.pop_back();
    const size_t base = (size_t{page.number} - 1) * kPage;
    page.right = ReadU32(file, base);
    // Only the low 16 bits (bytes 4-5) hold the first cell's offset.
    uint32_t offset = ReadU32(file, base + 4) & 0xffff;
    while (offset != 0) {
      const size_t cell = base + offset;
      // Bytes 4-7 of a cell hold the key length's low 16 bits, with the next cell's offset above
      // them.
      const uint32_t header = ReadU32(file, cell + 4);
      const size_t key = (header & 0xffff) | (size_t{static_cast<unsigned char>(file[cell + 8])} << 16);
      // Bytes 10-11 give the data length's low 16 bits, and byte 9 gives its high byte.
      const size_t data = (ReadU32(file, cell + 8) >> 16) |
                          (size_t{static_cast<unsigned char>(file[cell + 9])} << 16);
      page.cell_offsets.push_back(offset);
      page.children.push_back(ReadU32(file, cell));
      // The first overflow link sits right after the 236 local payload bytes.
      page.overflow.push_back(key + data > kMaxLocal ? ReadU32(file, cell + 12 + kMaxLocal) : 0);
      offset = header >> 16;
    }
    if (page.right != 0) pending.push_back(page.right);
    for (uint32_t child : page.children) {
      if (child != 0) pending.push_back(child);
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace legacy_test
