/*
 * Converts between file bytes and UTF-8 text for the seven encodings of a row table, and guesses a
 * file's encoding and line ending from a bounded sample. Detection tries a BOM, then the zero-byte
 * pattern of BOM-less UTF-16, then a strict UTF-8 scan that falls back to Windows-1252 when faults
 * outweigh multi-byte characters. Decoding always yields text, putting U+FFFD where UTF-16 is
 * malformed, while encoding fails only for a character Windows-1252 lacks. Saving turns every
 * break into LF, rewrites it to the chosen ending, encodes and prepends the BOM. Line cursors and
 * ends_whole let callers walk and extend raw bytes without splitting a break or a character.
 */
#include "fileio/encoding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "fileio/scan.h"

namespace quorlix::fileio {

namespace {

// One row per encoding: identifier, display label, enumerator name, BOM bytes (empty when none)
// and the unit line breaks are searched in.
struct EncodingRow {
  std::string_view id, label, name, bom;
  LineUnit unit;
};

// Indexed by the enumeration's value.
constexpr std::array<EncodingRow, 7> kEncodingTable{{
    {"utf-8", "UTF-8", "Utf8", "", LineUnit::Byte},
    {"utf-8-bom", "UTF-8 with BOM", "Utf8Bom", "\xEF\xBB\xBF", LineUnit::Byte},
    {"utf-16le", "UTF-16 LE", "Utf16Le", "\xFF\xFE", LineUnit::Utf16Le},
    {"utf-16be", "UTF-16 BE", "Utf16Be", "\xFE\xFF", LineUnit::Utf16Be},
    {"utf-16le-nobom", "UTF-16 LE (no BOM)", "Utf16LeNoBom", "", LineUnit::Utf16Le},
    {"utf-16be-nobom", "UTF-16 BE (no BOM)", "Utf16BeNoBom", "", LineUnit::Utf16Be},
    {"windows-1252", "Windows-1252", "Windows1252", "", LineUnit::Byte},
}};

// Indexes by the enumerator's numeric value, so table order must match the enumeration.
const EncodingRow& row(TextEncoding e) { return kEncodingTable[static_cast<std::size_t>(e)]; }

// WHATWG index-windows-1252 for the bytes 80..9F; every other byte is its own code point.
// The five holes of the old code page (81, 8D, 8F, 90, 9D) map to the C1 controls.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Builds one 16-bit unit from two bytes: 3D D8 reads as 0xD83D little-endian and 0x3DD8
// big-endian.
std::uint16_t read_unit(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool is_little_endian(TextEncoding e) { return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16LeNoBom; }
bool is_utf16(TextEncoding e) { return line_unit(e) != LineUnit::Byte; }
bool is_utf8(TextEncoding e) { return e == TextEncoding::Utf8 || e == TextEncoding::Utf8Bom; }

// WHATWG UTF-16 decoder. Returns whether any replacement was needed; appends to `out` when given.
bool decode_utf16(ByteView bytes, bool little, std::string* out) {
  bool clean = true;
  std::size_t units = bytes.size / 2;
  // Reserving the input size is an estimate: each two-byte unit of the Basic Multilingual Plane
  // becomes one to three UTF-8 bytes.
  if (out) out->reserve(out->size() + bytes.size);
  std::optional<std::uint16_t> lead;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint16_t u = read_unit(bytes.data + 2 * i, little);
    if (lead) {
      if (is_low_surrogate(u)) {
        // Example: lead 0xD83D with trail 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        char32_t cp = 0x10000 + ((static_cast<char32_t>(*lead) - 0xD800) << 10) + (u - 0xDC00);
        if (out) append_utf8(*out, cp);
        lead.reset();
        continue;
      }
      // An unpaired lead: one replacement, and the unit is read again on its own.
      clean = false;
      // The lead alone is replaced and cleared, and the current unit falls through to be read as a
      // fresh unit.
      if (out) append_utf8(*out, kReplacement);
      lead.reset();
    }
    if (is_high_surrogate(u)) {
      lead = u;
    } else if (is_low_surrogate(u)) {
      // A trail surrogate with no lead before it is replaced on its own.
      clean = false;
      if (out) append_utf8(*out, kReplacement);
    } else if (out) {
      append_utf8(*out, u);
    }
  }
  // A pending lead surrogate and an odd final byte are one error together, as in WHATWG.
  if (lead || bytes.size % 2 != 0) {
    // A file ending in a lone lead and a stray byte thus gains one U+FFFD, not two.
    clean = false;
    if (out) append_utf8(*out, kReplacement);
  }
  return clean;
}

void decode_windows1252(ByteView bytes, std::string& out) {
  // The extra eighth allows for bytes at or above 0x80, which take two or three UTF-8 bytes.
  out.reserve(out.size() + bytes.size + bytes.size / 8);
  for (std::size_t i = 0; i < bytes.size; ++i) {
    std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b < 0xA0) {
      // Bytes 80..9F go through the table by offset: byte 0x85 reads element 5.
      append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      // Bytes A0..FF become the code points of the same value, two UTF-8 bytes each.
      append_utf8(out, b);
    }
  }
}

std::optional<std::uint8_t> windows1252_byte(char32_t cp) {
  // Code points that decoding maps to themselves go straight back, the rest are searched in the
  // 32-entry table, so every decodable byte round-trips.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
    if (kWindows1252High[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

void push_unit(Bytes& out, std::uint16_t u, bool little) {
  if (little) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  } else {
    out.push_back(static_cast<std::uint8_t>(u >> 8));
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
  }
}

// The faults a strict validator finds in a sample: used by detection and the head test.
struct Utf8Scan {
  std::uint64_t lead_bytes = 0;  // bytes >= C0 inside valid stretches
  std::uint64_t invalid = 0;     // invalid sequences, an incomplete end included
  bool incomplete_end = false;   // the last fault is a valid prefix cut by the end
};

Utf8Scan scan_utf8(ByteView bytes) {
  Utf8Scan s;
  std::size_t i = 0;
  while (i < bytes.size) {
    // Advances by the length utf8_step reports, whether it read a character or a fault.
    auto step = utf8_step(bytes.data + i, bytes.size - i);
    if (step.ok) {
      // Only multi-byte leads are counted, giving detection a measure of non-ASCII text that is
      // valid.
      if (bytes[i] >= 0xC0) ++s.lead_bytes;
    } else {
      ++s.invalid;
      // Overwritten at each fault, so it describes the last fault only.
      s.incomplete_end = step.incomplete;
    }
    i += step.len;
  }
  return s;
}

// Valid, or (when `cut`) faulty only by a character cut at the very end.
bool utf8_sample_clean(ByteView bytes, bool cut) {
  auto v = utf8_validate(bytes.chars());
  if (v.valid_up_to == bytes.size) return true;
  return cut && v.incomplete;
}

}  // namespace

std::string_view encoding_id(TextEncoding e) { return row(e).id; }
std::string_view encoding_label(TextEncoding e) { return row(e).label; }
std::string_view encoding_name(TextEncoding e) { return row(e).name; }
std::optional<TextEncoding> encoding_from_id(std::string_view id) {
  for (auto e : kAllEncodings)
    if (row(e).id == id) return e;
  return std::nullopt;
}
bool has_bom(TextEncoding e) { return !row(e).bom.empty(); }
std::string_view bom_bytes(TextEncoding e) { return row(e).bom; }
std::size_t bom_len(TextEncoding e, std::uint64_t file_len) {
  // Capped at the file length: a 2-byte file marked UTF-8 with BOM gives 2, not 3.
  return static_cast<std::size_t>(std::min<std::uint64_t>(row(e).bom.size(), file_len));
}
LineUnit line_unit(TextEncoding e) { return row(e).unit; }

std::string_view line_ending_text(LineEnding e) {
  switch (e) {
    case LineEnding::CRLF: return "CRLF";
    case LineEnding::CR: return "CR";
    // LF, and any value outside the three, falls through to "LF".
    case LineEnding::LF: break;
  }
  return "LF";
}

std::optional<LineEnding> line_ending_from_text(std::string_view text) {
  for (auto e : {LineEnding::LF, LineEnding::CRLF, LineEnding::CR})
    if (line_ending_text(e) == text) return e;
  return std::nullopt;
}

LineEndingCounts count_line_endings(std::string_view text) {
  // Count all LFs with the vector scan, then visit only the CRs.
  ByteView bytes(text);
  std::uint64_t lf_total = count_newlines(bytes.data, bytes.size);
  std::uint64_t cr_total = 0, pairs = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    if (!hit) break;
    const char* cr = static_cast<const char*>(hit);
    ++cr_total;
    if (cr + 1 < end && cr[1] == '\n') ++pairs;
    p = cr + 1;
  }
  // lf_total counts the LFs of pairs and cr_total their CRs, so pairs are taken from both:
  // "a\r\nb\nc\r" has lf_total 2, cr_total 2, pairs 1, giving one lone LF, one CRLF and one lone
  // CR.
  return {lf_total - pairs, pairs, cr_total - pairs};
}

// Writes the breaks other than `main` as runs: the main breaks since the previous run, a count
// when above one, and L, C or R; main breaks after the last run are not written, and an empty
// result means every break is `main`.
std::string other_line_endings(std::string_view text, LineEnding main) {
  std::string runs;
  std::uint64_t gap = 0;  // lines with `main` breaks since the last run
  std::uint64_t count = 0;
  LineEnding kind = main;
  auto close_run = [&] {
    if (count == 0) return;
    runs += std::to_string(gap);
    if (count > 1) runs += ',' + std::to_string(count);
    runs += kind == LineEnding::LF ? 'L' : kind == LineEnding::CRLF ? 'C' : 'R';
    gap = 0;
    count = 0;
  };
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* next = std::find_if(p, end, [](char c) { return c == '\n' || c == '\r'; });
    if (next == end) break;
    LineEnding here = LineEnding::LF;
    p = next + 1;
    if (*next == '\r') {
      // A CR followed by LF is one CRLF break and both bytes are consumed; a CR at the very end is
      // a lone CR.
      here = p < end && *p == '\n' ? LineEnding::CRLF : LineEnding::CR;
      if (here == LineEnding::CRLF) ++p;
    }
    // Example with main LF and breaks LF, CRLF, CRLF, LF: the first LF sets gap 1, the CRLFs make
    // a run of 2, and the last LF closes it as "1,2C".
    if (here == main) {
      close_run();
      ++gap;
    } else {
      // Two different non-main kinds in a row close the run with gap 0, as in "0R" right after a
      // CRLF run.
      if (here != kind) close_run();
      kind = here;
      ++count;
    }
  }
  close_run();
  return runs;
}

