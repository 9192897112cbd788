// Whole-file saves: bytes written in every encoding and line ending, the three coded refusals
// and their order, baselines, and the open documents of the file around the rename.
#include "fileio/whole_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/detail/atomic_file_faults.h"
#include "fileio/file_stamp.h"
#include "save_fixtures.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using namespace quorlix::fileio::testing;
using quorlix::AtomicFileStep;

namespace {

// Bundles what every save needs: a recording indexer, the registry of open documents and a save
// context whose map-release limit is 300 ms rather than the default 5 s. A test whose reader holds
// on therefore fails quickly.
struct Harness {
  RecordingIndexer recorder;
  Documents documents;
  // The context is built from the two members above, so they must stay declared before it.
  SaveContext context{documents, recorder.reindex(), MapReleaseWait{std::chrono::milliseconds(300), std::chrono::milliseconds(2)}};

  // settle runs after the save, so any reindexing the save started has finished before a test
  // reads the recorder's counts.
  std::expected<SaveOutcome, std::string> save(SaveRequest request) {
    auto r = save_whole_file(context, request);
    recorder.settle();
    return r;
  }
};

// Gives the on-disk stamp in the same text form a DocumentBaseline carries.
std::string current_stamp(const std::string& path) { return stamp_text(*stamp_of_path(path)); }

// What a refusal must leave: the same bytes, time and folder listing.
struct Snapshot {
  // Records bytes, stamp and the parent folder's names. expect_unchanged then proves that a
  // refusal wrote nothing, left no temporary file and did not touch the file's time.
  explicit Snapshot(const std::string& p)
      : path(p), bytes(read_file(p)), stamp(current_stamp(p)), names(listing(std::filesystem::path(p).parent_path())) {}
  void expect_unchanged() const {
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(current_stamp(path), stamp);
    EXPECT_EQ(listing(std::filesystem::path(path).parent_path()), names);
  }
  std::string path, bytes, stamp;
  std::set<std::string> names;
};

// With no format, the save writes UTF-8 with LF, turning CR LF and lone CR into the chosen ending.
// UTF-16 rows check byte order and the BOM.
TEST(WholeSave, BytesInEveryEncodingAndEnding) {
  struct Case {
    std::string content;
    std::optional<SaveFormat> format;
    std::string bytes;
    const char* label;
    const char* id;
    bool bom;
    const char* ending;
  } cases[] = {
      {"a\r\nb", std::nullopt, "a\nb", "UTF-8", "utf-8", false, "LF"},
      {"hi\n", SaveFormat{TextEncoding::Utf16Le, LineEnding::CRLF}, std::string("\xFF\xFEh\0i\0\r\0\n\0", 10), "UTF-16 LE", "utf-16le",
       true, "CRLF"},
      {"a\nb\rc", SaveFormat{TextEncoding::Utf16Be, LineEnding::LF}, std::string("\xFE\xFF\0a\0\n\0b\0\n\0c", 12), "UTF-16 BE", "utf-16be",
       true, "LF"},
      {"x\n", SaveFormat{TextEncoding::Utf16LeNoBom, LineEnding::CR}, std::string("x\0\r\0", 4), "UTF-16 LE (no BOM)", "utf-16le-nobom",
       false, "CR"},
      {"x", SaveFormat{TextEncoding::Utf16BeNoBom, LineEnding::LF}, std::string("\0x", 2), "UTF-16 BE (no BOM)", "utf-16be-nobom", false,
       "LF"},
      {"\xC3\xA9\n", SaveFormat{TextEncoding::Utf8Bom, LineEnding::CRLF}, "\xEF\xBB\xBF\xC3\xA9\r\n", "UTF-8 with BOM", "utf-8-bom", true,
       "CRLF"},
      {"\xC3\xA9\xE2\x82\xAC\r\n", SaveFormat{TextEncoding::Windows1252, LineEnding::LF}, "\xE9\x80\n", "Windows-1252", "windows-1252",
       false, "LF"},
      {"", std::nullopt, "", "UTF-8", "utf-8", false, "LF"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("doc.txt", "old content");
    // The last two fields are the options and the baseline. With no baseline, nothing on disk is
    // checked.
    auto r = h.save({path, c.content, std::nullopt, c.format, {}, std::nullopt});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(path), c.bytes) << c.id;
    EXPECT_EQ(encoding_label(r->encoding), c.label);
    EXPECT_EQ(encoding_id(r->encoding), c.id);
    EXPECT_EQ(has_bom(r->encoding), c.bom);
    EXPECT_EQ(line_ending_text(r->line_ending), c.ending);
    EXPECT_EQ(r->size_bytes, c.bytes.size());
    EXPECT_FALSE(r->window);
    EXPECT_EQ(r->baseline_stamp, current_stamp(path));
    // Only doc.txt remains, so the temporary file used for the write was renamed into place.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.txt"});
  }
}

TEST(WholeSave, CharacterOutsideTheEncoding) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "old");
  Snapshot before(path);
  const SaveFormat cp1252{TextEncoding::Windows1252, LineEnding::LF};
  // Omega has no Windows-1252 byte, so the save refuses with ENCODING_CHANGE and writes nothing.
  auto refused = h.save({path, "\xCE\xA9", std::nullopt, cp1252, {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "ENCODING_CHANGE: the character '\xCE\xA9' (U+03A9) cannot be saved as Windows-1252. Saving as UTF-8 instead would keep every "
            "character. Nothing was written.");
  before.expect_unchanged();

  // The third option flag accepts the switch: the text is written as UTF-8, and the requested CR
  // LF ending is kept.
  auto allowed = h.save(
      {path, "\xCE\xA9\n", std::nullopt, SaveFormat{TextEncoding::Windows1252, LineEnding::CRLF}, {false, false, true}, std::nullopt});
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(read_file(path), "\xCE\xA9\r\n");
  EXPECT_EQ(allowed->encoding, TextEncoding::Utf8);
  EXPECT_EQ(allowed->line_ending, LineEnding::CRLF);
}

// LOSSY_DECODE is checked before CHANGED_ON_DISK. The first option flag is overwrite and lifts
// only the changed-on-disk refusal. The second lifts only the lossy one. The third does not lift
// the changed-on-disk refusal.
TEST(WholeSave, RefusalsInOrderAndWhatLiftsThem) {
  struct Case {
    bool lossy, changed;
    SaveOptions options;
    const char* code;  // nullptr: written
  } cases[] = {
      {true, false, {}, "LOSSY_DECODE"},
      {true, true, {true, false, false}, "LOSSY_DECODE"},  // overwrite does not lift the lossy refusal
      {true, true, {false, true, false}, "CHANGED_ON_DISK"},
      {true, true, {true, true, false}, nullptr},
      {false, true, {}, "CHANGED_ON_DISK"},
      {false, true, {false, true, true}, "CHANGED_ON_DISK"},
      {false, true, {true, false, false}, nullptr},
      {false, false, {}, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("doc.txt", "version 1");
    DocumentBaseline baseline{current_stamp(path), c.lossy};
    if (c.changed) {
      // The pause gives the rewrite a later time than the stamp just taken, so the stamps differ.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      dir.write("doc.txt", "version 2 from elsewhere");
    }
    Snapshot before(path);
    auto r = h.save({path, "mine", std::nullopt, std::nullopt, c.options, baseline});
    if (!c.code) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(path), "mine");
      continue;
    }
    ASSERT_FALSE(r);
    // rfind with position 0 returning 0 means the error starts with the code and ": ".
    EXPECT_EQ(r.error().rfind(std::string(c.code) + ": ", 0), 0u) << r.error();
    before.expect_unchanged();
  }
}

