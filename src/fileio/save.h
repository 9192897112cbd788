// Saving a document: the records of a save request, its outcome, and the one entry point that
// writes either the whole text (whole_save.h) or an edited window of lines of a large file
// (partial_save.h). Every save goes through a temporary file beside the target and a rename
// (temp_file.h); the file's open documents are detached and restored around the rename
// (detached_document.h).
//
// Runs synchronously on the calling thread (a worker of the async run time): encoding, writes,
// flushes, the wait for readers, the rename. Takes the documents lock, then index locks inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "fileio/detached_document.h"
#include "fileio/document_registry.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

struct SaveWindow {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;               // exclusive
  std::vector<std::string> expected_lines;  // as the editor loaded them, without terminators
  std::optional<std::string> source_path;   // the open document's key when it differs from the path
  // The window's last line was loaded in part: its first this many bytes. The rest of it stays
  // on disk as it is, after whatever the editor now holds of the line.
  std::optional<std::uint64_t> last_line_shown;
};

struct SaveFormat {
  TextEncoding encoding = TextEncoding::Utf8;
  LineEnding line_ending = LineEnding::LF;
};

struct SaveOptions {
  bool overwrite = false;              // lifts both stamp comparisons of a whole-file save
  bool accept_lossy = false;           // lifts the LOSSY_DECODE refusal
  bool allow_encoding_change = false;  // writes UTF-8 when the chosen encoding cannot hold the text
};

struct SaveRequest {
  std::string path;  // as the page names it; messages quote it unchanged
  std::string content;
  std::optional<SaveWindow> window;  // present: windowed save
  std::optional<SaveFormat> format;
  SaveOptions options;
  std::optional<DocumentBaseline> expected_baseline;
  // The version expected_baseline names as the append check knows it, when this run read that
  // version whole: a whole save can then tell a file that only grew from one otherwise changed.
  std::optional<SampledVersion> expected_version;
  // The window whose tab saves: a windowed save checks the version that window shows (it may be
  // one of its own, DocumentMap::find), and once saved the window shows the saved file.
  std::string holder;
};

struct SavedWindow {
  std::vector<std::string> region_lines;
  std::optional<std::uint64_t> line_count;  // null while the index is incomplete
  bool index_complete = false;
  // The bytes of the last region line's start that the region holds, when the line goes on
  // past it on disk (the window's last line was loaded in part).
  std::optional<std::uint64_t> last_line_shown;
};

struct SaveOutcome {
  TextEncoding encoding = TextEncoding::Utf8;  // as written
  LineEnding line_ending = LineEnding::LF;
  std::uint64_t size_bytes = 0;               // the new length of the file
  std::optional<SavedWindow> window;          // windowed saves only
  std::optional<std::string> baseline_stamp;  // null when the written file's status was unreadable
  // A whole save's: the version written, under baseline_stamp, as the append check knows it; a
  // writer that goes on appending to the saved file then meets the next save as an append.
  std::optional<SampledVersion> written;
};

// Where the save meets the rest of the program: the registry, how the saved file's indexing is
// started, and how long to wait for readers of an old map.
struct SaveContext {
  Documents& documents;
  Reindex reindex;
  MapReleaseWait wait{};
};

// Windowed when the request has a window, else whole-file. Gives the outcome or one error text.
[[nodiscard]] Result<SaveOutcome> save_document(SaveContext& context, const SaveRequest& request);

// Texts shared by both kinds of save.
inline constexpr const char* kStillBeingRead = "Cannot save right now: the file is still being read. Please try again.";

}  // namespace quorlix::fileio