std::string normalize_line_endings(std::string text) {
  auto first = text.find('\r');
  if (first == std::string::npos) return text;
  // Compacts in place: the write index never passes the read index, because CRLF shrinks to one
  // byte and other bytes keep their size; bytes before the first CR are already in place.
  std::size_t out = first;
  for (std::size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      text[out++] = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = c;
    }
  }
  text.resize(out);
  return text;
}

LineEnding choose_line_ending(const LineEndingCounts& c) {
  // CRLF must beat LF strictly but wins a tie with CR; CR must beat both strictly; all else, an
  // empty count included, is LF, so {lf 3, crlf 3, cr 0} gives LF.
  if (c.crlf > c.lf && c.crlf >= c.cr) return LineEnding::CRLF;
  if (c.cr > c.lf && c.cr > c.crlf) return LineEnding::CR;
  return LineEnding::LF;
}

LineEnding dominant_line_ending(ByteView bytes, TextEncoding encoding) {
  // Skips the BOM and decodes at most kDetectionSample bytes before counting, so UTF-16 breaks are
  // counted as characters.
  std::size_t b = bom_len(encoding, bytes.size);
  std::size_t e = std::min(b + kDetectionSample, bytes.size);
  return choose_line_ending(count_line_endings(decode_text(bytes.sub(b, e), encoding)));
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Text ending in LF yields no empty last line, and empty text yields no lines.
  while (pos < text.size()) {
    auto lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    std::size_t stop = lf;
    // A CR right before LF is dropped; a lone CR stays inside the line.
    if (stop > pos && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(pos, stop - pos));
    pos = lf + 1;
  }
  return lines;
}