TEST(WholeSave, RefusalTexts) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "x");
  auto lossy = h.save({path, "y", std::nullopt, std::nullopt, {}, DocumentBaseline{current_stamp(path), true}});
  EXPECT_EQ(lossy.error(), "LOSSY_DECODE: " + path +
                               " contains bytes that aren't valid in its encoding and are shown as \xEF\xBF\xBD. Saving would replace them "
                               "for good. Nothing was written.");
  // This baseline stamp does not match the file, so the save sees a change.
  auto changed = h.save({path, "y", std::nullopt, std::nullopt, {}, DocumentBaseline{"1:2.000000000:3", false}});
  EXPECT_EQ(changed.error(), "CHANGED_ON_DISK: " + path +
                                 " was changed on disk (by another program, or saved from another Quorlix window or tab) since it was "
                                 "opened or last saved. Nothing was written.");
}

// A log another program still writes to, read whole: a save that finds it only grew says that
// the program is still writing, so that the page can offer to keep the edits in another file;
// a file changed otherwise, or a version this run did not read, keeps the changed-on-disk words.
TEST(WholeSave, AFileThatOnlyGrewIsStillBeingWritten) {
  std::string log;
  // The log grows past 100,000 bytes, large enough for the sampled version to cover many lines.
  for (int i = 0; log.size() < 100'000; ++i) log += "2026-12-17 INFO request " + std::to_string(i) + " served\n";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    // When false, no SampledVersion is passed, so the save cannot prove that the file only grew.
    bool read_here;  // this run read the version the page names
    const char* code;
  };
  // Appends a full line of 25 bytes and a 9-byte partial line: 34 new bytes in all.
  auto append = [](const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "2026-12-17 INFO one more\nhalf a li"; };
  const Case cases[] = {
      {"appended", append, true, "GROWN_ON_DISK: "},
      {"appended, a version read by an earlier run", append, false, "CHANGED_ON_DISK: "},
      {"its last line rewritten, then appended",
       [&](const std::string& p) {
         // Changes one byte near the old end, then appends. The file grew, but its old part
         // differs, so it counts as changed.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(log.size() - 3));
         f << "X";
         f.seekp(0, std::ios::end);
         f << "more\n";
       },
       true, "CHANGED_ON_DISK: "},
      {"emptied and written longer", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << "ROTATED\n"
                                                                                                    << log; }, true,
       "CHANGED_ON_DISK: "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("app.log", log);
    const DocumentBaseline read{current_stamp(path), false};
    // The file is mapped before the change, so sampled() describes the version the page read.
    auto whole = map_file(path);
    ASSERT_TRUE(whole);
    std::optional<SampledVersion> held;
    if (c.read_here) held = (*whole)->sampled();
    c.change(path);
    Snapshot before(path);
    auto r = h.save({path, "edited", std::nullopt, std::nullopt, {}, read, held});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind(c.code, 0), 0u) << c.name << ": " << r.error();
    // What the save would drop: the bytes the writer added past the version read.
    if (std::string_view(c.code) == "GROWN_ON_DISK: ") EXPECT_EQ(r.error(), grown_on_disk_text(path, 34)) << c.name;
    before.expect_unchanged();
    // Overwrite still replaces the file whole, as the user chose.
    SaveOptions overwrite;
    overwrite.overwrite = true;
    // Overwrite lifts GROWN_ON_DISK as well as CHANGED_ON_DISK.
    ASSERT_TRUE(h.save({path, "edited", std::nullopt, std::nullopt, overwrite, read, held})) << c.name;
    EXPECT_EQ(read_file(path), "edited") << c.name;
  }
  // Checks the message format alone, with a path and count of its own.
  EXPECT_EQ(grown_on_disk_text("/logs/app.log", 8'123),
            "GROWN_ON_DISK: another program is still writing to /logs/app.log: it holds 8123 bytes more than when it was opened or last "
            "saved. Saving now would replace the file: those bytes would be lost, and the lines that program goes on writing would be "
            "cut off from it. Nothing was written.");
}

