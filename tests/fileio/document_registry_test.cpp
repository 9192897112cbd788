// Same-file tests and the registry operations under the documents lock.
#include "fileio/document_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::TempDir;

namespace {

TEST(SameFilePath, Spellings) {
  TempDir dir;
  auto file = dir.write("f.txt", "x");
  std::filesystem::create_symlink(file, dir.file("link"));
  auto dotted = (dir.path() / "." / "f.txt").string();
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {file, file, true},
      {file, dotted, true},
      {file, dir.file("link"), true},
      {file, dir.file("other"), false},
      {dir.file("nope"), dir.file("nope"), true},                       // byte-equal texts always match
      {dir.file("nope"), (dir.path() / "." / "nope").string(), false},  // unresolvable spellings never do
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Registry, InsertFindRemoveAndNamesOfOneFile) {
  TempDir dir;
  auto file = dir.write("f.txt", "abc");
  std::filesystem::create_symlink(file, dir.file("link"));
  auto mapped = map_file(file);
  ASSERT_TRUE(mapped);
  auto doc = std::make_shared<OpenDocument>(new_open_document(*mapped, TextEncoding::Utf8, {}, false));
  Documents documents;
  auto map = lock_documents(documents);
  ASSERT_TRUE(map);
  EXPECT_EQ(insert_document(**map, file, doc), nullptr);
  EXPECT_EQ(insert_document(**map, dir.file("link"), doc), nullptr);
  auto other = std::make_shared<OpenDocument>(*doc);
  EXPECT_EQ(insert_document(**map, file, other), doc);  // the displaced record comes back
  EXPECT_EQ(find_document(**map, file), other);
  EXPECT_EQ(find_document(**map, dir.file("f.txt.")), nullptr);

  EXPECT_EQ(keys_naming_file(**map, file).size(), 2u);
  EXPECT_EQ(other_keys_naming_file(**map, file), std::vector<std::string>{dir.file("link")});
  auto removed = remove_keys(**map, {dir.file("link"), dir.file("absent")});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].first, dir.file("link"));
  EXPECT_EQ((**map).size(), 1u);
}

}  // namespace