TextEncoding classify_utf8(ByteView sample, bool truncated) {
  auto scan = scan_utf8(sample);
  if (scan.invalid == 0) return TextEncoding::Utf8;
  // One fault is forgiven, only when the sample is shorter than the file and its last fault is a
  // sequence cut by the sample's end.
  if (truncated && scan.incomplete_end) {
    --scan.invalid;  // a character cut by the sample's end is not a fault of the content
    if (scan.invalid == 0) return TextEncoding::Utf8;
  }
  // Fewer than four valid multi-byte leads per fault, or none at all, mean Windows-1252: 10 leads
  // with 3 faults gives 10 < 12, Windows-1252, while 12 leads with 3 faults stays UTF-8.
  if (scan.lead_bytes == 0 || scan.lead_bytes < 4 * scan.invalid) return TextEncoding::Windows1252;
  return TextEncoding::Utf8;
}

// The view's own size stands as the file length.
TextEncoding detect_encoding(ByteView bytes) { return detect_encoding(bytes, bytes.size); }

TextEncoding detect_encoding(ByteView bytes, std::uint64_t file_len) {
  const std::uint64_t len = file_len;
  if (len >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return TextEncoding::Utf8Bom;
  if (len >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return TextEncoding::Utf16Le;
  if (len >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::Utf16Be;
  // The sample is bounded by the file length, the detection limit and the bytes actually present.
  const std::size_t sample = static_cast<std::size_t>(std::min<std::uint64_t>({len, kDetectionSample, bytes.size}));
  // Text of Latin letters in UTF-16 has a zero in every other byte; the thresholds leave room
  // for some non-Latin characters without mistaking binary-ish UTF-8 for UTF-16.
  if (len >= 16) {
    // Rounded down to whole units; each pair counts a zero in its first and in its second byte.
    const std::size_t n = sample & ~std::size_t{1};
    std::uint64_t even = 0, odd = 0;
    for (std::size_t i = 0; i < n; i += 2) {
      even += bytes[i] == 0;
      odd += bytes[i + 1] == 0;
    }
    // For a 4096-byte sample high is 819 and low 102, so little-endian needs at least 819 zero
    // second bytes and at most 102 zero first bytes.
    const std::uint64_t high = n / 5, low = sample / 40;
    if (odd >= high && even <= low) return TextEncoding::Utf16LeNoBom;
    if (even >= high && odd <= low) return TextEncoding::Utf16BeNoBom;
  }
  // A sample shorter than the file may end mid-character, which classify_utf8 forgives once.
  return classify_utf8(bytes.sub(0, sample), len > kDetectionSample);
}

std::string decode_text(ByteView bytes, TextEncoding encoding) {
  std::string out;
  decode_text_append(bytes, encoding, out);
  return out;
}

void decode_text_append(ByteView bytes, TextEncoding encoding, std::string& out) {
  if (is_utf8(encoding)) {
    append_utf8_lossy(bytes.chars(), out);
  } else if (is_utf16(encoding)) {
    decode_utf16(bytes, is_little_endian(encoding), &out);
  } else {
    decode_windows1252(bytes, out);
  }
}

bool decodes_cleanly(ByteView bytes, TextEncoding encoding) {
  if (is_utf8(encoding)) return utf8_validate(bytes.chars()).valid_up_to == bytes.size;
  if (is_utf16(encoding)) return decode_utf16(bytes, is_little_endian(encoding), nullptr);
  // Windows-1252 maps every byte, so it always decodes cleanly.
  return true;
}

bool sample_decodes_cleanly(ByteView sample, TextEncoding encoding, bool cut) {
  if (is_utf8(encoding)) return utf8_sample_clean(sample, cut);
  if (is_utf16(encoding)) {
    if (cut) {
      std::size_t n = sample.size & ~std::size_t{1};
      // A cut sample drops a trailing odd byte and a lead surrogate at its end, whose partner lies
      // past the cut.
      if (n >= 2 && is_high_surrogate(read_unit(sample.data + n - 2, is_little_endian(encoding)))) n -= 2;
      sample = sample.sub(0, n);
    }
    return decodes_cleanly(sample, encoding);
  }
  return true;
}

std::string EncodeError::text() const {
  std::string ch_text;
  append_utf8(ch_text, ch);
  char code[16];
  // At least four hex digits; a code point above FFFF prints five or six.
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(ch));
  return "the character '" + ch_text + "' (U+" + code + ") cannot be saved as " + std::string(encoding_label(encoding));
}

Result<Bytes, EncodeError> encode_text(std::string_view text, TextEncoding encoding) {
  ByteView in(text);
  Bytes out;
  // UTF-8 text is copied byte for byte, with no validation.
  if (is_utf8(encoding)) return Bytes(in.data, in.data + in.size);
  if (is_utf16(encoding)) {
    const bool little = is_little_endian(encoding);
    out.reserve(text.size() * 2);
    for_each_code_point(text, [&](char32_t cp) {
      if (cp >= 0x10000) {
        // Example: 0x1F600 minus 0x10000 is 0xF600, giving lead 0xD800 + 0x3D = 0xD83D and trail
        // 0xDC00 + 0x200 = 0xDE00.
        push_unit(out, static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)), little);
        push_unit(out, static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), little);
      } else {
        push_unit(out, static_cast<std::uint16_t>(cp), little);
      }
      return true;
    });
    return out;
  }
  out.reserve(text.size());
  std::optional<char32_t> bad;
  for_each_code_point(text, [&](char32_t cp) {
    auto b = windows1252_byte(cp);
    if (!b) {
      bad = cp;
      // Returning false stops the walk at the first character Windows-1252 lacks; the error names
      // that character and the partial output is discarded.
      return false;
    }
    out.push_back(*b);
    return true;
  });
  if (bad) return std::unexpected(EncodeError{*bad, TextEncoding::Windows1252});
  return out;
}