// The version a save wrote is the one its tab holds from then on: a writer that goes on
// appending to the saved file is met as an append by the next save, and a rewrite as a change.
TEST(WholeSave, TheVersionASaveWroteIsTheOneItsTabHolds) {
  std::string log;
  for (int i = 0; log.size() < 100'000; ++i) log += "2026-12-17 INFO request " + std::to_string(i) + " served\n";
  auto append = [](const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "2026-12-17 INFO one more\nhalf a li"; };
  auto rewrite = [](const std::string& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f << "ROTATED";
    f.seekp(0, std::ios::end);
    f << "more\n";
  };
  const std::pair<std::function<void(const std::string&)>, const char*> cases[] = {{append, "GROWN_ON_DISK: "},
                                                                                   {rewrite, "CHANGED_ON_DISK: "}};
  for (const auto& [change, code] : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("app.log", "2026-12-17 INFO started\n");
    auto saved = h.save({path, log, std::nullopt, std::nullopt, {}, DocumentBaseline{current_stamp(path), false}});
    ASSERT_TRUE(saved) << saved.error();
    // The reply must carry the version it wrote and a new stamp, since the next save relies on
    // both.
    ASSERT_TRUE(saved->written && saved->baseline_stamp) << code;
    auto mapped = map_file(path);
    ASSERT_TRUE(mapped);
    const SampledVersion now = (*mapped)->sampled();
    // The version the save wrote must match a fresh mapping of the file on device, inode, size and
    // sample sums.
    EXPECT_EQ(std::tie(saved->written->device, saved->written->inode, saved->written->size, saved->written->samples.sums),
              std::tie(now.device, now.inode, now.size, now.samples.sums));
    change(path);
    Snapshot before(path);
    // The next save is given only what the first reply returned, so growth or rewriting is judged
    // against the saved version.
    auto r = h.save({path, "edited", std::nullopt, std::nullopt, {}, DocumentBaseline{*saved->baseline_stamp, false}, saved->written});
    ASSERT_FALSE(r) << code;
    EXPECT_EQ(r.error().rfind(code, 0), 0u) << r.error();
    before.expect_unchanged();
  }
}

TEST(WholeSave, BaselineOfTheReplyIsTheNewVersion) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "one");
  DocumentBaseline first{current_stamp(path), false};
  auto r = h.save({path, "two", std::nullopt, std::nullopt, {}, first});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->baseline_stamp);
  EXPECT_EQ(*r->baseline_stamp, current_stamp(path));
  auto again = h.save({path, "three", std::nullopt, std::nullopt, {}, DocumentBaseline{*r->baseline_stamp, false}});
  ASSERT_TRUE(again) << again.error();
  // The first baseline predates the save of "three", so it is stale and the file keeps "three".
  auto stale = h.save({path, "four", std::nullopt, std::nullopt, {}, first});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().rfind("CHANGED_ON_DISK: ", 0), 0u);
  EXPECT_EQ(read_file(path), "three");
}

