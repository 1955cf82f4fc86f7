// Arbitrary bytes as a store file of the original format and its rollback journal. The reader
// must either give records or raise DatabaseException 11; it must never read outside the
// images, loop or crash.
//
// Input: 4 bytes (little-endian) giving the journal's length, the journal, then the file; a
// shorter input is a file alone. Seed with the fixture files, for example
//   printf '\0\0\0\0' | cat - basic.vor > seeds/basic
// and a seed of interrupted.vor with its journal in front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/exception.h"
#include "provider/database/legacy_store_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view journal;
  if (input.size() >= 4) {
    const size_t length = data[0] | (size_t{data[1]} << 8) | (size_t{data[2]} << 16) |
                          (size_t{data[3]} << 24);
    input.remove_prefix(4);
    journal = input.substr(0, length);
    input.remove_prefix(journal.size());
  }
  try {
    const auto records = LegacyStoreReader::ReadRecords(input, journal);
    // Records come out in strictly rising key order; anything else is a reader fault.
    for (size_t i = 1; i < records.size(); ++i) {
      if (!(records[i - 1].key.view() < records[i].key.view())) std::abort();
    }
  } catch (const DatabaseException& failure) {
    if (failure.code() != 11) std::abort();
  }
  return 0;
}
