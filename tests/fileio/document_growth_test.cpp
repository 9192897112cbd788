// A document whose file another program appends to: the index it carries into each grown version,
// extended over the appended bytes only, must be the index a fresh open builds of that version.
#include "fileio/document_growth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "fileio/background_index.h"
#include "fileio/document.h"
#include "temp_dir.h"

namespace quorlix::fileio {
namespace {

using testing::TempDir;

std::vector<std::uint64_t> starts_of(const OpenDocument& document) {
  auto state = document.state->lock(kIndexPoisoned);
  EXPECT_TRUE(state);
  std::vector<std::uint64_t> starts;
  for (std::uint64_t line = 0; line < (*state)->index.total_lines; ++line) starts.push_back(*line_start_offset((*state)->index, line));
  return starts;
}

OpenDocument fresh_index(const std::string& path) {
  auto file = map_file(path);
  EXPECT_TRUE(file);
  auto document = new_open_document(*file, TextEncoding::Utf8, LineIndex{}, false);
  run_background_index(document, {});
  return document;
}

std::string random_lines(std::mt19937& rng) {
  std::string out;
  const int lines = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < lines; ++i) {
    // Mostly short lines, now and then one longer than an index chunk.
    const int kind = std::uniform_int_distribution<int>(0, 40)(rng);
    const std::size_t length = kind == 0 ? 1'300'000 : std::uniform_int_distribution<std::size_t>(0, 120)(rng);
    out.append(length, static_cast<char>('a' + i % 26));
    out += '\n';
  }
  // A line still being written: the next append goes on with it.
  if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) out.append(std::uniform_int_distribution<std::size_t>(1, 30)(rng), 'p');
  if (out.empty()) out = "x";
  return out;
}

TEST(DocumentGrowth, TheCarriedIndexEqualsAFreshOneAfterRandomAppends) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "first " + std::to_string(i) + "\n";
    if (seed % 2 == 0) text.resize(40);  // a file whose lines are all counted when it opens
    const std::string path = dir.write("log.txt", text);
    Documents documents;
    auto file = map_file(path);
    ASSERT_TRUE(file);
    auto first = index_head_lines(**file, kFirstLines, TextEncoding::Utf8);
    ASSERT_TRUE(first);
    OpenDocument document =
        new_open_document(settle_descriptor(std::move(*file)), TextEncoding::Utf8, std::move(first->index), first->complete);
    insert_document(**documents.lock(""), path, std::make_shared<OpenDocument>(document));
    if (!first->complete) run_background_index(document, {});
    std::vector<std::string> stamps{stamp_text(document.file->stamp())};

    for (int step = 0; step < 12; ++step) {
      std::ofstream(path, std::ios::app | std::ios::binary) << random_lines(rng);
      auto version = document.file->check_unchanged();
      ASSERT_TRUE(version) << version.error();
      ASSERT_EQ(*version, FileVersion::Grown);
      auto taken = take_in_growth(documents, path, "main", document);
      ASSERT_TRUE(taken) << taken.error();
      EXPECT_EQ(taken->keys, std::vector<std::string>{path});
      EXPECT_EQ(taken->grown_from, stamps.back());
      document = taken->document;
      EXPECT_TRUE(names_version_of(document, stamps.front()));
      // What the pages tell this document's appends by, from the first growth to the last.
      EXPECT_EQ(document.grown_from->first, stamps.front());
      stamps.push_back(stamp_text(document.file->stamp()));
      // Now and then the next append comes before the index got through this one.
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0 && step < 11) continue;
      run_background_index(document, {}, IndexFrom::IndexEnd);
      ASSERT_TRUE(*index_is_complete(document));
      EXPECT_EQ(starts_of(document), starts_of(fresh_index(path))) << "step " << step;
      auto status = index_status(document);
      auto lines = read_line_range(document, status->total_lines - 1, status->total_lines);
      ASSERT_TRUE(lines) << lines.error();
    }
  }
}

