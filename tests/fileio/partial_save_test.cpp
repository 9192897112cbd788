// The save of a window of an open document: what it writes, what it refuses, and the index and
// indexer it leaves. The splicing it is built on is tested in window_splice_test.cpp.
#include "fileio/partial_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/detail/atomic_file_faults.h"
#include "fileio/file_stamp.h"
#include "save_fixtures.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using namespace quorlix::fileio::testing;
using quorlix::AtomicFileStep;

// Helpers named as in other files of the same program, which a unity build compiles together.
namespace partial_save_tests {
namespace {

using Lines = std::vector<std::string>;

// Copies the bytes into a string one for one, so values such as the BOM's 0xFF 0xFE reach the
// written file and the comparison with read_file unchanged.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Each test builds a fresh Harness: a RecordingIndexer, a registry of open documents and the
// SaveContext that joins them, so no document or count carries over between tests or cases.
struct Harness {
  RecordingIndexer recorder;
  Documents documents;
  // Built from the two members above, which must stay declared before it because members are
  // initialised in declaration order; its MapReleaseWait is given 300 ms and 2 ms.
  SaveContext context{documents, recorder.reindex(), MapReleaseWait{std::chrono::milliseconds(300), std::chrono::milliseconds(2)}};

  // Runs save_window on one request and calls settle() on the recorder before returning, so
  // completions() and reports() are read after that call; format, baseline and options default to
  // none.
  std::expected<SaveOutcome, std::string> save(const std::string& path, std::string content, SaveWindow window,
                                               std::optional<SaveFormat> format = std::nullopt,
                                               std::optional<DocumentBaseline> baseline = std::nullopt, SaveOptions options = {}) {
    auto r = save_window(context, SaveRequest{path, std::move(content), std::move(window), format, options, std::move(baseline)});
    recorder.settle();
    return r;
  }
};

std::string current_stamp(const std::string& path) { return stamp_text(*stamp_of_path(path)); }

TEST(WindowSave, NothingEditedWritesNothing) {
  TempDir dir;
  Harness h;
  auto path = dir.write("big.txt", "a\nb\nc\n");
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  // Drops the test's own handle before the save; ReaderPastTheLimitLeavesEverythingAsItWas shows
  // that a held copy of the document makes the save refuse.
  doc.reset();
  const auto before = mtime_of(path);
  const auto stamp = current_stamp(path);
  auto r = h.save(path, "b\nc", {1, 3, {"b", "c"}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size_bytes, 6u);
  EXPECT_EQ(r->baseline_stamp, stamp);
  ASSERT_TRUE(r->window);
  EXPECT_EQ(r->window->region_lines, (Lines{"b", "c"}));
  EXPECT_EQ(r->window->line_count, 3u);
  EXPECT_TRUE(r->window->index_complete);
  // An unchanged modification time down to the nanosecond, together with an unchanged stamp, shows
  // the file was not written again.
  EXPECT_EQ(mtime_of(path).tv_nsec, before.tv_nsec);
  EXPECT_EQ(current_stamp(path), stamp);
}

TEST(WindowSave, OneLineOfA20MiBCrlfFile) {
  TempDir dir;
  Harness h;
  std::string content;
  // Room for 20 MiB and the row that crosses it: the loop stops after that row, which is under 64
  // bytes long, so the string never has to grow its buffer.
  content.reserve(20 * 1'048'576 + 64);
  int lines = 0;
  // Appended piece by piece: a temporary string for each of some 800,000 rows costs seconds in
  // the unoptimised sanitizer builds.
  while (content.size() < 20 * 1'048'576) {
    content += "row ";
    content += std::to_string(lines++);
    content += " of the big table\r\n";
  }
  auto path = dir.write("big.csv", content);
  auto doc = open_document(h.documents, path, TextEncoding::Utf8, true);
  ::chmod(path.c_str(), 0640);
  doc.reset();
  const int target = lines / 2;
  const std::string old_line = "row " + std::to_string(target) + " of the big table";
  // A one-line window at the middle row, loaded without its CRLF, with a baseline taken just now
  // so that it matches; the format asks for LF line endings.
  auto r = h.save(path, "EDITED", {static_cast<std::uint64_t>(target), static_cast<std::uint64_t>(target) + 1, {old_line}, std::nullopt},
                  SaveFormat{TextEncoding::Utf8, LineEnding::LF}, DocumentBaseline{current_stamp(path), false});
  ASSERT_TRUE(r) << r.error();
  // The expected file replaces only the row's text and leaves the \r\n after it, although LF was
  // asked for and line_ending reports LF.
  const auto at = content.find(old_line + "\r\n");
  std::string want = content;
  want.replace(at, old_line.size(), "EDITED");
  const std::string now = read_file(path);
  EXPECT_EQ(now.size(), want.size());
  // EXPECT_TRUE keeps a failure from printing both 20 MiB strings, which EXPECT_EQ would do.
  EXPECT_TRUE(now == want) << "only the edited line's bytes change";
  EXPECT_EQ(mode_of(path), 0640u);
  ASSERT_TRUE(r->window);
  EXPECT_EQ(r->window->region_lines, (Lines{"EDITED"}));
  EXPECT_EQ(r->window->line_count, static_cast<std::uint64_t>(lines));
  EXPECT_TRUE(r->window->index_complete);
  EXPECT_EQ(r->baseline_stamp, current_stamp(path));
  EXPECT_EQ(r->size_bytes, want.size());
  EXPECT_EQ(r->line_ending, LineEnding::LF);
  EXPECT_EQ(h.recorder.completions(), 0u) << "the index was spliced, not rebuilt";
  auto again = registered(h.documents, path);
  ASSERT_TRUE(again);
  // The spliced index puts the next line at the edited row's offset plus 6 for EDITED and 2 for
  // the kept CRLF; no byte before the row moved.
  EXPECT_EQ(*line_start_offset(again->state->lock().value()->index, static_cast<std::uint64_t>(target) + 1), at + 6 + 2);
}

TEST(WindowSave, WindowedCasesAtTheEdgesOfTheFile) {
  // Each case gives the file, the window (first line, end line exclusive, the lines the editor
  // loaded, an empty last field), the new text, the whole file expected and its line count.
  struct Case {
    const char* name;
    std::string file;
    SaveWindow window;
    std::string content, want;
    std::uint64_t line_count;
  } cases[] = {
      {"last line, no final LF", "a\nb", {1, 2, {"b"}, {}}, "B", "a\nB", 2},
      {"last line gains a line", "a\nb", {1, 2, {"b"}, {}}, "b\nz", "a\nb\nz", 3},
      {"empty last line added", "x\ny", {0, 2, {"x", "y"}, {}}, "x\ny\n", "x\ny\n\n", 3},
      {"final LF kept", "a\nb\n", {1, 2, {"b"}, {}}, "B", "a\nB\n", 2},
      {"appending at the end", "a\nb\n", {1, 2, {"b"}, {}}, "b\nc", "a\nb\nc\n", 3},
      {"first line", "a\nb\n", {0, 1, {"a"}, {}}, "A1\nA2", "A1\nA2\nb\n", 3},
      {"whole file emptied to one line", "a\nb\n", {0, 2, {"a", "b"}, {}}, "", "\n", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("f.txt", c.file);
    // The handle returned is dropped at once; the save finds the document through h.documents.
    open_document(h.documents, path, TextEncoding::Utf8);
    auto r = h.save(path, c.content, c.window);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(read_file(path), c.want) << c.name;
    ASSERT_TRUE(r->window);
    EXPECT_EQ(r->window->line_count, c.line_count) << c.name;
  }
}

TEST(WindowSave, Utf16WithBomEditedInPlace) {
  TempDir dir;
  Harness h;
  // The file is the BOM FF FE followed by the UTF-16 LE body with CRLF line ends, written byte for
  // byte through str.
  const Bytes file = [] {
    Bytes b{0xFF, 0xFE};
    auto body = *encode_text("one\r\ntwo\r\nthree\r\n", TextEncoding::Utf16Le);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }();
  auto path = dir.write("u16.txt", str(file));
  open_document(h.documents, path, TextEncoding::Utf16Le);
  auto r = h.save(path, "TWO", {1, 2, {"two"}, {}});
  ASSERT_TRUE(r) << r.error();
  Bytes want{0xFF, 0xFE};
  auto body = *encode_text("one\r\nTWO\r\nthree\r\n", TextEncoding::Utf16Le);
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(read_file(path), str(want));
  EXPECT_EQ(r->encoding, TextEncoding::Utf16Le);
}

TEST(WindowSave, Refusals) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\nc\n");
  open_document(h.documents, path, TextEncoding::Utf8);
  // The text a save gets whenever the file on disk is not the version the document holds; the
  // out-of-step case appends its reason to it.
  const std::string changed = "Cannot save: " + path +
                              " was changed on disk (by another program, or saved from another Quorlix window) since it was opened. Your "
                              "edits are still in the editor; copy them somewhere safe, then reopen the file.";
  struct Case {
    const char* name;
    std::string path;
    SaveWindow window;
    std::optional<SaveFormat> format;
    std::optional<DocumentBaseline> baseline;
    std::string text;
  } cases[] = {
      {"not open",
       dir.file("other.txt"),
       {0, 1, {"a"}, {}},
       {},
       {},
       "Cannot save: " + dir.file("other.txt") + " is no longer open. Reopen it and redo the edit."},
      {"another encoding",
       path,
       {0, 1, {"a"}, {}},
       SaveFormat{TextEncoding::Utf16Le, LineEnding::LF},
       {},
       "Cannot save: this large file is UTF-8 and can't be converted to UTF-16 LE in place."},
      {"stale baseline", path, {0, 1, {"a"}, {}}, {}, DocumentBaseline{"1:1.000000000:1", false}, changed},
      {"editor out of step",
       path,
       {0, 2, {"a"}, {}},
       {},
       {},
       changed + " (the file on disk no longer matches what was loaded into the editor (1 lines expected, 2 found))."},
      {"past the end", path, {5, 6, {}, {}}, {}, {}, "Cannot save: no lines of the file are loaded at this position."},
  };
  // Each refusal leaves the file's bytes as they were and nothing else in the directory, so no
  // temporary file stays behind.
  for (const auto& c : cases) {
    auto r = h.save(c.path, "new", c.window, c.format, c.baseline);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
    EXPECT_EQ(read_file(path), "a\nb\nc\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  }
  // Changed on disk after it was opened: no option overrides it. Bytes that only grew are a
  // writer still at work, told in words of their own.
  for (const auto& [now, said] : {std::pair{"a\nB\nc\nd\n", changed}, std::pair{"a\nb\nc\nd\n", window_grown_text(path, 2)}}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dir.write("f.txt", now);
    auto r = h.save(path, "A", {0, 1, {"a"}, {}}, std::nullopt, std::nullopt, SaveOptions{true, true, true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), said);
    EXPECT_EQ(read_file(path), now);
  }
}

TEST(WindowSave, SaveAsAnotherFileKeepsTheSource) {
  TempDir dir;
  Harness h;
  auto source = dir.write("src.txt", "a\nb\nc\n");
  ::chmod(source.c_str(), 0604);
  auto source_doc = open_document(h.documents, source, TextEncoding::Utf8);
  auto copy = dir.file("copy.txt");
  // The window's last field names the source document: the unedited lines come from src.txt, and
  // the result goes to the new path copy.txt.
  auto r = h.save(copy, "B", {1, 2, {"b"}, source});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(copy), "a\nB\nc\n");
  EXPECT_EQ(read_file(source), "a\nb\nc\n");
  EXPECT_EQ(mode_of(copy), 0604u) << "a new file takes the source's permissions";
  // The source stays registered as the very same document, and the new file is registered too,
  // mapping its 6 bytes.
  EXPECT_EQ(registered(h.documents, source).get(), source_doc.get());
  auto copy_doc = registered(h.documents, copy);
  ASSERT_TRUE(copy_doc);
  EXPECT_EQ(copy_doc->file->size(), 6u);
}

// A window of a file with another hard link is written in place: the same inode, the other name
// sees the edit, the index is carried over, and the baseline is the file's own.
TEST(WindowSave, HardLinkedFileIsWrittenInPlace) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", numbered_lines(3000));
  auto other = dir.file("other.txt");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  // Recorded before the save to compare afterwards; a new file renamed over the path would bring
  // another inode.
  const auto inode = stamp_of_path(path)->inode;
  open_document(h.documents, path, TextEncoding::Utf8, true);
  // Both names lead to one inode, and the checks below expect the registry to give one document
  // for both.
  open_document(h.documents, other, TextEncoding::Utf8, true);
  auto r = h.save(path, "EDITED", {1500, 1501, {"line 1500"}, {}});
  ASSERT_TRUE(r) << r.error();
  std::string want = numbered_lines(3000);
  want.replace(want.find("line 1500\n"), 9, "EDITED");
  EXPECT_EQ(read_file(other), want);
  EXPECT_EQ(stamp_of_path(path)->inode, inode);
  EXPECT_EQ(r->baseline_stamp, current_stamp(path));
  EXPECT_EQ(r->window->line_count, 3000u);
  EXPECT_EQ(h.recorder.completions(), 0u) << "the index was spliced, not rebuilt";
  auto via_path = registered(h.documents, path);
  auto via_other = registered(h.documents, other);
  ASSERT_TRUE(via_path && via_other);
  EXPECT_EQ(via_path.get(), via_other.get());
  EXPECT_EQ(via_path->file->size(), want.size());
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"f.txt", "other.txt"}));
}

