// Building the new bytes of an edited window, line by line.
#include <algorithm>

#include "core/result.h"
#include "fileio/partial_save.h"

namespace quorlix::fileio {

namespace {

std::size_t unit_size(TextEncoding e) { return line_unit(e) == LineUnit::Byte ? 1 : 2; }

// The code unit ending at `p` (p >= unit size).
std::uint32_t unit_before(ByteView b, std::size_t p, LineUnit unit) {
  switch (unit) {
    case LineUnit::Byte: return b[p - 1];
    case LineUnit::Utf16Le: return static_cast<std::uint32_t>(b[p - 2]) | (static_cast<std::uint32_t>(b[p - 1]) << 8);
    case LineUnit::Utf16Be: return (static_cast<std::uint32_t>(b[p - 2]) << 8) | static_cast<std::uint32_t>(b[p - 1]);
  }
  return 0;
}

constexpr std::uint32_t kLf = 0x0A;
constexpr std::uint32_t kCr = 0x0D;

struct DiskLine {
  std::string text;
  std::size_t begin = 0;        // offset of the line in the window
  std::size_t raw_len = 0;      // terminator included
  std::size_t content_len = 0;  // terminator excluded
  bool has_lf = false;
  bool has_cr = false;
};

// With `open_end` the window stops inside a line: a window that ends at a line start (or is
// empty) ends with that line's empty start.
std::vector<DiskLine> disk_lines(ByteView w, TextEncoding e, bool open_end) {
  std::vector<DiskLine> lines;
  if (w.size == 0) {
    if (open_end) lines.push_back(DiskLine{});
    return lines;
  }
  const LineUnit unit = line_unit(e);
  const std::size_t u = unit_size(e);
  std::vector<std::size_t> starts{0};
  LineCursor cursor{w, 0, w.size, unit};
  while (auto next = next_line_start(cursor)) {
    if (*next < w.size) starts.push_back(static_cast<std::size_t>(*next));
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    DiskLine line;
    line.begin = starts[i];
    const std::size_t stop = i + 1 < starts.size() ? starts[i + 1] : w.size;
    line.raw_len = stop - line.begin;
    std::size_t content_end = stop;
    if (content_end - line.begin >= u && unit_before(w, content_end, unit) == kLf) {
      line.has_lf = true;
      content_end -= u;
      if (content_end - line.begin >= u && unit_before(w, content_end, unit) == kCr) {
        line.has_cr = true;
        content_end -= u;
      }
    }
    line.content_len = content_end - line.begin;
    line.text = decode_text(w.sub(line.begin, content_end), e);
    lines.push_back(std::move(line));
  }
  if (open_end && lines.back().has_lf) lines.push_back(DiskLine{{}, w.size});
  return lines;
}

// Every piece kept: "a\nb\n" is a, b and an empty last line; "" is one empty line.
std::vector<std::string_view> content_lines(std::string_view content) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    auto lf = content.find('\n', from);
    if (lf == std::string_view::npos) {
      out.push_back(content.substr(from));
      return out;
    }
    out.push_back(content.substr(from, lf - from));
    from = lf + 1;
  }
}

void append(Bytes& out, ByteView b) { out.insert(out.end(), b.data, b.data + b.size); }

}  // namespace

std::string PartialSaveError::text() const {
  struct Visitor {
    std::string operator()(const WindowMismatch& m) const {
      std::string t = "the file on disk no longer matches what was loaded into the editor (" + std::to_string(m.expected) +
                      " lines expected, " + std::to_string(m.found) + " found";
      if (m.first_difference) t += ", first difference at line " + std::to_string(*m.first_difference + 1) + " of the loaded window";
      return t + ")";
    }
    std::string operator()(const LossyLine& l) const {
      return "line " + std::to_string(l.line + 1) +
             " of the loaded window contains bytes that aren't valid in this file's encoding, and saving this edit would replace them "
             "with the lossy text shown in the editor";
    }
    std::string operator()(const EncodeError& e) const { return e.text() + "; a large file can't be converted to another encoding"; }
    std::string operator()(const NoLines&) const { return "no lines of the file are loaded at this position"; }
  };
  return std::visit(Visitor{}, kind);
}

std::vector<std::string> region_lines(ByteView region, TextEncoding encoding, bool open_end) {
  auto lines = split_lines(decode_text(region, encoding));
  const std::size_t u = unit_size(encoding);
  if (open_end && (region.size < u || unit_before(region, region.size, line_unit(encoding)) == kLf)) lines.emplace_back();
  return lines;
}

