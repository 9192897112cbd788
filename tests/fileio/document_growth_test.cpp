// A document whose file another program appends to: the index it carries into each grown version,
// extended over the appended bytes only, must be the index a fresh open builds of that version.
#include "fileio/document_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A log's records as one writer or another puts them in the file, in the file's encoding: units
// that hold a line feed's byte without being one ("Ċ" U+010A, "ਊ" U+0A0A in UTF-16), now and then
// a long line or an empty one.
std::string log_record(std::mt19937& rng, std::uint64_t seq, TextEncoding encoding, std::u16string_view eol) {
  std::u16string text = u"2026-12-17T10:00:00.123 INFO svc=orders seq=";
  for (char c : std::to_string(seq)) text += static_cast<char16_t>(c);
  text += u" user=日Ċਊ msg=";
  const int kind = std::uniform_int_distribution<int>(0, 60)(rng);
  text.append(kind == 0 ? 0 : kind == 1 ? 3'000 : std::uniform_int_distribution<std::size_t>(0, 90)(rng), u'a' + seq % 26);
  if (kind == 2) text.clear();
  text += eol;
  std::string out;
  const auto put = [&](unsigned byte) { out += static_cast<char>(byte); };
  for (const unsigned u : text) {
    if (encoding == TextEncoding::Utf16Le) {
      put(u & 0xff);
      put(u >> 8);
    } else if (encoding == TextEncoding::Utf16Be) {
      put(u >> 8);
      put(u & 0xff);
    } else if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xc0 | u >> 6);
      put(0x80 | (u & 0x3f));
    } else {
      put(0xe0 | u >> 12);
      put(0x80 | (u >> 6 & 0x3f));
      put(0x80 | (u & 0x3f));
    }
  }
  return out;
}

// The starts an index of `bytes` must hold, found unit by unit: after the BOM and after every LF,
// less the empty line after a final LF.
std::vector<std::uint64_t> starts_in(const std::string& bytes, TextEncoding encoding) {
  const std::size_t unit = line_unit(encoding) == LineUnit::Byte ? 1 : 2;
  std::vector<std::uint64_t> out{bom_len(encoding, bytes.size())};
  for (std::size_t i = out.front(); i + unit <= bytes.size(); i += unit) {
    const char low = unit == 1 || encoding == TextEncoding::Utf16Le ? bytes[i] : bytes[i + 1];
    const char high = unit == 1 ? 0 : encoding == TextEncoding::Utf16Le ? bytes[i + 1] : bytes[i];
    if (low == '\n' && high == 0) out.push_back(i + unit);
  }
  if (out.size() >= 2 && out.back() >= bytes.size()) out.pop_back();
  return out;
}

// A log followed for thousands of appends, as real writers make them: a logger's whole records, a
// buffered writer's writes cut anywhere (half lines, the rest in the next write, and now and then a
// read that finds nothing new), in CRLF and in UTF-16. The carried index stays the index of the
// bytes on disk, lookups included, and keeps about the runs a fresh index has: a run per append
// would make every later append copy them all.
TEST(DocumentGrowth, ALogFollowedThroughThousandsOfAppendsKeepsTheIndexOfAFreshOpen) {
  struct Writer {
    const char* name;
    TextEncoding encoding;
    std::u16string_view eol;
    std::size_t max_write;  // 0: whole records, one to three a write
    int first_records;      // in the file when it opens
  };
  const Writer writers[] = {
      {"a logger's records", TextEncoding::Utf8, u"\n", 0, 1},
      {"a buffered writer of CRLF", TextEncoding::Utf8, u"\r\n", 700, 2'500},
      {"a UTF-16 LE writer", TextEncoding::Utf16Le, u"\r\n", 500, 2'500},
      {"a UTF-16 BE logger", TextEncoding::Utf16Be, u"\n", 0, 3},
  };
  constexpr int kAppends = 500;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    std::mt19937 rng(static_cast<unsigned>(std::string_view(w.name).size()));
    TempDir dir;
    std::string disk = w.encoding == TextEncoding::Utf16Le ? "\xff\xfe" : w.encoding == TextEncoding::Utf16Be ? "\xfe\xff" : "";
    std::uint64_t seq = 0;
    for (int i = 0; i < w.first_records; ++i) disk += log_record(rng, seq++, w.encoding, w.eol);
    const std::string path = dir.write("app.log", disk);
    std::string pending;  // what a buffered writer holds and has not written yet
    Documents documents;
    auto file = map_file(path);
    ASSERT_TRUE(file);
    auto first = index_head_lines(**file, kFirstLines, w.encoding);
    ASSERT_TRUE(first);
    OpenDocument document = new_open_document(settle_descriptor(std::move(*file)), w.encoding, std::move(first->index), first->complete);
    insert_document(**documents.lock(""), path, std::make_shared<OpenDocument>(document));
    if (!first->complete) run_background_index(document, {});

    for (int append = 1; append <= kAppends; ++append) {
      std::string write;
      if (w.max_write == 0) {
        for (int n = std::uniform_int_distribution<int>(1, 3)(rng); n > 0; --n) write += log_record(rng, seq++, w.encoding, w.eol);
      } else {
        while (pending.size() < w.max_write) pending += log_record(rng, seq++, w.encoding, w.eol);
        std::size_t cut = std::uniform_int_distribution<std::size_t>(0, w.max_write)(rng);
        if (line_unit(w.encoding) != LineUnit::Byte) cut &= ~std::size_t{1};  // a writer of UTF-16 writes whole units
        write = pending.substr(0, cut);
        pending.erase(0, cut);
      }
      std::ofstream(path, std::ios::app | std::ios::binary) << write;
      disk += write;
      auto taken = take_in_growth(documents, path, "main", document);
      ASSERT_TRUE(taken) << taken.error();
      document = taken->document;
      const bool check = append % 125 == 0;
      // Now and then the next append comes before the index got through this one.
      if (!check && std::uniform_int_distribution<int>(0, 3)(rng) == 0) continue;
      run_background_index(document, {}, IndexFrom::IndexEnd);
      {
        auto state = document.state->lock(kIndexPoisoned);
        ASSERT_TRUE(state);
        const LineIndex& index = (*state)->index;
        ASSERT_TRUE((*state)->complete);
        ASSERT_LE(index.chunks.size(), 2 * index.total_lines / kJoinedRunLines + 2) << "append " << append;
        if (!check) continue;
        const std::vector<std::uint64_t> want = starts_in(disk, w.encoding);
        ASSERT_EQ(index.total_lines, want.size()) << "append " << append;
        for (std::uint64_t line = 0; line < want.size(); ++line) ASSERT_EQ(line_start_offset(index, line), want[line]) << "line " << line;
        for (int probe = 0; probe < 300; ++probe) {
          const std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, disk.size())(rng);
          const auto line = static_cast<std::uint64_t>(std::upper_bound(want.begin(), want.end(), at) - want.begin());
          ASSERT_EQ(line_at_offset(index, at), line == 0 ? std::nullopt : std::optional<std::uint64_t>(line - 1)) << "offset " << at;
        }
      }
    }
    auto fresh = new_open_document(*map_file(path), w.encoding, LineIndex{}, false);
    run_background_index(fresh, {});
    EXPECT_EQ(starts_of(document), starts_of(fresh));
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
