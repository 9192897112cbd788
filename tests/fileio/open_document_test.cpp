// One open document: copies share its parts, and its index status under the index lock.
#include "fileio/open_document.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::TempDir;

namespace {

// The index is built by hand: line starts 0 and 2 and an end of 4 describe both lines of "a\nb\n",
// which the status below reports as 2 lines.
TEST(OpenDocument, CopiesShareEverythingAndCountMapHolders) {
  TempDir dir;
  auto mapped = map_file(dir.write("f.txt", "a\nb\n"));
  ASSERT_TRUE(mapped);
  LineIndex index;
  append_chunk(index, std::vector<std::uint64_t>{0, 2});
  index.end = 4;
  OpenDocument doc = new_open_document(std::move(*mapped), TextEncoding::Utf8, index, true);
  EXPECT_EQ(doc.file.use_count(), 1);
  // A copy adds a second holder of the same map, taking use_count from 1 to 2, and a cancel made
  // through the copy shows in the original's flag, so both share one flag.
  OpenDocument copy = doc;
  EXPECT_EQ(doc.file.use_count(), 2);
  EXPECT_FALSE(cancel_document(copy));
  EXPECT_TRUE(doc.cancel->load());
  EXPECT_EQ(index_status(doc)->total_lines, 2u);
  EXPECT_TRUE(*index_is_complete(doc));
  auto clone = clone_complete_index(doc);
  ASSERT_TRUE(clone && *clone);
  EXPECT_EQ((*clone)->total_lines, 2u);
}

}  // namespace