bool follows_line_break(ByteView bytes, std::uint64_t position, TextEncoding encoding) {
  const std::size_t u = unit_size(encoding);
  const std::uint64_t b = bom_len(encoding, position);
  if (position < b + u || position > bytes.size) return false;
  return unit_before(bytes, static_cast<std::size_t>(position), line_unit(encoding)) == kLf;
}

Result<WindowSplice, PartialSaveError> splice_window(ByteView w, TextEncoding e, std::string_view content,
                                                     const std::vector<std::string>& expected, LineEnding ending, bool open_end) {
  const auto disk = disk_lines(w, e, open_end);
  const std::size_t n = disk.size();

  // The window on disk must still be what the editor loaded.
  for (std::size_t i = 0; i < std::min(n, expected.size()); ++i)
    if (disk[i].text != expected[i]) return std::unexpected(PartialSaveError{WindowMismatch{expected.size(), n, i}});
  if (n != expected.size()) return std::unexpected(PartialSaveError{WindowMismatch{expected.size(), n, std::nullopt}});

  if (n == 0) {
    if (content.empty()) return WindowSplice{{}, true};
    return std::unexpected(PartialSaveError{NoLines{}});
  }

  const auto fresh = content_lines(content);
  const std::size_t m = fresh.size();
  std::size_t prefix = 0;
  while (prefix < std::min(m, n) && fresh[prefix] == disk[prefix].text) ++prefix;
  if (prefix == n && prefix == m) return WindowSplice{Bytes(w.data, w.data + w.size), true};
  std::size_t suffix = 0;
  while (prefix + suffix < n && prefix + suffix < m && fresh[m - 1 - suffix] == disk[n - 1 - suffix].text) ++suffix;

  // A replaced line must not hold bytes the editor showed as U+FFFD: saving would lose them.
  for (std::size_t i = prefix; i < n - suffix; ++i)
    if (!decodes_cleanly(w.sub(disk[i].begin, disk[i].begin + disk[i].content_len), e))
      return std::unexpected(PartialSaveError{LossyLine{i}});

  // New lines follow the window's own majority; a tie falls back to the chosen ending.
  std::size_t crlf_lines = 0, lf_lines = 0;
  for (const auto& d : disk) {
    if (d.has_cr)
      ++crlf_lines;
    else if (d.has_lf)
      ++lf_lines;
  }
  const bool use_crlf = crlf_lines > lf_lines || (crlf_lines == lf_lines && ending != LineEnding::LF);
  const Bytes lf = *encode_text("\n", e);
  const Bytes crlf = *encode_text("\r\n", e);
  const LineUnit unit = line_unit(e);
  const std::size_t u = unit_size(e);

  const bool last_has_lf = disk.back().has_lf;
  auto terminated = [&](std::size_t j) { return j + 1 != m || last_has_lf; };

  WindowSplice out;
  out.region.reserve(w.size + content.size() / 8);
  // The terminator for a line just written from `line_begin`: CR LF when that is the ending, or
  // when the line ends with a CR of its own (reading strips only one CR before an LF).
  auto terminate = [&](std::size_t line_begin) {
    const std::size_t written = out.region.size() - line_begin;
    const bool ends_cr = written >= u && unit_before(ByteView(out.region), out.region.size(), unit) == kCr;
    append(out.region, use_crlf || ends_cr ? ByteView(crlf) : ByteView(lf));
  };

  for (std::size_t i = 0; i < prefix; ++i) {
    const auto& d = disk[i];
    if (terminated(i) && d.has_lf) {
      append(out.region, w.sub(d.begin, d.begin + d.raw_len));
      continue;
    }
    const std::size_t begin = out.region.size();
    append(out.region, w.sub(d.begin, d.begin + d.content_len));
    if (terminated(i)) terminate(begin);
  }
  for (std::size_t j = prefix; j < m - suffix; ++j) {
    auto encoded = encode_text(fresh[j], e);
    if (!encoded) return std::unexpected(PartialSaveError{encoded.error()});
    const std::size_t begin = out.region.size();
    append(out.region, ByteView(*encoded));
    if (terminated(j)) terminate(begin);
  }
  for (std::size_t i = n - suffix; i < n; ++i) append(out.region, w.sub(disk[i].begin, disk[i].begin + disk[i].raw_len));
  // An empty last line at the end of the file exists only when a line break ends the line before.
  // Where the window stops inside a line, that line goes on after the region and exists anyway.
  if (!open_end && suffix == 0 && !last_has_lf && fresh.back().empty()) append(out.region, use_crlf ? ByteView(crlf) : ByteView(lf));
  return out;
}

}  // namespace quorlix::fileio