TEST(WindowSave, IncompleteIndexGetsFirstLinesAndOneIndexer) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", numbered_lines(5000));
  open_document(h.documents, path, TextEncoding::Utf8);
  // The first line of a 5000-line file is saved while its index is not complete, as the outcome
  // shows: index_complete is false and line_count empty.
  auto r = h.save(path, "first", {0, 1, {"line 0"}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->window->index_complete);
  EXPECT_FALSE(r->window->line_count);
  // The save leaves exactly one indexer run, recorded for this path and counting all 5000 lines.
  EXPECT_EQ(h.recorder.completions(), 1u);
  EXPECT_EQ(h.recorder.reports().back().key, path);
  EXPECT_EQ(h.recorder.reports().back().lines, 5000u);
}

TEST(WindowSave, ReaderPastTheLimitLeavesEverythingAsItWas) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\n");
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  // The test holds a copy of the document, a second holder of its map, through the whole save, and
  // the save refuses.
  OpenDocument reader = *doc;
  doc.reset();
  auto r = h.save(path, "B", {1, 2, {"b"}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot save right now: the file is still being read. Please try again.");
  EXPECT_EQ(read_file(path), "a\nb\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  auto now = registered(h.documents, path);
  ASSERT_TRUE(now);
  // The registry still holds the same map as the held copy, so the save replaced nothing.
  EXPECT_EQ(now->file.get(), reader.file.get());
}

TEST(WindowSave, ChangeBetweenTemporaryFileAndRename) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\n");
  open_document(h.documents, path, TextEncoding::Utf8);
  // Another program rewrites the file while the temporary file is being flushed.
  FaultScope scope([&](AtomicFileStep step, const std::string&) {
    if (step == AtomicFileStep::Sync) dir.write("f.txt", "theirs\n");
    return 0;
  });
  auto r = h.save(path, "B", {1, 2, {"b"}, {}});
  ASSERT_FALSE(r);
  // Found after the temporary file was written, the change gets the same refusal as one found
  // earlier, and the temporary file is gone.
  EXPECT_EQ(r.error(), window_changed_text(path));
  EXPECT_EQ(read_file(path), "theirs\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  auto now = registered(h.documents, path);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->file->size(), 7u) << "rebuilt from the file on disk";
}

// Another program truncates the file while the bytes around the window are copied: whichever way
// the copy meets the missing bytes (the kernel's copy coming up short, a write straight from the
// map, a guarded copy through the buffer), the answer is the one any other change gets.
TEST(WindowSave, TruncatedDuringTheCopy) {
  const std::string content = numbered_lines(200'000);  // about 2.3 MiB
  const std::uint64_t lines = 200'000;
  struct Case {
    const char* name;
    std::uint64_t line;    // the edited line
    bool to_window_start;  // truncated to where the window starts, else to nothing
  } cases[] = {
      {"short kernel copy of the bytes after the window", 1, false},
      {"short kernel copy of the bytes before it", lines - 5'000, false},
      {"buffered copy of the bytes after it", lines - 5'000, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("big.txt", content);
    open_document(h.documents, path, TextEncoding::Utf8, true);
    const std::string old_line = "line " + std::to_string(c.line);
    const auto start = content.find(old_line + "\n");
    const off_t cut = c.to_window_start ? static_cast<off_t>(start) : 0;
    bool truncated = false;
    FaultScope scope([&](AtomicFileStep step, const std::string&) {
      // Truncates once, at the first Write step, to the window's start or to nothing; the flag
      // stops later writes from cutting again and lets the test check the cut took place.
      if (step == AtomicFileStep::Write && !truncated) truncated = ::truncate(path.c_str(), cut) == 0;
      return 0;
    });
    auto r = h.save(path, "EDITED", {c.line, c.line + 1, {old_line}, {}});
    ASSERT_TRUE(truncated) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), window_changed_text(path)) << c.name;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"big.txt"}) << c.name;
    // The file stays as the truncation left it, empty or holding the bytes before the window, with
    // no temporary file beside it.
    EXPECT_EQ(read_file(path), content.substr(0, static_cast<std::size_t>(cut))) << c.name;
  }
}

// Another program cuts the file just after the save found it to be the version it maps, before
// any of the map is read: each read that meets the missing bytes refuses as any other change
// does, in the words that keep the user's edits, not the open document's "open it again".
TEST(WindowSave, TruncatedBeforeTheMapIsRead) {
  const std::string content = numbered_lines(20'000);
  const std::uint64_t line = 10'000;
  const std::string old_line = "line " + std::to_string(line);
  const std::uint64_t window_start = content.find(old_line + "\n");
  const std::uint64_t window_end = window_start + old_line.size() + 1;
  struct Case {
    const char* name;
    std::uint64_t cut;  // the length another program leaves
    bool format;        // the page names the line ending, so the head is not read for it
  } cases[] = {
      {"to nothing", 0, false},
      {"to nothing, line ending named", 0, true},
      {"to where the window starts", window_start, false},
      {"to where it ends: only the end of the file is missing", window_end, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("big.txt", content);
    open_document(h.documents, path, TextEncoding::Utf8, true);
    bool truncated = false;
    const auto cut = [&] { truncated = ::truncate(path.c_str(), static_cast<off_t>(c.cut)) == 0; };
    std::optional<SaveFormat> format;
    if (c.format) format = SaveFormat{TextEncoding::Utf8, LineEnding::LF};
    // The detail entry point is called directly to pass the cut as a hook, and the recorder is
    // settled after it as Harness::save does.
    auto r = fileio::detail::save_window(h.context, SaveRequest{path, "EDITED", SaveWindow{line, line + 1, {old_line}, {}}, format, {}, {}},
                                         cut);
    h.recorder.settle();
    ASSERT_TRUE(truncated) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), window_changed_text(path)) << c.name;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"big.txt"}) << c.name;
    EXPECT_EQ(read_file(path), content.substr(0, c.cut)) << c.name;
  }
}