Result<Bytes, EncodeError> encode_document(std::string_view text, TextEncoding encoding, LineEnding ending) {
  // Normalizing first makes every break one LF, so mixed endings all come out as the chosen one.
  std::string normal = normalize_line_endings(std::string(text));
  if (ending != LineEnding::LF) {
    std::string converted;
    // The extra sixteenth is an estimate of the growth when CRLF doubles each break.
    converted.reserve(normal.size() + normal.size() / 16);
    for (char c : normal) {
      if (c == '\n') {
        converted.push_back('\r');
        if (ending == LineEnding::CRLF) converted.push_back('\n');
      } else {
        converted.push_back(c);
      }
    }
    normal = std::move(converted);
  }
  auto body = encode_text(normal, encoding);
  if (!body) return std::unexpected(body.error());
  auto bom = bom_bytes(encoding);
  // The BOM goes in front after encoding, so the encoder never sees it.
  if (!bom.empty()) body->insert(body->begin(), bom.begin(), bom.end());
  return body;
}

std::optional<std::uint64_t> next_line_start(LineCursor& c) {
  // The scan stops at the cursor's end or the byte count, whichever is smaller.
  const std::uint64_t end = std::min<std::uint64_t>(c.end, c.bytes.size);
  if (c.unit == LineUnit::Byte) {
    if (c.pos >= end) return std::nullopt;
    const void* hit = std::memchr(c.bytes.data + c.pos, '\n', static_cast<std::size_t>(end - c.pos));
    if (!hit) return std::nullopt;
    // The cursor moves just past the LF, which is where the next line begins and where the
    // following call starts.
    c.pos = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - c.bytes.data) + 1;
    return c.pos;
  }
  // LF is 0A 00 little-endian and 00 0A big-endian; only pairs at even offsets from pos are
  // checked.
  const std::uint8_t lf_first = c.unit == LineUnit::Utf16Le ? 0x0A : 0x00;
  const std::uint8_t lf_second = c.unit == LineUnit::Utf16Le ? 0x00 : 0x0A;
  std::uint64_t p = c.pos;
  while (p + 2 <= end) {
    if (c.bytes[p] == lf_first && c.bytes[p + 1] == lf_second) {
      c.pos = p + 2;
      return c.pos;
    }
    p += 2;
  }
  // With no break found, pos moves to where the scan stopped or to the cursor's end, whichever is
  // later, so later calls do not rescan.
  c.pos = std::max(p, c.end);
  return std::nullopt;
}