TEST(WholeSave, AbsentAndMissingFiles) {
  TempDir dir;
  Harness h;
  // The "absent" baseline means the page expects no file at the path.
  const DocumentBaseline absent{"absent", false};
  // Still absent: created.
  auto fresh = dir.file("new.md");
  ASSERT_TRUE(h.save({fresh, "hello", std::nullopt, std::nullopt, {}, absent}));
  EXPECT_EQ(read_file(fresh), "hello");
  // Created by someone else meanwhile: refused.
  auto raced = dir.write("raced.md", "theirs");
  auto r = h.save({raced, "mine", std::nullopt, std::nullopt, {}, absent});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("CHANGED_ON_DISK: ", 0), 0u);
  EXPECT_EQ(read_file(raced), "theirs");
  // Deleted since the baseline was taken: written again.
  auto gone = dir.write("gone.md", "old");
  DocumentBaseline old{current_stamp(gone), false};
  std::filesystem::remove(gone);
  // A file deleted since its baseline was taken is written again rather than refused.
  ASSERT_TRUE(h.save({gone, "back", std::nullopt, std::nullopt, {}, old}));
  EXPECT_EQ(read_file(gone), "back");
  // Without a baseline whatever is on disk is overwritten, lossy or not.
  auto other = dir.write("other.md", "changed elsewhere");
  ASSERT_TRUE(h.save({other, "mine", std::nullopt, std::nullopt, {}, std::nullopt}));
  EXPECT_EQ(read_file(other), "mine");
}

TEST(WholeSave, StatusErrorCountsAsChanged) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "x");
  DocumentBaseline baseline{current_stamp(path), false};
  // A path through a plain file fails its status with ENOTDIR, not ENOENT.
  auto through_file = path + "/inner";
  // The path runs through a plain file. Its status fails with ENOTDIR, which counts as changed
  // rather than absent.
  auto r = h.save({through_file, "y", std::nullopt, std::nullopt, {}, DocumentBaseline{"absent", false}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("CHANGED_ON_DISK: " + through_file, 0), 0u);
  // The file in the way keeps its stamp, so nothing was written through it.
  EXPECT_TRUE(stamp_matches(path, baseline.stamp));
}