// A log another program still writes to: a save that finds it grown, before the map is read or
// before the rename, refuses in words that say so and keep the edits (Save As), never the
// words of a rewrite; and the lines appended stay in the file, which the save left alone.
TEST(WindowSave, AFileThatOnlyGrewIsStillBeingWritten) {
  const std::string content = numbered_lines(5'000);
  // 31 bytes: two whole lines and a part of one without its LF.
  const std::string more = "appended 1\nappended 2\nhalf a li";
  struct Case {
    const char* name;
    bool before_read;  // else between the temporary file and the rename
    bool appended;     // else rewritten at the end and grown
  } cases[] = {
      {"appended before the map is read", true, true},
      {"appended before the rename", false, true},
      {"rewritten and grown before the map is read", true, false},
      {"rewritten and grown before the rename", false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("app.log", content);
    open_document(h.documents, path, TextEncoding::Utf8, true);
    std::string expected = content + more;
    if (!c.appended) expected.replace(content.size() - 2, 1, "X");
    bool changed = false;
    // Runs the change only once, whichever hook calls it first, so the bytes are appended a single
    // time.
    const auto change = [&] {
      if (changed) return;
      changed = true;
      if (c.appended) {
        std::ofstream(path, std::ios::app | std::ios::binary) << more;
      } else {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(content.size() - 2));
        f << "X";
        f.seekp(0, std::ios::end);
        f << more;
      }
    };
    FaultScope scope([&](AtomicFileStep step, const std::string&) {
      if (step == AtomicFileStep::Sync && !c.before_read) change();
      return 0;
    });
    auto r =
        fileio::detail::save_window(h.context, SaveRequest{path, "EDITED", SaveWindow{10, 11, {"line 10"}, {}}, std::nullopt, {}, {}}, [&] {
          if (c.before_read) change();
        });
    h.recorder.settle();
    ASSERT_TRUE(changed) << c.name;
    ASSERT_FALSE(r) << c.name;
    // A pure append is told as growth by more.size(), 31 bytes; a rewrite that also grew is told
    // as a change.
    EXPECT_EQ(r.error(), c.appended ? window_grown_text(path, more.size()) : window_changed_text(path)) << c.name;
    EXPECT_EQ(read_file(path), expected) << c.name;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"app.log"}) << c.name;
  }
  EXPECT_EQ(window_grown_text("/logs/app.log", 8'123),
            "Cannot save: another program is still writing to /logs/app.log: it holds 8123 bytes more than when this tab read it. "
            "Saving now would "
            "replace the file, and the lines that program goes on writing would be cut off from it. Your edits are still in the "
            "editor; use Save As to keep them in another file.");
}

// Fails each step of the atomic write in turn with ENOSPC; whichever step fails, the file keeps
// its bytes and stamp, no temporary file remains, and the document stays registered.
TEST(WindowSave, FaultAtEachStepKeepsTheOldFile) {
  for (auto step :
       {AtomicFileStep::Create, AtomicFileStep::Write, AtomicFileStep::Sync, AtomicFileStep::Permissions, AtomicFileStep::Rename}) {
    TempDir dir;
    Harness h;
    auto path = dir.write("f.txt", "a\nb\n");
    open_document(h.documents, path, TextEncoding::Utf8);
    const auto stamp = current_stamp(path);
    FaultScope scope([&](AtomicFileStep s, const std::string&) { return s == step ? ENOSPC : 0; });
    auto r = h.save(path, "B", {1, 2, {"b"}, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(read_file(path), "a\nb\n");
    EXPECT_EQ(current_stamp(path), stamp);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
    EXPECT_TRUE(registered(h.documents, path));
  }
}

}  // namespace
}  // namespace partial_save_tests
