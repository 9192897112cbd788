// The vocabulary of the document engine: the text encodings, the line endings,
// and the pure functions over raw bytes and decoded text that every other part calls
// (detection, decoding, encoding, line-ending counts, stepping from one line start to the
// next in raw bytes).
//
// Text is UTF-8 inside the program. Every codec here is hand-written to follow the WHATWG
// Encoding Standard exactly (replacement of malformed input, the Windows-1252 table).
// Nothing keeps state or takes locks: every function is safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorlix::fileio {

// Raw bytes as the engine reads them (a view of a memory map or of a buffer).
struct ByteView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  ByteView() = default;
  ByteView(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
  ByteView(const Bytes& b) : data(b.data()), size(b.size()) {}  // NOLINT: views convert freely
  explicit ByteView(std::string_view s) : data(reinterpret_cast<const std::uint8_t*>(s.data())), size(s.size()) {}

  [[nodiscard]] ByteView sub(std::size_t from, std::size_t to) const { return {data + from, to - from}; }
  [[nodiscard]] std::string_view chars() const { return {reinterpret_cast<const char*>(data), size}; }
  std::uint8_t operator[](std::size_t i) const { return data[i]; }
};

// ---- TextEncoding. The value orders every table of the engine.
enum class TextEncoding : std::uint8_t {
  Utf8 = 0,
  Utf8Bom = 1,
  Utf16Le = 2,
  Utf16Be = 3,
  Utf16LeNoBom = 4,
  Utf16BeNoBom = 5,
  Windows1252 = 6,
};
inline constexpr TextEncoding kAllEncodings[] = {TextEncoding::Utf8,       TextEncoding::Utf8Bom,      TextEncoding::Utf16Le,
                                                 TextEncoding::Utf16Be,    TextEncoding::Utf16LeNoBom, TextEncoding::Utf16BeNoBom,
                                                 TextEncoding::Windows1252};

// "utf-8", "utf-16le-nobom", ...: how the page names an encoding.
[[nodiscard]] std::string_view encoding_id(TextEncoding e);
// "UTF-8 with BOM", "Windows-1252", ...: the name shown to users.
[[nodiscard]] std::string_view encoding_label(TextEncoding e);
// The enumerator name ("Utf16LeNoBom"), as a debug dump prints it.
[[nodiscard]] std::string_view encoding_name(TextEncoding e);
// Exactly one of the ids, case-sensitive; anything else is an unknown variant (nothing).
[[nodiscard]] std::optional<TextEncoding> encoding_from_id(std::string_view id);
[[nodiscard]] bool has_bom(TextEncoding e);
// The byte order mark written in front of a file of this encoding (empty for none).
[[nodiscard]] std::string_view bom_bytes(TextEncoding e);
// The BOM length clipped to a file of `file_len` bytes. Every part that skips the BOM uses this.
[[nodiscard]] std::size_t bom_len(TextEncoding e, std::uint64_t file_len);

// How line feeds look in raw bytes of an encoding.
enum class LineUnit : std::uint8_t { Byte, Utf16Le, Utf16Be };
[[nodiscard]] LineUnit line_unit(TextEncoding e);

// ---- Line endings.
enum class LineEnding : std::uint8_t { LF = 0, CRLF = 1, CR = 2 };
[[nodiscard]] std::string_view line_ending_text(LineEnding e);  // "LF", "CRLF", "CR"
[[nodiscard]] std::optional<LineEnding> line_ending_from_text(std::string_view text);

struct LineEndingCounts {
  std::uint64_t lf = 0;    // LF not preceded by CR
  std::uint64_t crlf = 0;  // CR immediately followed by LF, counted once
  std::uint64_t cr = 0;    // CR not followed by LF (a CR at the very end included)
  bool operator==(const LineEndingCounts&) const = default;
};

