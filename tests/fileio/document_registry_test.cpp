// Same-file tests and the registry operations under the documents lock.
#include "fileio/document_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::rewrite_file;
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

// Windows of one key, the file rewritten between their opens: each window reads the version it
// opened, a growth moves every window showing that version, and what an open, a release or a
// save gives back is exactly the records nothing shows any more (their indexing is stopped).
TEST(Registry, EachWindowReadsTheVersionItOpened) {
  using Records = std::vector<std::shared_ptr<OpenDocument>>;
  TempDir dir;
  auto file = dir.write("f.txt", "one\n");
  Documents documents;
  auto guard = lock_documents(documents);
  ASSERT_TRUE(guard);
  DocumentMap& map = **guard;
  auto first = mapped_document(file);
  EXPECT_EQ(map.open(file, "a", first), Records{});
  // The same version opened in another window: both read the new record.
  auto same = mapped_document(file);
  EXPECT_EQ(map.open(file, "b", same), Records{first});
  // Rewritten (in place, longer), then opened in a third window.
  ASSERT_TRUE(rewrite_file(file, "ONE, longer\n", true));
  auto rewritten = mapped_document(file);
  EXPECT_EQ(map.open(file, "c", rewritten), Records{});
  struct Shown {
    std::string window;
    std::shared_ptr<OpenDocument> record;
  };
  auto expect_shown = [&](const std::vector<Shown>& shown, int step) {
    for (const auto& s : shown) EXPECT_EQ(map.find(file, s.window), s.record) << "window " << s.window << ", step " << step;
  };
  expect_shown({{"a", same}, {"b", same}, {"c", rewritten}, {"never opened", rewritten}}, 1);
  EXPECT_EQ(map.find(file), rewritten);
  EXPECT_EQ(map.maps_of_file(identity_of(*first->file)).size(), 2u);
  // The older version grows (its file mapped again): both windows showing it move.
  auto grown = mapped_document(file);
  EXPECT_EQ(map.replace_record(*same, grown), std::vector<std::string>{file});
  EXPECT_FALSE(map.holds_record(*same));
  expect_shown({{"a", grown}, {"b", grown}, {"c", rewritten}}, 2);
  // Once no window shows the key's record, a window's own version takes its place.
  EXPECT_EQ(map.release(file, "c"), Records{rewritten});
  EXPECT_EQ(map.find(file), grown);
  // A reload in one window leaves the other's version; its save brings it to the key's record.
  ASSERT_TRUE(rewrite_file(file, "reloaded\n", true));
  auto reloaded = mapped_document(file);
  EXPECT_EQ(map.open(file, "a", reloaded), Records{});
  expect_shown({{"a", reloaded}, {"b", grown}}, 3);
  EXPECT_EQ(map.follow_key(file, "b"), grown);
  expect_shown({{"a", reloaded}, {"b", reloaded}}, 4);
  EXPECT_EQ(map.release(file, "a"), Records{});
  EXPECT_EQ(map.release(file, "b"), Records{reloaded});
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find(file, "b"), nullptr);
}

}  // namespace