// Whether the bytes end where more bytes cannot change how the end decodes: not after a CR that
// may start a CRLF, a cut UTF-8 sequence, an odd UTF-16 byte or a lead surrogate.
bool ends_whole(ByteView bytes, TextEncoding encoding) {
  const std::size_t n = bytes.size;
  if (n == 0) return true;
  switch (line_unit(encoding)) {
    case LineUnit::Byte: {
      if (bytes[n - 1] == '\r') return false;
      if (encoding == TextEncoding::Windows1252) return true;
      // A lead byte whose continuation bytes have not all come.
      for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const std::uint8_t b = bytes[n - back];
        if ((b & 0xC0) == 0x80) continue;
        // Example: bytes ending E2 82: 82 is a continuation at back 1, and E2 at back 2 needs 3
        // bytes, so the end is cut.
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length <= back;
      }
      // Four continuation bytes in a row have no lead to wait for, so the end counts as whole.
      return true;
    }
    case LineUnit::Utf16Le:
    case LineUnit::Utf16Be: {
      if (n % 2 != 0) return false;
      const bool le = line_unit(encoding) == LineUnit::Utf16Le;
      const std::uint16_t last = le ? static_cast<std::uint16_t>(bytes[n - 2] | (bytes[n - 1] << 8))
                                    : static_cast<std::uint16_t>((bytes[n - 2] << 8) | bytes[n - 1]);
      // A final CR unit may still gain its LF, and a final lead surrogate its trail.
      return last != '\r' && !(last >= 0xD800 && last <= 0xDBFF);
    }
  }
  return true;
}

}  // namespace quorlix::fileio