TEST(WholeSave, FaultAtEachStepKeepsTheOldFile) {
  for (auto step :
       {AtomicFileStep::Create, AtomicFileStep::Write, AtomicFileStep::Sync, AtomicFileStep::Permissions, AtomicFileStep::Rename}) {
    TempDir dir;
    Harness h;
    auto path = dir.write("doc.txt", numbered_lines(3000));
    auto doc = open_document(h.documents, path, TextEncoding::Utf8, true);
    Snapshot before(path);
    // The hook returns EIO for the chosen step and 0 for the others, so each pass fails the atomic
    // write at a different point.
    FaultScope scope([&](AtomicFileStep s, const std::string&) { return s == step ? EIO : 0; });
    auto r = h.save({path, "new", std::nullopt, std::nullopt, {}, std::nullopt});
    ASSERT_FALSE(r);
    before.expect_unchanged();
    // The document is open again, over the file on disk, its complete index carried over.
    auto now = registered(h.documents, path);
    ASSERT_TRUE(now);
    EXPECT_TRUE(*index_is_complete(*now));
    EXPECT_EQ(index_status(*now)->total_lines, 3000u);
  }
}

// A save of a file with no open document registers nothing and starts no indexing.
TEST(WholeSave, FileWithoutOpenDocumentsIsNotRegistered) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "x");
  ASSERT_TRUE(h.save({path, "y", std::nullopt, std::nullopt, {}, std::nullopt}));
  EXPECT_TRUE(h.documents.lock().value()->empty());
  EXPECT_EQ(h.recorder.reports().size(), 0u);
}

TEST(WholeSave, TwoSpellingsEndAsOneDocumentIndexedOnce) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "short");
  auto link = dir.file("link.txt");
  std::filesystem::create_symlink(path, link);
  auto a = open_document(h.documents, path, TextEncoding::Utf8);
  auto b = open_document(h.documents, link, TextEncoding::Utf8);
  // A weak_ptr watches the old map without keeping it alive.
  std::weak_ptr<const MappedFile> old_map = a->file;
  // Dropping both handles lets the save's wait for readers end at once.
  a.reset();
  b.reset();
  auto r = h.save({link, numbered_lines(5000), std::nullopt, std::nullopt, {}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  auto via_path = registered(h.documents, path);
  auto via_link = registered(h.documents, link);
  ASSERT_TRUE(via_path && via_link);
  // The target path and the symlink now lead to one document, indexed once under the link's
  // spelling. The link stays a symlink.
  EXPECT_EQ(via_path.get(), via_link.get());
  EXPECT_TRUE(old_map.expired());
  EXPECT_EQ(h.recorder.completions(), 1u);
  EXPECT_EQ(h.recorder.reports().back().key, link);
  EXPECT_EQ(h.recorder.reports().back().lines, 5000u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A file with another hard link is written in place: the documents open under either name map
// that very inode, so both are taken out, waited for, and come back over the new content.
TEST(WholeSave, HardLinkedFileIsWrittenInPlaceUnderItsDocuments) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", numbered_lines(10));
  auto other = dir.file("other.txt");
  // Gives the file a second name for the same inode.
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  const auto inode = stamp_of_path(path)->inode;
  auto a = open_document(h.documents, path, TextEncoding::Utf8);
  auto b = open_document(h.documents, other, TextEncoding::Utf8);
  std::weak_ptr<const MappedFile> old_a = a->file, old_b = b->file;
  a.reset();
  b.reset();
  const std::string text = numbered_lines(3000);
  auto r = h.save({path, text, std::nullopt, std::nullopt, {}, DocumentBaseline{current_stamp(path), false}});
  ASSERT_TRUE(r) << r.error();
  // The inode is unchanged, so the file was written in place rather than replaced by a rename.
  EXPECT_EQ(stamp_of_path(path)->inode, inode);
  EXPECT_EQ(read_file(other), text);
  ASSERT_TRUE(r->baseline_stamp);
  EXPECT_EQ(*r->baseline_stamp, current_stamp(path));
  auto via_path = registered(h.documents, path);
  auto via_other = registered(h.documents, other);
  ASSERT_TRUE(via_path && via_other);
  EXPECT_EQ(via_path.get(), via_other.get());
  EXPECT_EQ(via_path->file->size(), text.size());
  EXPECT_TRUE(old_a.expired() && old_b.expired());
  EXPECT_EQ(h.recorder.completions(), 1u);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"doc.txt", "other.txt"}));

  // A reader under the other name holds the save off too: nothing is written under it.
  auto c = open_document(h.documents, other, TextEncoding::Utf8);
  // Copying the OpenDocument keeps its map alive, so this reader holds the save off.
  OpenDocument reader = *c;
  c.reset();
  Snapshot before(path);
  auto held = h.save({path, "new\n", std::nullopt, std::nullopt, {}, std::nullopt});
  ASSERT_FALSE(held);
  // The save refuses with kStillBeingRead, and the registry keeps the reader's map.
  EXPECT_EQ(held.error(), kStillBeingRead);
  before.expect_unchanged();
  EXPECT_EQ(registered(h.documents, other)->file.get(), reader.file.get());
}

