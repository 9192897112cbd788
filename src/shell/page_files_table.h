// Layout of the generated page-file table (see tools/embed_assets.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace quorlix::page_files_data {
struct PageFileSlot {
  const char* key;            // null for an empty slot
  const unsigned char* data;  // one brotli stream
  std::size_t size;
};
struct PageFileTable {
  std::uint64_t seed;
  const PageFileSlot* slots;
  std::size_t slot_count;
  std::size_t file_count;
};
extern const PageFileTable table;
}  // namespace quorlix::page_files_data
