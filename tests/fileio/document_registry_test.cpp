// Same-file tests and the registry operations under the documents lock.
#include "fileio/document_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::shared_ptr<OpenDocument> mapped_document(const std::string& path) {
  auto mapped = map_file(path);
  EXPECT_TRUE(mapped) << path;
  return std::make_shared<OpenDocument>(new_open_document(*mapped, TextEncoding::Utf8, {}, false));
}

TEST(Registry, InsertFindRemove) {
  TempDir dir;
  auto file = dir.write("f.txt", "abc");
  auto doc = mapped_document(file);
  Documents documents;
  auto map = lock_documents(documents);
  ASSERT_TRUE(map);
  EXPECT_EQ(insert_document(**map, file, doc), nullptr);
  EXPECT_EQ(insert_document(**map, dir.file("./f.txt"), doc), nullptr);
  auto other = std::make_shared<OpenDocument>(*doc);
  EXPECT_EQ(insert_document(**map, file, other), doc);  // the displaced record comes back
  EXPECT_EQ(find_document(**map, file), other);
  EXPECT_EQ(find_document(**map, dir.file("f.txt.")), nullptr);
  // The displaced record left its place under the file's identity: the file has two keys.
  EXPECT_EQ((**map).keys_mapping(identity_of(*doc->file)).size(), 2u);
  auto removed = remove_keys(**map, {dir.file("./f.txt"), dir.file("absent")});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].first, dir.file("./f.txt"));
  EXPECT_EQ((**map).size(), 1u);
  EXPECT_EQ((**map).keys_mapping(identity_of(*doc->file)), std::vector<std::string>{file});
  remove_document(**map, file);
  EXPECT_TRUE((**map).keys_mapping(identity_of(*doc->file)).empty());
}

// Which keys a release of `path` takes: every name the file is open under, found by the identity
// each key's record maps, whatever the other keys are.
TEST(Registry, KeysNamingFileByIdentity) {
  TempDir dir;
  auto file = dir.write("f.txt", "abc");
  auto other = dir.write("g.txt", "abc");
  std::filesystem::create_symlink(file, dir.file("link"));
  std::filesystem::create_hard_link(file, dir.file("hard"));
  const std::string dotted = dir.file("./f.txt"), link = dir.file("link"), hard = dir.file("hard");
  Documents documents;
  auto map = lock_documents(documents);
  ASSERT_TRUE(map);
  for (const auto& key : {file, dotted, link, hard, other}) insert_document(**map, key, mapped_document(key));
  // Many unrelated documents change nothing.
  for (int i = 0; i < 200; ++i) {
    auto path = dir.write("n" + std::to_string(i), "n");
    insert_document(**map, path, mapped_document(path));
  }
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<std::string> all_names = sorted({file, dotted, link, hard});
  for (const auto& name : {file, dotted, link, hard})
    EXPECT_EQ(sorted(keys_naming_file(**map, name, identity_of_path(name))), all_names) << name;
  EXPECT_EQ(keys_naming_file(**map, other, identity_of_path(other)), std::vector<std::string>{other});
  // A path never opened that names the file (another spelling) finds its keys; one naming
  // nothing finds none.
  EXPECT_EQ(sorted(keys_naming_file(**map, dir.file("./link"), identity_of_path(dir.file("./link")))), all_names);
  EXPECT_TRUE(keys_naming_file(**map, dir.file("absent"), identity_of_path(dir.file("absent"))).empty());

  // Another program replaced the file since: its keys still map the old one, and a release of the
  // path finds them through the record under the path.
  std::filesystem::remove(file);
  dir.write("f.txt", "new");
  EXPECT_EQ(sorted(keys_naming_file(**map, file, identity_of_path(file))), all_names);
  // Gone altogether: the record under the path still leads to the file's other names.
  std::filesystem::remove(file);
  EXPECT_EQ(sorted(keys_naming_file(**map, file, identity_of_path(file))), all_names);
}

}  // namespace