TEST(WholeSave, ReaderHoldingTheOldMapPastTheLimit) {
  TempDir dir;
  Harness h;
  // A default MapReleaseWait uses the real 5 s limit, so this test takes at least that long.
  h.context.wait = MapReleaseWait{};  // the real 5 s
  auto path = dir.write("doc.txt", "old\n");
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  OpenDocument reader = *doc;  // a command reading lines, which never lets go
  const MappedFile* old_map = doc->file.get();
  doc.reset();
  Snapshot before(path);
  const auto started = std::chrono::steady_clock::now();
  auto r = h.save({path, "new\n", std::nullopt, std::nullopt, {}, std::nullopt});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot save right now: the file is still being read. Please try again.");
  before.expect_unchanged();
  auto now = registered(h.documents, path);
  ASSERT_TRUE(now);
  // After giving up, the document returns over the map it had, with its index still complete.
  EXPECT_EQ(now->file.get(), old_map) << "back over its old map";
  EXPECT_TRUE(*index_is_complete(*now));
}

TEST(WholeSave, ReaderLettingGoInTimeAndChangeDuringTheWait) {
  TempDir dir;
  Harness h;
  // A limit no busy machine reaches: the reader below lets go late, not never.
  h.context.wait = MapReleaseWait{std::chrono::seconds(120), std::chrono::milliseconds(2)};
  auto path = dir.write("doc.txt", "old\n");
  DocumentBaseline baseline{current_stamp(path), false};
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  // The reader lets go after 50 ms; the first time the file is untouched, the second time the
  // reader's program rewrote it first.
  for (bool rewrite : {false, true}) {
    // The thread gets its own shared copy. Resetting this one below leaves the thread's copy as
    // the last holder.
    auto holder = std::make_shared<OpenDocument>(*registered(h.documents, path));
    std::thread reader([holder, rewrite, &dir]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (rewrite) dir.write("doc.txt", "rewritten by another program\n");
      holder.reset();
    });
    holder.reset();
    doc.reset();
    auto r = h.save({path, rewrite ? "late\n" : "mine\n", std::nullopt, std::nullopt, {}, baseline});
    reader.join();
    if (!rewrite) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(path), "mine\n");
      // Moving the baseline to the reply's stamp means the second round's refusal comes from the
      // rewrite alone.
      baseline.stamp = *r->baseline_stamp;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().rfind("CHANGED_ON_DISK: ", 0), 0u);
      EXPECT_EQ(read_file(path), "rewritten by another program\n");
      EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.txt"});
      auto now = registered(h.documents, path);
      ASSERT_TRUE(now);
      // The document is rebuilt over the rewritten file: 29 bytes.
      EXPECT_EQ(now->file->size(), std::string("rewritten by another program\n").size()) << "rebuilt from disk";
    }
  }
}

TEST(WholeSave, PoisonedRegistry) {
  TempDir dir;
  Harness h;
  auto path = dir.write("doc.txt", "old");
  // Throwing while the guard is held poisons the registry's lock.
  try {
    auto guard = h.documents.lock();
    throw 1;
  } catch (int) {
  }
  auto r = h.save({path, "new", std::nullopt, std::nullopt, {}, std::nullopt});
  ASSERT_FALSE(r);
  // The save refuses before writing anything, so the file and the folder stay as they were.
  EXPECT_EQ(r.error(), "session state lock poisoned");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.txt"});
}

}  // namespace
