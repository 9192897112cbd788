#include "fileio/document.h"

#include <algorithm>

#include "core/build_config.h"
#include "fileio/line_seek.h"

namespace quorlix::fileio {

LineEnding FileHead::line_ending() const { return dominant_line_ending(ByteView(bytes), encoding); }

std::string FileHead::language_head() const {
  const std::size_t end = std::min(bytes.size(), bom + kLanguageHead);
  return decode_text(ByteView(bytes).sub(bom, end), encoding);
}

bool FileHead::lossy() const {
  const std::size_t end = std::min(bytes.size(), bom + kDetectionSample);
  return !sample_decodes_cleanly(ByteView(bytes).sub(bom, end), encoding, bom + kDetectionSample < length);
}

Result<FileHead> read_file_head(const MappedFile& file) {
  FileHead head;
  head.length = file.size();
  // Read, not copied from the map, so that opening takes no page faults.
  auto bytes = file.read_bytes(0, kDetectionSample + 3);
  if (!bytes) return std::unexpected(bytes.error());
  head.bytes = std::move(*bytes);
  head.encoding = detect_encoding(ByteView(head.bytes), head.length);
  head.bom = bom_len(head.encoding, head.length);
  return head;
}

std::string path_file_name(std::string_view path) {
  // Components as a path parser sees them: empty ones and "." (but a leading one) dropped.
  std::string_view last;
  bool any = false;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && !(part == "." && pos != 0)) {
      last = part;
      any = true;
    }
    pos = slash + 1;
  }
  if (!any || last == ".." || last == ".") return "";
  return decode_text(ByteView(last), TextEncoding::Utf8);
}

std::size_t whole_characters(ByteView bytes, TextEncoding encoding) {
  std::size_t n = bytes.size;
  switch (line_unit(encoding)) {
    case LineUnit::Byte:
      if (encoding == TextEncoding::Windows1252) return n;
      // Back over the lead byte of a sequence that does not fit.
      for (std::size_t i = 1; i <= std::min<std::size_t>(3, n); ++i) {
        const std::uint8_t b = bytes[n - i];
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > i ? n - i : n;
      }
      return n;
    case LineUnit::Utf16Le:
    case LineUnit::Utf16Be: {
      n &= ~std::size_t{1};
      if (n >= 2) {
        const bool little = line_unit(encoding) == LineUnit::Utf16Le;
        const std::uint16_t u = little ? static_cast<std::uint16_t>(bytes[n - 2] | (bytes[n - 1] << 8))
                                       : static_cast<std::uint16_t>((bytes[n - 2] << 8) | bytes[n - 1]);
        if (u >= 0xD800 && u <= 0xDBFF) n -= 2;
      }
      return n;
    }
  }
  return n;
}

std::size_t last_line_begin(ByteView bytes, TextEncoding encoding) {
  // Lines of a range begin on a unit boundary, and a BOM holds no LF unit.
  LineCursor cursor{bytes, 0, bytes.size, line_unit(encoding)};
  std::size_t begin = 0;
  while (auto next = next_line_start(cursor)) begin = static_cast<std::size_t>(*next);
  return begin;
}

Result<BoundedLines> read_bounded_lines(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line) {
  const bool many = end_line > start_line && end_line - start_line > kMaxLineRangeLines;
  if (many) end_line = start_line + kMaxLineRangeLines;
  auto range = byte_range_for_lines(document, start_line, end_line, kMaxLineRangeBytes);
  if (!range) return std::unexpected(range.error());
  const std::uint64_t length = document.file->size();
  std::uint64_t end = std::min(range->second, length);
  const std::uint64_t start = std::min(range->first, end);
  const bool capped = end - start > kMaxLineRangeBytes;
  if (capped) end = start + kMaxLineRangeBytes;
  auto bytes = document.file->copy_bytes(start, end);
  if (!bytes) return std::unexpected(bytes.error());
  // After the read, so that a rewrite before or during it is caught: the index and the bytes
  // would be of two versions, fragments under line numbers that no longer fit.
  auto version = document.file->check_unchanged();
  if (!version) return std::unexpected(version.error());
  std::optional<std::uint64_t> shown;
  if (capped) {
    // UTF-16 ranges begin on a unit boundary (the BOM end or after an LF unit), so an even
    // length keeps units whole.
    std::size_t kept = whole_characters(ByteView(*bytes), document.encoding);
    const std::size_t unit = line_unit(document.encoding) == LineUnit::Byte ? 1 : 2;
    const ByteView whole(bytes->data(), kept);
    const auto ends_with = [&](std::size_t at, std::string_view unit_text) {
      return at >= unit && decode_text(whole.sub(at - unit, at), document.encoding) == unit_text;
    };
    if (!ends_with(kept, "\n")) {
      // The bound fell inside a line. A CR just before the cut may be half of its CR LF: it
      // stays with the unseen rest, never shown as a character of the line.
      if (ends_with(kept, "\r")) kept -= unit;
      // Where that CR began its line, the reply ends before the line instead.
      if (!ends_with(kept, "\n")) shown = kept - last_line_begin(ByteView(bytes->data(), kept), document.encoding);
    }
    bytes->resize(kept);
  }
  return BoundedLines{split_lines(decode_text(ByteView(*bytes), document.encoding)), many || capped, *version == FileVersion::Grown, shown};
}

Result<std::vector<std::string>> read_line_range(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line) {
  auto read = read_bounded_lines(document, start_line, end_line);
  if (!read) return std::unexpected(read.error());
  return std::move(read->lines);
}

}  // namespace quorlix::fileio