[[nodiscard]] LineEndingCounts count_line_endings(std::string_view text);
// Every CR LF and lone CR becomes LF. A text without CR comes back as it went in, uncopied.
[[nodiscard]] std::string normalize_line_endings(std::string text);
[[nodiscard]] LineEnding choose_line_ending(const LineEndingCounts& counts);
// The lines of a text whose break is not `main`, as runs: for each, the number of lines with
// `main` breaks since the previous run (from line 0), a comma and the run's length when above 1,
// and the kind's letter ('L' LF, 'C' CRLF, 'R' CR). "2,3L0R" over CRLF: lines 2-4 end in LF,
// line 5 in CR. At most two characters a line, each line's break being at least one.
[[nodiscard]] std::string other_line_endings(std::string_view text, LineEnding main);
// From the first 65,536 bytes after the BOM, decoded (a character cut by the sample's end
// becomes U+FFFD; a CR that ends the sample counts as a lone CR).
[[nodiscard]] LineEnding dominant_line_ending(ByteView bytes, TextEncoding encoding);

// The lines of a decoded text: cut after every LF, the LF and then one CR before it removed;
// a last piece without LF is kept whole; no empty line after a final LF; "" has no lines.
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);

// ---- Detection. Sample sizes are fixed so that opening a file of gigabytes costs what a small one does.
inline constexpr std::size_t kDetectionSample = 65'536;

// The encoding of a whole file's raw content (BOM included, from offset 0).
[[nodiscard]] TextEncoding detect_encoding(ByteView bytes);
// The same from the head of a file of `file_len` bytes; `head` holds at least its first
// min(file_len, kDetectionSample) bytes (detection looks no further).
[[nodiscard]] TextEncoding detect_encoding(ByteView head, std::uint64_t file_len);
// Utf8 or Windows1252 for a sample; `truncated`: the sample is a prefix cut from longer content.
[[nodiscard]] TextEncoding classify_utf8(ByteView sample, bool truncated);

// ---- Decoding. Callers strip the BOM first; decoding never fails (malformed input becomes
// U+FFFD as the WHATWG decoders do: maximal subparts for UTF-8, one per bad unit for UTF-16).
[[nodiscard]] std::string decode_text(ByteView bytes, TextEncoding encoding);
// The same, appended to `out` (decoding a long text in steps into one buffer).
void decode_text_append(ByteView bytes, TextEncoding encoding, std::string& out);
// True when decoding needs no replacement character.
[[nodiscard]] bool decodes_cleanly(ByteView bytes, TextEncoding encoding);
// Whether `bytes` (a part of a file that more may follow) ends on a whole character and not
// between a CR and the LF that may come next: a writer's append read half-way would otherwise
// decode as replacement characters, or as two line breaks.
[[nodiscard]] bool ends_whole(ByteView bytes, TextEncoding encoding);
// The test of a head sample; `cut`: the file continues past the sample, so an incomplete
// character (or a high surrogate) at its very end is not held against it.
[[nodiscard]] bool sample_decodes_cleanly(ByteView sample, TextEncoding encoding, bool cut);

// ---- Encoding.
// A character the target encoding cannot hold. Only Windows-1252 can fail.
struct EncodeError {
  char32_t ch = 0;
  TextEncoding encoding = TextEncoding::Windows1252;
  // "the character 'Ω' (U+03A9) cannot be saved as Windows-1252"
  [[nodiscard]] std::string text() const;
  bool operator==(const EncodeError&) const = default;
};

[[nodiscard]] Result<Bytes, EncodeError> encode_text(std::string_view text, TextEncoding encoding);
// The bytes of a file to write: line endings normalised then converted to `ending`, encoded,
// the BOM put in front.
[[nodiscard]] Result<Bytes, EncodeError> encode_document(std::string_view text, TextEncoding encoding, LineEnding ending);

// ---- Line starts in raw bytes. Only LF breaks lines, in the encoding's own unit.
struct LineCursor {
  ByteView bytes;
  std::uint64_t pos = 0;  // where the scan continues; callers keep UTF-16 scans aligned to the BOM length
  std::uint64_t end = 0;  // where it stops, at most bytes.size
  LineUnit unit = LineUnit::Byte;
};
// The offset just past the next LF in [pos, end), moving `pos` there; nothing at the end.
[[nodiscard]] std::optional<std::uint64_t> next_line_start(LineCursor& cursor);

}  // namespace quorlix::fileio
