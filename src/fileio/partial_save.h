// Saving an edited window of lines of a file too large to load whole.
//
// Only the window is read, decoded and compared with what the editor loaded; the new bytes of
// the window (the region) are built line by line so that every line the user did not touch
// keeps its exact bytes, and lines that hold bytes the editor could not show are never
// replaced. The bytes before and after the window are copied straight from the memory map into
// the temporary file. After the rename the document's line index is carried over by splicing
// (the starts before the window kept, the region scanned, the starts after it shifted), so a
// file of gigabytes is complete again at once. A window save never converts the encoding, and
// no option overrides its refusals.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"
#include "fileio/line_index.h"
#include "fileio/save.h"
#include "fileio/temp_file.h"

namespace quorlix::fileio {

// ---- Building the region.
struct WindowSplice {
  Bytes region;            // the window's new bytes, in the document's encoding
  bool unchanged = false;  // the new lines equal the lines on disk (region is then a copy), or both are empty
};

struct WindowMismatch {
  std::uint64_t expected = 0;                     // lines the editor loaded
  std::uint64_t found = 0;                        // lines on disk
  std::optional<std::uint64_t> first_difference;  // 0-based line of the window
};
struct LossyLine {
  std::uint64_t line = 0;  // 0-based line of the window
};
struct NoLines {};

// Why a region cannot be built. text() gives the display text.
struct PartialSaveError {
  std::variant<WindowMismatch, LossyLine, EncodeError, NoLines> kind;
  [[nodiscard]] std::string text() const;
};

// The region for `content` (the window's new lines joined by LF) over the window's bytes on
// disk, which must begin at a line start and end at one (or at the end of the file), or, with
// `open_end`, inside the window's last line, whose rest stays on disk after the region.
// `ending` is the chosen line ending, used for new lines when the window has as many CR LF as
// LF-only lines.
[[nodiscard]] Result<WindowSplice, PartialSaveError> splice_window(ByteView window, TextEncoding encoding, std::string_view content,
                                                                   const std::vector<std::string>& expected_lines, LineEnding ending,
                                                                   bool open_end = false);
// The lines of a region as the editor holds them; with `open_end` a region that ends at a line
// start (or is empty) ends with the empty start of the line it runs into.
[[nodiscard]] std::vector<std::string> region_lines(ByteView region, TextEncoding encoding, bool open_end);

// Whether `position` is the start of a line that follows an LF (false at 0 or inside the BOM).
[[nodiscard]] bool follows_line_break(ByteView bytes, std::uint64_t position, TextEncoding encoding);
// The same over a mapped file, reading only the unit before `position` (under the mapped-read
// guard).
[[nodiscard]] Result<bool> file_follows_line_break(const MappedFile& file, std::uint64_t position, TextEncoding encoding);

// ---- Carrying the index over.
// The index of the new file from the old complete one, for the window [start, end) replaced by
// `region`; `ends_lf`: the old file ended with an LF. Equal to a full scan of the new file.
[[nodiscard]] LineIndex splice_line_index(const LineIndex& old_index, std::uint64_t start, std::uint64_t end, ByteView region,
                                          TextEncoding encoding, bool ends_lf);

// ---- Finishing: the rename and the new registration.
struct WindowFinish {
  std::string path;  // the target
  TempFile temp;
  std::string key;    // the source document's registry key
  bool same = false;  // same_file_path(path, key)
  FileStamp mapped_stamp;
  std::shared_ptr<PoisonLock<IndexState>> source_state;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Bytes region;
  TextEncoding encoding = TextEncoding::Utf8;
  bool ends_lf = false;
  std::string holder;             // the window whose tab saves
  SampledVersion mapped_version;  // the version mapped_stamp names, as the append check knows it
};

// The document a window save registered, and its index as registered: read before its indexer
// starts, which may complete it at any moment after.
struct RegisteredFile {
  OpenDocument document;
  IndexStatus index;
};

// Detaches the target's documents and waits for their readers, re-checks the source, renames,
// splices the index and registers the new file under the path and every detached key. Gives
// the new document, or nothing when the renamed file could not be mapped again. Fails with the
// wait, changed or rename texts, the temporary file deleted and the documents restored.
[[nodiscard]] Result<std::optional<RegisteredFile>> finish_window_save(SaveContext& context, WindowFinish finish);

// ---- The whole windowed save; the request must carry a window.
[[nodiscard]] Result<SaveOutcome> save_window(SaveContext& context, const SaveRequest& request);

[[nodiscard]] std::string window_changed_text(const std::string& key);
// The refusal when the file only grew since the tab read it: another program still writes to it.
// `appended`: the bytes the file holds past the version the tab read.
[[nodiscard]] std::string window_grown_text(const std::string& key, std::uint64_t appended);

namespace detail {
// A seam for tests: the same save, calling `after_check` once the file on disk was found to be
// the version the document maps, before any of the map is read: where another program's
// change would fall unseen by that check.
[[nodiscard]] Result<SaveOutcome> save_window(SaveContext& context, const SaveRequest& request, const std::function<void()>& after_check);
}  // namespace detail

}  // namespace quorlix::fileio
