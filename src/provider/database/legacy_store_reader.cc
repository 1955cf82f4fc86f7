#include "provider/database/legacy_store_reader.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "provider/database/file_steps.h"

namespace {

constexpr char kHeaderText[] = "** This file contains an SQLite 2.1 database **";
static_assert(sizeof(kHeaderText) == LegacyStoreReader::kHeaderSize);
constexpr uint32_t kByteOrderMark = 0xDAE37528;
constexpr size_t kPage = LegacyStoreReader::kPageSize;
constexpr uint32_t kRootPage = 2;

// Cells: 12 header bytes, at most kMaxLocal payload bytes, then (only when the payload is
// longer) the first overflow page's number at kOverflowField.
constexpr size_t kCellHeader = 12;
constexpr size_t kMaxLocal = 236;
constexpr size_t kOverflowField = kCellHeader + kMaxLocal;
// An overflow page: the next page's number, then payload.
constexpr size_t kOverflowPayload = kPage - 4;
// Deeper than any tree of 1024-byte pages that a file of 2^32 pages can hold.
constexpr int kMaxDepth = 40;

// Journal magic: the first seven bytes are shared, the last one gives the journal format.
constexpr unsigned char kJournalMagic[7] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63};
constexpr unsigned char kJournalFormat1 = 0xd4;
constexpr unsigned char kJournalFormat2 = 0xd5;
constexpr unsigned char kJournalFormat3 = 0xd6;

// Every failure of the reader is a damaged image.
#define LEGACY_CHECK(function, condition) VOR_DATABASE_CHECK(function, condition, 11)

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t LittleEndian32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Integers inside pages, in the byte order of the machine that wrote the file.
class ByteOrder {
 public:
  explicit ByteOrder(bool big_endian) : big_endian_(big_endian) {}
  uint32_t U32(const unsigned char* p) const {
    return big_endian_ ? BigEndian32(p) : LittleEndian32(p);
  }
  bool big_endian() const { return big_endian_; }
  uint32_t U16(const unsigned char* p) const {
    return big_endian_ ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
  }

 private:
  bool big_endian_;
};

// The byte order that page 1 announces.
ByteOrder OrderOfPageOne(const unsigned char* page_one, const char* function) {
  LEGACY_CHECK(function, std::memcmp(page_one, kHeaderText, sizeof(kHeaderText)) == 0);
  if (LittleEndian32(page_one + sizeof(kHeaderText)) == kByteOrderMark) return ByteOrder(false);
  LEGACY_CHECK(function, BigEndian32(page_one + sizeof(kHeaderText)) == kByteOrderMark);
  return ByteOrder(true);
}

// The pages of the file as the last committed transaction left them: the file image with the
// journal's original pages put back. Owns a wiped copy (records hold encrypted keys).
class PageImage {
 public:
  PageImage(std::string_view file, std::string_view journal);

  uint32_t pages() const { return pages_; }
  const ByteOrder& order() const { return order_; }
  // Page `number` (1-based); raises 11 for a number outside the image.
  const unsigned char* Page(uint32_t number, const char* function) const {
    LEGACY_CHECK(function, number >= 1 && number <= pages_);
    return bytes_.data() + (size_t{number} - 1) * kPage;
  }

 private:
  // Puts the journal's pages back; returns false when the journal changes nothing.
  bool RollBack(std::string_view file, std::string_view journal);

  ByteOrder order_{false};
  uint32_t pages_ = 0;
  SecureBuffer bytes_;
};

PageImage::PageImage(std::string_view file, std::string_view journal) {
  constexpr const char* kFunction = "LegacyStoreReader::Open";
  LEGACY_CHECK(kFunction, file.size() >= kPage);
  const auto* head = reinterpret_cast<const unsigned char*>(file.data());
  order_ = OrderOfPageOne(head, kFunction);
  if (!RollBack(file, journal)) {
    LEGACY_CHECK(kFunction, file.size() % kPage == 0 && file.size() / kPage <= UINT32_MAX);
    pages_ = static_cast<uint32_t>(file.size() / kPage);
    bytes_ = SecureBuffer(file.data(), file.size());
  }
  // The journal may have put page 1 back: it must still be page 1 of this format and order.
  LEGACY_CHECK(kFunction, OrderOfPageOne(Page(1, kFunction), kFunction).big_endian() ==
                              order_.big_endian());
  LEGACY_CHECK(kFunction, pages_ >= kRootPage);
}

