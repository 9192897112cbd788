// What the page's document commands build on: the head of a mapped file (encoding, line
// ending, the sample tests), the limits of the engine, and reading a range of lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/mapped_file.h"
#include "fileio/open_document.h"

namespace quorlix::fileio {

// Lines indexed before open_file answers; the background indexer does the rest.
inline constexpr std::uint64_t kFirstLines = 2'000;
// The head given to language detection, after the BOM.
inline constexpr std::size_t kLanguageHead = 4'096;
// One get_line_range reply decodes at most this many bytes of the file. A longer range (a
// multi-gigabyte file without line feeds) is cut there, at a character boundary of its
// encoding, so that its last line comes back shortened instead of gigabytes being decoded.
inline constexpr std::uint64_t kMaxLineRangeBytes = 16 * 1'048'576;
// One get_line_range reply holds at most this many lines, whatever count was asked for. The page
// asks for a few thousand at a time (a window of about 4,000 lines and 500 around it, steps of
// 1,000, a jump from an edited window of at most 20,250), so only a hostile or broken request
// meets it; a page given fewer lines than it asked for keeps what came back.
inline constexpr std::uint64_t kMaxLineRangeLines = 65'536;

// The first bytes of a mapped file, copied under the mapped-read guard, and what they tell.
struct FileHead {
  Bytes bytes;  // [0, min(length, 65,536 + 3)): enough for detection and every sample after the BOM
  std::uint64_t length = 0;
  TextEncoding encoding = TextEncoding::Utf8;
  std::size_t bom = 0;  // BOM length clipped to the length

  [[nodiscard]] LineEnding line_ending() const;
  // The decoded head for language detection: [bom, bom + 4,096).
  [[nodiscard]] std::string language_head() const;
  // Whether [bom, bom + 65,536) needs replacement characters (a cut end forgiven).
  [[nodiscard]] bool lossy() const;
};
// Fails with truncated_text.
[[nodiscard]] Result<FileHead> read_file_head(const MappedFile& file);

// The last component of a path, with empty components and "." (but a leading one) skipped; ""
// when there is none or it is ".." or "."; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_file_name(std::string_view path);

// The decoded lines [start_line, end_line) of a document, within kMaxLineRangeLines and
// kMaxLineRangeBytes: the work and memory of one read are bounded, whatever range is asked for.
struct BoundedLines {
  std::vector<std::string> lines;
  // A bound stopped the read: lines [start_line, start_line + lines.size()) came back, the last
  // one shortened when the byte bound fell inside it.
  bool cut = false;
  // The file has grown by an append since the document mapped it (the lines are this version's,
  // which the file still holds): take_in_growth moves the document to the grown version.
  bool grown = false;
  // The last line is shown in part: these are the bytes of the file, from its start, that its
  // text holds. The rest of the line is not in the reply, and a save of a window ending in it
  // keeps that rest as it is on disk.
  std::optional<std::uint64_t> last_line_shown;
};
// Fails with the poisoned-lock texts, or with truncated_text or changed_text when the file is no
// longer the version the document maps (MappedFile::check_unchanged); an append is no change.
[[nodiscard]] Result<BoundedLines> read_bounded_lines(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line);
// The lines of read_bounded_lines alone.
[[nodiscard]] Result<std::vector<std::string>> read_line_range(const OpenDocument& document, std::uint64_t start_line,
                                                               std::uint64_t end_line);
// The offset in `bytes` where its last line begins: just past its last LF unit, else 0.
[[nodiscard]] std::size_t last_line_begin(ByteView bytes, TextEncoding encoding);
// The length of `bytes` cut back so that it does not end inside a character of `encoding`.
[[nodiscard]] std::size_t whole_characters(ByteView bytes, TextEncoding encoding);

}  // namespace quorlix::fileio