// However many appends a document took in, a page that names any version it passed through is
// served; a version of another file, one from before the document opened it, or one no append
// of the chain can have been (too long, or of another time) is not.
TEST(DocumentGrowth, EveryVersionOfALongChainIsNamedAndNoOther) {
  TempDir dir;
  const std::string path = dir.write("log.txt", "first line\n");
  Documents documents;
  auto file = map_file(path);
  ASSERT_TRUE(file);
  OpenDocument document = new_open_document(settle_descriptor(std::move(*file)), TextEncoding::Utf8,
                                            index_head_lines(**map_file(path), kFirstLines, TextEncoding::Utf8)->index, true);
  insert_document(**documents.lock(""), path, std::make_shared<OpenDocument>(document));
  std::vector<FileStamp> chain{document.file->stamp()};
  for (int step = 0; step < 300; ++step) {
    std::ofstream(path, std::ios::app | std::ios::binary) << "line " << step << "\n";
    auto taken = take_in_growth(documents, path, "main", document);
    ASSERT_TRUE(taken) << taken.error();
    document = taken->document;
    chain.push_back(document.file->stamp());
  }
  for (const auto& version : chain) EXPECT_TRUE(names_version_of(document, stamp_text(version))) << stamp_text(version);
  const FileStamp first = chain.front(), now = chain.back();
  const auto later = [](FileTime t) { return FileTime{t.seconds + 1, t.nanos}; };
  const auto earlier = [](FileTime t) { return FileTime{t.seconds - 1, t.nanos}; };
  const FileStamp others[] = {
      {first.size, first.inode + 1, first.modified},        // another file
      {first.size - 1, first.inode, first.modified},        // before the document opened it
      {now.size, now.inode, earlier(*now.modified)},        // the document's length at another time
      {now.size + 5, now.inode, now.modified},              // longer than the file is
      {first.size, first.inode, earlier(*first.modified)},  // before the first version's time
      {chain[150].size, now.inode, later(*now.modified)},   // after the latest time
      {chain[150].size, now.inode, std::nullopt},           // without a time, in a timed chain
  };
  for (const auto& other : others) EXPECT_FALSE(names_version_of(document, stamp_text(other))) << stamp_text(other);
  EXPECT_FALSE(names_version_of(document, "absent"));
  // A document opened afresh at the same version carries no chain.
  auto reopened = new_open_document(*map_file(path), TextEncoding::Utf8, LineIndex{}, false);
  EXPECT_FALSE(names_version_of(reopened, stamp_text(first)));
  EXPECT_TRUE(names_version_of(reopened, stamp_text(now)));
}

// Only the record the read saw moves: a key whose record was replaced meanwhile (opened again)
// keeps the record it has, and no indexer is asked for.
TEST(DocumentGrowth, ARecordReplacedMeanwhileIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.write("log.txt", "one\ntwo\n");
  Documents documents;
  auto seen = new_open_document(*map_file(path), TextEncoding::Utf8,
                                index_first_lines(**map_file(path), kFirstLines, TextEncoding::Utf8)->index, true);
  auto newer = std::make_shared<OpenDocument>(seen);
  newer->state = std::make_shared<PoisonLock<IndexState>>(IndexState{});
  insert_document(**documents.lock(""), path, newer);
  std::ofstream(path, std::ios::app) << "three\n";
  auto taken = take_in_growth(documents, path, "main", seen);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->keys.empty());
  EXPECT_EQ(taken->document.state, newer->state);
}

// A file rewritten between the read that found it grown and the new map is no append.
TEST(DocumentGrowth, ARewriteBeforeTheNewMapIsAChange) {
  TempDir dir;
  const std::string path = dir.write("log.txt", "one\ntwo\n");
  Documents documents;
  auto seen = new_open_document(*map_file(path), TextEncoding::Utf8,
                                index_first_lines(**map_file(path), kFirstLines, TextEncoding::Utf8)->index, true);
  insert_document(**documents.lock(""), path, std::make_shared<OpenDocument>(seen));
  {
    std::ofstream out(path, std::ios::trunc);
    out << "ONE\ntwo\nthree\n";
  }
  auto taken = take_in_growth(documents, path, "main", seen);
  EXPECT_EQ(taken, std::unexpected(changed_text(path)));
}

}  // namespace
}  // namespace quorlix::fileio