bool PageImage::RollBack(std::string_view file, std::string_view journal) {
  constexpr const char* kFunction = "LegacyStoreReader::RollBack";
  const auto* j = reinterpret_cast<const unsigned char*>(journal.data());
  // Shorter than any header: nothing to put back.
  if (journal.size() < sizeof(kJournalMagic) + 1) return false;
  LEGACY_CHECK(kFunction, LegacyStoreReader::HasJournalMagic(j, journal.size()));
  const unsigned char format = j[sizeof(kJournalMagic)];
  const bool checksummed = format == kJournalFormat3;
  const size_t header = checksummed ? 20 : 12;
  if (journal.size() < header) return false;
  // Format 1 writes its integers in the machine's order, the later formats big-endian.
  const ByteOrder numbers(format == kJournalFormat1 ? order_ : ByteOrder(true));
  const size_t record_size = 4 + kPage + (checksummed ? 4 : 0);
  const size_t available = (journal.size() - header) / record_size;
  size_t records = available;
  uint32_t seed = 0;
  uint32_t original_pages = 0;
  if (checksummed) {
    const uint32_t count = numbers.U32(j + 8);
    if (count != 0xFFFFFFFFu) records = std::min<size_t>(count, available);
    seed = numbers.U32(j + 12);
    original_pages = numbers.U32(j + 16);
  } else {
    original_pages = numbers.U32(j + 8);
  }

  // Every page of the original size comes from the file or from the journal, so a size beyond
  // both cannot be this file's.
  const size_t file_pages = file.size() / kPage;
  LEGACY_CHECK(kFunction, original_pages <= file_pages + records);
  pages_ = original_pages;
  bytes_ = SecureBuffer(size_t{original_pages} * kPage);
  std::vector<bool> present(size_t{original_pages} + 1, false);
  const size_t kept = std::min<size_t>(file_pages, original_pages);
  if (kept > 0) std::memcpy(bytes_.mutable_data(), file.data(), kept * kPage);
  std::fill(present.begin() + 1, present.begin() + 1 + static_cast<ptrdiff_t>(kept), true);

  for (size_t i = 0; i < records; ++i) {
    const unsigned char* record = j + header + i * record_size;
    const uint32_t number = numbers.U32(record);
    if (number == 0) break;
    if (checksummed && BigEndian32(record + 4 + kPage) != seed + number) break;
    if (number > original_pages) continue;
    std::memcpy(bytes_.mutable_data() + (size_t{number} - 1) * kPage, record + 4, kPage);
    present[number] = true;
  }
  for (uint32_t number = 1; number <= original_pages; ++number) {
    LEGACY_CHECK(kFunction, present[number]);
  }
  return true;
}

// Walks the tree rooted at page 2 in key order and collects its entries.
class TreeWalker {
 public:
  TreeWalker(const PageImage& image, std::vector<DatabaseRecord>& out)
      : image_(image), order_(image.order()), seen_(size_t{image.pages()} + 1, false), out_(out) {}

  void Walk() { WalkPage(kRootPage, 0); }

 private:
  static constexpr const char* kFunction = "LegacyStoreReader::Walk";

  struct Cell {
    uint32_t left;
    uint32_t key_length;
    uint32_t data_length;
    const unsigned char* bytes;
  };

  // Marks a page as used; a page reached twice (a loop, or a page of two owners) is damage.
  const unsigned char* Claim(uint32_t number) {
    const unsigned char* page = image_.Page(number, kFunction);
    LEGACY_CHECK(kFunction, !seen_[number]);
    seen_[number] = true;
    return page;
  }

  std::vector<Cell> CellsOf(const unsigned char* page) const;
  void WalkPage(uint32_t number, int depth);
  void Emit(const Cell& cell);

  const PageImage& image_;
  ByteOrder order_;
  std::vector<bool> seen_;
  std::vector<DatabaseRecord>& out_;
  int leaf_depth_ = -1;
};

std::vector<TreeWalker::Cell> TreeWalker::CellsOf(const unsigned char* page) const {
  // Cells may not overlap each other or the page header: every 4-byte unit has one owner.
  // This also ends a "next" list that comes back on itself.
  std::bitset<kPage / 4> used;
  used.set(0);
  used.set(1);
  std::vector<Cell> cells;
  for (uint32_t offset = order_.U16(page + 4); offset != 0;) {
    LEGACY_CHECK(kFunction, offset % 4 == 0 && offset + kCellHeader <= kPage);
    const unsigned char* c = page + offset;
    Cell cell{order_.U32(c), order_.U16(c + 4) | (uint32_t{c[8]} << 16),
              order_.U16(c + 10) | (uint32_t{c[9]} << 16), c};
    const size_t payload = size_t{cell.key_length} + cell.data_length;
    const size_t size = payload > kMaxLocal ? kOverflowField + 4 : kCellHeader + (payload + 3) / 4 * 4;
    LEGACY_CHECK(kFunction, offset + size <= kPage);
    for (size_t unit = offset / 4; unit < (offset + size) / 4; ++unit) {
      LEGACY_CHECK(kFunction, !used.test(unit));
      used.set(unit);
    }
    cells.push_back(cell);
    offset = order_.U16(c + 6);
  }
  return cells;
}

void TreeWalker::WalkPage(uint32_t number, int depth) {
  LEGACY_CHECK(kFunction, depth <= kMaxDepth);
  const unsigned char* page = Claim(number);
  const uint32_t right = order_.U32(page);
  const bool leaf = right == 0;
  const std::vector<Cell> cells = CellsOf(page);
  for (const Cell& cell : cells) LEGACY_CHECK(kFunction, (cell.left == 0) == leaf);
  if (leaf) {
    // Every leaf of a B-tree lies at the same depth.
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    LEGACY_CHECK(kFunction, depth == leaf_depth_);
  }
  for (const Cell& cell : cells) {
    if (!leaf) WalkPage(cell.left, depth + 1);
    Emit(cell);
  }
  if (!leaf) WalkPage(right, depth + 1);
}

void TreeWalker::Emit(const Cell& cell) {
  const size_t payload = size_t{cell.key_length} + cell.data_length;
  // A payload cannot be longer than the pages that could hold it.
  LEGACY_CHECK(kFunction, payload <= kMaxLocal + size_t{image_.pages()} * kOverflowPayload);
  SecureBuffer bytes(payload);
  unsigned char* to = bytes.mutable_data();
  const size_t local = std::min(payload, kMaxLocal);
  if (local > 0) std::memcpy(to, cell.bytes + kCellHeader, local);
  size_t done = local;
  if (payload > kMaxLocal) {
    uint32_t next = order_.U32(cell.bytes + kOverflowField);
    while (done < payload) {
      LEGACY_CHECK(kFunction, next != 0);
      const unsigned char* page = Claim(next);
      const size_t take = std::min(payload - done, kOverflowPayload);
      std::memcpy(to + done, page + 4, take);
      done += take;
      next = order_.U32(page);
    }
    LEGACY_CHECK(kFunction, next == 0);
  }
  DatabaseRecord record{SecureBuffer(bytes.data(), cell.key_length),
                        SecureBuffer(bytes.data() + cell.key_length, cell.data_length)};
  // Keys rise strictly in key order (bytewise, the shorter first on a common prefix).
  if (!out_.empty()) {
    const SecureBuffer& last = out_.back().key;
    const size_t common = std::min(last.size(), record.key.size());
    const int compared = common > 0 ? std::memcmp(last.data(), record.key.data(), common) : 0;
    LEGACY_CHECK(kFunction, compared < 0 || (compared == 0 && last.size() < record.key.size()));
  }
  out_.push_back(std::move(record));
}

}  // namespace

bool LegacyStoreReader::HasHeader(const void* head, size_t size) {
  return size >= kHeaderSize && std::memcmp(head, kHeaderText, kHeaderSize) == 0;
}

bool LegacyStoreReader::HasJournalMagic(const void* head, size_t size) {
  if (size < sizeof(kJournalMagic) + 1) return false;
  const auto* bytes = static_cast<const unsigned char*>(head);
  const unsigned char format = bytes[sizeof(kJournalMagic)];
  return std::memcmp(bytes, kJournalMagic, sizeof(kJournalMagic)) == 0 &&
         (format == kJournalFormat1 || format == kJournalFormat2 || format == kJournalFormat3);
}

std::vector<DatabaseRecord> LegacyStoreReader::ReadRecords(std::string_view file,
                                                           std::string_view journal) {
  const PageImage image(file, journal);
  std::vector<DatabaseRecord> records;
  TreeWalker(image, records).Walk();
  return records;
}
