// Detection, the codecs, line endings and line starts in raw bytes, as tables of fixtures.
#include "fileio/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorlix;
using namespace quorlix::fileio;
using E = TextEncoding;

// Helpers named as in other files of the same program, which a unity build compiles together.
namespace encoding_tests {
namespace {

// Wraps the string's bytes without copying, so the string must outlive the returned view.
ByteView view(const std::string& s) { return ByteView(std::string_view(s)); }
// Copies encoded bytes back into a std::string so they can be compared with string literals.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Concatenates n copies of s; an n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every encoding is checked against one row of expected metadata, and its id must map back to the
// same enum value.
TEST(EncodingTable, IdsLabelsAndBoms) {
  struct Row {
    E e;
    const char* id;
    const char* label;
    const char* name;
    std::size_t bom;
    LineUnit unit;
  };
  const Row rows[] = {
      {E::Utf8, "utf-8", "UTF-8", "Utf8", 0, LineUnit::Byte},
      {E::Utf8Bom, "utf-8-bom", "UTF-8 with BOM", "Utf8Bom", 3, LineUnit::Byte},
      {E::Utf16Le, "utf-16le", "UTF-16 LE", "Utf16Le", 2, LineUnit::Utf16Le},
      {E::Utf16Be, "utf-16be", "UTF-16 BE", "Utf16Be", 2, LineUnit::Utf16Be},
      {E::Utf16LeNoBom, "utf-16le-nobom", "UTF-16 LE (no BOM)", "Utf16LeNoBom", 0, LineUnit::Utf16Le},
      {E::Utf16BeNoBom, "utf-16be-nobom", "UTF-16 BE (no BOM)", "Utf16BeNoBom", 0, LineUnit::Utf16Be},
      {E::Windows1252, "windows-1252", "Windows-1252", "Windows1252", 0, LineUnit::Byte},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(encoding_id(r.e), r.id);
    EXPECT_EQ(encoding_label(r.e), r.label);
    EXPECT_EQ(encoding_name(r.e), r.name);
    EXPECT_EQ(has_bom(r.e), r.bom > 0);
    // bom_len caps the BOM length at the size it is given: Utf8Bom with 100 gives 3, and with 1
    // gives 1, while BOM-less encodings give 0 either way.
    EXPECT_EQ(bom_len(r.e, 100), r.bom);
    EXPECT_EQ(bom_len(r.e, 1), std::min<std::size_t>(r.bom, 1));
    EXPECT_EQ(line_unit(r.e), r.unit);
    EXPECT_EQ(encoding_from_id(r.id), r.e);
  }
  // Only exact ids are accepted: a label, a missing hyphen, a bare "utf-16", an enum name and the
  // empty string are all rejected.
  for (const char* wrong : {"UTF-8", "utf8", "utf-16", "", "windows1252", "Utf8"}) EXPECT_FALSE(encoding_from_id(wrong)) << wrong;
}

TEST(DetectEncoding, Fixtures) {
  // 65535 ASCII bytes and then a UTF-8 lead byte. The two cases built from it differ only in
  // whether more bytes follow that lead byte, so a cut character is forgiven only when the file
  // continues past it.
  std::string ascii_then_cut = std::string(65535, 'a') + "\xC3";
  // Eight two-byte characters, then two bytes that start no UTF-8 sequence (FF and FE); the line
  // below has one character fewer.
  std::string multibyte8 = repeat("\xC3\xA9", 8) + "\xFFx\xFEy";
  std::string multibyte7 = repeat("\xC3\xA9", 7) + "\xFFx\xFEy";
  struct Case {
    const char* name;
    std::string bytes;
    E expected;
  };
  // The boundary between UTF-8 and Windows-1252 is set by these rows and by ClassifyUtf8: 8
  // characters against 2 faults and 4 against 1 pass, while 7 against 2 and 3 against 1 fail.
  const Case cases[] = {
      {"empty", "", E::Utf8},
      {"utf-8 BOM alone", "\xEF\xBB\xBF", E::Utf8Bom},
      {"utf-16le BOM alone", "\xFF\xFE", E::Utf16Le},
      {"utf-16be BOM alone", "\xFE\xFF", E::Utf16Be},
      {"BOM then zeros", std::string("\xFF\xFE\0\0", 4), E::Utf16Le},
      {"two bytes are not tested for zeros", std::string("A\0", 2), E::Utf8},
      {"15 bytes are not tested for zeros", std::string("a\0b\0c\0d\0e\0f\0g\0h", 15), E::Utf8},
      {"16 bytes little-endian letters", std::string("a\0b\0c\0d\0e\0f\0g\0h\0", 16), E::Utf16LeNoBom},
      {"16 bytes big-endian letters", std::string("\0a\0b\0c\0d\0e\0f\0g\0h", 16), E::Utf16BeNoBom},
      {"16 zero bytes", std::string(16, '\0'), E::Utf8},
      {"latin word with e-acute", "caf\xE9", E::Windows1252},
      {"8 characters outweigh 2 faults", multibyte8, E::Utf8},
      {"7 characters do not", multibyte7, E::Windows1252},
      {"character cut by the sample of a longer file", ascii_then_cut + "\xA9 more", E::Utf8},
      {"the same bytes as a whole file", ascii_then_cut, E::Windows1252},
      {"valid utf-8", "h\xC3\xA9llo \xE2\x82\xAC", E::Utf8},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_encoding(view(c.bytes)), c.expected) << c.name;
}

// Zero bytes are counted separately at odd and even offsets, and a BOM-less UTF-16 guess survives
// a few zeros in the wrong position.
TEST(DetectEncoding, ZeroThresholdsUseTheEvenSampleAndTheWholeSample) {
  // 40 bytes: n = 40, high = 8, low = 1. Eight odd zeros and one even zero still read as UTF-16 LE.
  std::string s(40, 'a');
  // Zeros at odd offsets 1, 3, …, 15 are the high bytes of ASCII letters in little-endian UTF-16.
  for (int i = 0; i < 8; ++i) s[2 * i + 1] = '\0';
  // Offset 20 is even, the position where a big-endian high byte would sit.
  s[20] = '\0';
  EXPECT_EQ(detect_encoding(view(s)), E::Utf16LeNoBom);
  s[22] = '\0';  // two even zeros exceed low
  EXPECT_NE(detect_encoding(view(s)), E::Utf16LeNoBom);
}

TEST(ClassifyUtf8, TruncatedFlagForgivesOnlyACutEnd) {
  // E2 82 is a valid prefix of a three-byte sequence, so it is forgiven only when the second
  // argument says the input was cut.
  EXPECT_EQ(classify_utf8(view("abc\xE2\x82"), true), E::Utf8);
  EXPECT_EQ(classify_utf8(view("abc\xE2\x82"), false), E::Windows1252);
  // FF can begin no UTF-8 sequence, so it counts as a fault even in a cut sample.
  EXPECT_EQ(classify_utf8(view("abc\xFF"), true), E::Windows1252);  // not a prefix: a real fault
  // Lead bytes are counted only in valid stretches: 4 characters against one fault.
  EXPECT_EQ(classify_utf8(view("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x80"), false), E::Utf8);
  EXPECT_EQ(classify_utf8(view("\xC3\xA9\xC3\xA9\xC3\xA9\x80"), false), E::Windows1252);
}

TEST(Decode, Utf8MaximalSubparts) {
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // Each maximal ill-formed subpart becomes one replacement. In the first row, F1 80 80 and E1 80
  // are cut prefixes (one each), C2 is ended by 'a' (one), and the lone 80 is one more.
  const Case cases[] = {
      {"\xF1\x80\x80\xE1\x80\xC2\x61\x80", R + R + R + "a" + R},  // the WHATWG example
      {"\xED\xA0\x80", R + R + R},                                // surrogates are not UTF-8
      {"\xF4\x90\x80\x80", R + R + R + R},                        // above U+10FFFF
      {"\xC0\xAF", R + R},                                        // overlong
      {"\xE0\x80\xAF", R + R + R},
      {"ab\xE2\x82", "ab" + R},  // cut at the end: one
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(view(c.in), E::Utf8), c.out);
    // Input without a BOM decodes the same under Utf8Bom as under Utf8.
    EXPECT_EQ(decode_text(view(c.in), E::Utf8Bom), c.out);
    // Decoding counts as clean exactly when it leaves the bytes unchanged.
    EXPECT_EQ(decodes_cleanly(view(c.in), E::Utf8), c.in == c.out);
  }
}

TEST(Decode, Utf16ReplacesUnpairedSurrogatesAndOddBytes) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string le;  // little-endian bytes; the big-endian case swaps each pair
    std::string out;
    bool clean;
  };
  // In the "two highs" row, the first high surrogate is unpaired and becomes a replacement, while
  // the second pairs with the low surrogate to form U+10400.
  const Case cases[] = {
      {"letters", std::string("a\0b\0", 4), "ab", true},
      {"pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80", true},
      {"lone high then letter",
       std::string("\x00\xD8"
                   "b\0",
                   4),
       R + "b", false},
      {"lone low",
       std::string("\x00\xDC"
                   "b\0",
                   4),
       R + "b", false},
      {"high at the end", std::string("a\0\x00\xD8", 4), "a" + R, false},
      {"odd final byte", std::string("a\0b", 3), "a" + R, false},
      {"high and odd byte are one error", std::string("\x00\xD8x", 3), R, false},
      {"two highs", std::string("\x00\xD8\x01\xD8\x00\xDC", 6), R + "\xF0\x90\x90\x80", false},
      {"CR LF units stay text", std::string("\r\0\n\0", 4), "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string be = c.le;
    // Swapping each byte pair turns the little-endian fixture into big-endian. A trailing odd byte
    // has no partner and stays where it is.
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    // The BOM and no-BOM variants must decode the same bytes identically, because decode_text
    // receives no BOM here.
    for (E e : {E::Utf16Le, E::Utf16LeNoBom}) {
      EXPECT_EQ(decode_text(view(c.le), e), c.out);
      EXPECT_EQ(decodes_cleanly(view(c.le), e), c.clean);
    }
    for (E e : {E::Utf16Be, E::Utf16BeNoBom}) {
      EXPECT_EQ(decode_text(view(be), e), c.out);
      EXPECT_EQ(decodes_cleanly(view(be), e), c.clean);
    }
  }
}

TEST(Windows1252, EveryByteRoundTrips) {
  // All 256 byte values must survive decoding and re-encoding, including those the usual
  // Windows-1252 table leaves undefined.
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string text = decode_text(view(in), E::Windows1252);
    auto back = encode_text(text, E::Windows1252);
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(str(*back), in) << b;
  }
  // 80 maps to U+20AC and 9F to U+0178, while 81, a byte with no assigned character, passes
  // through as U+0081.
  EXPECT_EQ(decode_text(view("\x80\x81\x9F\xE9"), E::Windows1252), "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xA9");
  // Bytes without an assigned character still count as clean, because they map to C1 control code
  // points.
  EXPECT_TRUE(decodes_cleanly(view("\x81\x8D\x8F\x90\x9D"), E::Windows1252));
}

TEST(EncodeText, Windows1252ReportsTheFirstUnmappableCharacter) {
  struct Case {
    std::string text;
    char32_t ch;
    std::string message;
  };
  // Each row checks that only the first unmappable code point is reported. U+0080 is rejected even
  // though byte 80 exists, because that byte encodes the euro sign.
  const Case cases[] = {
      {"a\xCE\xA9\xE2\x80\x8B", 0x3A9, "the character '\xCE\xA9' (U+03A9) cannot be saved as Windows-1252"},
      {"\xC2\x80", 0x80, "the character '\xC2\x80' (U+0080) cannot be saved as Windows-1252"},
      {"x\xE2\x80\x8B", 0x200B, "the character '\xE2\x80\x8B' (U+200B) cannot be saved as Windows-1252"},
      {"\xEF\xBB\xBFx", 0xFEFF, "the character '\xEF\xBB\xBF' (U+FEFF) cannot be saved as Windows-1252"},
      {"\xF0\x9F\x98\x80", 0x1F600, "the character '\xF0\x9F\x98\x80' (U+1F600) cannot be saved as Windows-1252"},
  };
  for (const auto& c : cases) {
    auto r = encode_text(c.text, E::Windows1252);
    ASSERT_FALSE(r);
    // The error compares as a code point together with the target encoding.
    EXPECT_EQ(r.error(), (EncodeError{c.ch, E::Windows1252}));
    EXPECT_EQ(r.error().text(), c.message);
  }
  // é and € map to E9 and 80.
  auto ok = encode_text("\xC3\xA9\xE2\x82\xAC", E::Windows1252);
  ASSERT_TRUE(ok);
  EXPECT_EQ(str(*ok), "\xE9\x80");
}

TEST(EncodeText, Utf16AndUtf8NeverFail) {
  const std::string text = "a\xE2\x80\x8B\xF0\x9F\x98\x80";
  // U+200B becomes the single unit 0B 20, and U+1F600 becomes the surrogate pair D83D DE00, each
  // unit written low byte first.
  EXPECT_EQ(str(*encode_text(text, E::Utf16Le)), std::string("a\0\x0B\x20\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(str(*encode_text(text, E::Utf16BeNoBom)), std::string("\0a\x20\x0B\xD8\x3D\xDE\x00", 8));
  EXPECT_EQ(str(*encode_text(text, E::Utf8Bom)), text);  // the BOM is encode_document's business
  // Windows-1252 is skipped because it cannot hold these characters.
  for (E e : kAllEncodings) {
    if (e == E::Windows1252) continue;
    EXPECT_EQ(decode_text(ByteView(*encode_text(text, e)), e), text) << encoding_id(e);
  }
}

TEST(EncodeDocument, ConvertsLineEndingsAndPutsTheBom) {
  // Every break is rewritten to the chosen ending, so the lone CR becomes CR LF too.
  EXPECT_EQ(str(*encode_document("a\r\nb\rc", E::Utf8, LineEnding::CRLF)), "a\r\nb\r\nc");
  EXPECT_EQ(str(*encode_document("a\nb\r\nc", E::Utf8, LineEnding::CR)), "a\rb\rc");
  // A two-byte BE BOM followed by five two-byte units gives 12 bytes.
  EXPECT_EQ(str(*encode_document("a\r\nb\rc", E::Utf16Be, LineEnding::LF)), std::string("\xFE\xFF\0a\0\n\0b\0\n\0c", 12));
  EXPECT_EQ(str(*encode_document("x", E::Utf8Bom, LineEnding::LF)), "\xEF\xBB\xBFx");
  EXPECT_EQ(str(*encode_document("x", E::Utf16Le, LineEnding::LF)), std::string("\xFF\xFEx\0", 4));
  // Unmappable text passes encode_text's error through, carrying the offending code point.
  auto bad = encode_document("\xCE\xA9", E::Windows1252, LineEnding::LF);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().ch, U'\u03A9');
}

// An append read while the writer is half-way through a character or a CR LF is left for later.
TEST(EndsWhole, AnAppendCutInsideACharacterOrALineBreakWaits) {
  struct Case {
    std::string bytes;
    E e;
    bool whole;
  };
  // A final CR is held back in every encoding, including as a UTF-16 unit. An odd byte count or an
  // unpaired trailing high surrogate also waits, while a complete surrogate pair, as in the last
  // row, is whole.
  const Case cases[] = {
      {"", E::Utf8, true},
      {"done\n", E::Utf8, true},
      {"half a li", E::Utf8, true},
      {"user=\xE6\x97\xA5", E::Utf8, true},  // 日 whole
      {"user=\xE6\x97", E::Utf8, false},     // 日 cut after two of its three bytes
      {"user=\xE6", E::Utf8, false},
      {"go \xF0\x9F\x9A\x80", E::Utf8, true},  // 🚀 whole
      {"go \xF0\x9F\x9A", E::Utf8, false},
      {"x\xC3\xBC", E::Utf8Bom, true},  // ü
      {"x\xC3", E::Utf8Bom, false},
      {"line\r", E::Utf8, false},  // its LF may come next
      {"line\r\n", E::Utf8, true},
      {"caf\xE9\r", E::Windows1252, false},
      {"caf\xE9", E::Windows1252, true},
      {std::string("a\0", 2), E::Utf16Le, true},
      {std::string("a\0b", 3), E::Utf16Le, false},
      {std::string("a\0\x3D\xD8", 4), E::Utf16LeNoBom, false},  // a high surrogate alone
      {std::string("\r\0", 2), E::Utf16Le, false},
      {std::string("\0\r", 2), E::Utf16Be, false},
      {std::string("\0a\xD8\x3D\xDE\x80", 6), E::Utf16BeNoBom, true},
  };
  // PrintToString shows embedded zeros and high bytes escaped in the failure message.
  for (const auto& c : cases) EXPECT_EQ(ends_whole(ByteView(c.bytes), c.e), c.whole) << ::testing::PrintToString(c.bytes);
}

TEST(SampleDecodesCleanly, CutSamplesForgiveTheirEnd) {
  struct Case {
    std::string bytes;
    E e;
    bool cut, clean;
  };
  // A cut sample forgives an unfinished UTF-8 prefix, an odd trailing byte and a trailing high
  // surrogate, but never bytes that start no sequence. Windows-1252 is clean either way.
  const Case cases[] = {
      {"ab\xE2\x82", E::Utf8, true, true},
      {"ab\xE2\x82", E::Utf8, false, false},
      {"ab\xFF", E::Utf8, true, false},
      {std::string("a\0b", 3), E::Utf16Le, true, true},  // the odd byte is dropped
      {std::string("a\0b", 3), E::Utf16Le, false, false},
      {std::string("a\0\x00\xD8", 4), E::Utf16Le, true, true},  // high surrogate at the cut
      {std::string("a\0\x00\xD8", 4), E::Utf16Le, false, false},
      {std::string("\xD8\x00"
                   "x",
                   3),
       E::Utf16Be, true, true},
      {std::string("\x00\xDC", 2), E::Utf16Le, true, false},  // a low surrogate is never forgiven
      {"\x81\xFF", E::Windows1252, false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_decodes_cleanly(view(c.bytes), c.e, c.cut), c.clean) << c.bytes.size();
}

TEST(LineEndings, CountsAndDominance) {
  struct Case {
    const char* text;
    LineEndingCounts counts;
    LineEnding dominant;
  };
  // The counts are in the order LF, CR LF, lone CR, as the first three rows show.
  const Case cases[] = {
      {"a\r\nb\rc\n", {1, 1, 1}, LineEnding::LF},
      {"a\r\nb\r\n", {0, 2, 0}, LineEnding::CRLF},
      {"a\rb\rc\n", {1, 0, 2}, LineEnding::CR},
      {"a\r\nb\rc", {0, 1, 1}, LineEnding::CRLF},  // equal CR LF and CR above LF
      {"a\nb\r\n", {1, 1, 0}, LineEnding::LF},     // a tie with LF is LF
      {"", {0, 0, 0}, LineEnding::LF},
      {"abc\r", {0, 0, 1}, LineEnding::CR},  // a CR at the very end is lone
      {"\r\r\n\n", {1, 1, 1}, LineEnding::LF},
  };
  // Ties go to LF, and a tie between CR LF and CR goes to CR LF.
  for (const auto& c : cases) {
    EXPECT_EQ(count_line_endings(c.text), c.counts) << c.text;
    EXPECT_EQ(choose_line_ending(c.counts), c.dominant) << c.text;
  }
  EXPECT_EQ(line_ending_text(LineEnding::CRLF), "CRLF");
}

TEST(LineEndings, OtherEndingsAreRunsOfLinesAgainstTheMainOne) {
  struct Case {
    const char* text;
    LineEnding main;
    const char* runs;
  };
  // Runs are written as a gap, an optional length and a kind letter (L, C or R). The gap counts
  // main-ending lines since the previous run, and the length is written only when it is above one.
  // For example, "2,3L" means two CR LF lines and then three LF lines.
  const Case cases[] = {
      {"a\r\nb\r\n", LineEnding::CRLF, ""},
      {"a\r\nb\nc", LineEnding::LF, "0C"},
      {"a\r\nb\r\nc\nd\ne\n", LineEnding::CRLF, "2,3L"},    // a CRLF file with LF lines appended
      {"a\r\nb\nc\r\nd\ne\r", LineEnding::CRLF, "1L1L0R"},  // runs of two kinds next to each other
      {"\r\n\n\r\n\n\r\n", LineEnding::CRLF, "1L1L"},       // alternating, and empty lines
      {"a\n\rb\r\rc\r\n", LineEnding::LF, "1,3R0C"},        // LF then CR is two breaks, not one
      {"x\ny\r", LineEnding::LF, "1R"},                     // a CR at the very end is a break
      {"no break at all", LineEnding::CR, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(other_line_endings(c.text, c.main), c.runs) << c.text;
  // Gaps and lengths of more than one digit stay apart.
  std::string many;
  for (int i = 0; i < 12; ++i) many += "a\r\n";
  for (int i = 0; i < 10; ++i) many += "b\n";
  many += "c\r\n";
  for (int i = 0; i < 11; ++i) many += "d\r";
  EXPECT_EQ(other_line_endings(many, LineEnding::CRLF), "12,10L1,11R");
}

TEST(LineEndings, NormalizeCopiesOnlyWhenThereIsACR) {
  std::string plain(1000, 'x');
  plain[500] = '\n';
  const char* before = plain.data();
  // The string is moved in, so a text without a CR must come back in the same buffer, which the
  // pointer comparison below checks.
  std::string same = normalize_line_endings(std::move(plain));
  EXPECT_EQ(same.data(), before);
  // CR LF and lone CRs, including a trailing one, all become LF.
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n\r"), "a\nb\nc\n\n");
  EXPECT_EQ(normalize_line_endings("\r\r\n"), "\n\n");
}

TEST(LineEndings, DominantEndingLooksAtTheDecodedHeadSample) {
  // The sample's last byte is a CR whose LF lies beyond it: a lone CR.
  std::string cut = std::string(kDetectionSample - 1, 'a') + "\r\n";
  EXPECT_EQ(dominant_line_ending(view(cut), E::Utf8), LineEnding::CR);
  EXPECT_EQ(dominant_line_ending(view("\xEF\xBB\xBF"
                                      "a\r\nb\r\n"),
                                 E::Utf8Bom),
            LineEnding::CRLF);
  EXPECT_EQ(dominant_line_ending(view(std::string("\xFF\xFE"
                                                  "a\0\r\0\n\0",
                                                  8)),
                                 E::Utf16Le),
            LineEnding::CRLF);
  // UTF-16 "\r" units read as bytes would be no CR at all, so decoding matters.
  EXPECT_EQ(dominant_line_ending(view(std::string("\0\r\0a\0\r", 6)), E::Utf16BeNoBom), LineEnding::CR);
}

TEST(SplitLines, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V lines;
  };
  // Only LF splits lines: one CR just before it is dropped, other CRs stay, and a final LF adds no
  // empty last line.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"x\r", {"x\r"}},      // a CR at the very end stays
      {"a\rb\n", {"a\rb"}},  // a lone CR never breaks a line
      {"a\r\r\n", {"a\r"}},  // only one CR is removed
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(NextLineStart, BytesAndUnits) {
  std::string bytes = "ab\ncd";
  // The cursor holds the bytes, the start position, the end and the unit to scan in.
  LineCursor c{view(bytes), 0, bytes.size(), LineUnit::Byte};
  // The LF at offset 2 gives a next line starting at 3.
  EXPECT_EQ(next_line_start(c), 3u);
  EXPECT_EQ(next_line_start(c), std::nullopt);
  // After a failed search, the byte cursor stays at the start of the last line.
  EXPECT_EQ(c.pos, 3u);

  std::string le(
      "\xFF\xFE"
      "a\0\n\0b\0",
      8);
  // The scan starts at offset 2, past the BOM; the LF unit at bytes 4 to 5 gives 6.
  LineCursor u{view(le), 2, le.size(), LineUnit::Utf16Le};
  EXPECT_EQ(next_line_start(u), 6u);
  EXPECT_EQ(next_line_start(u), std::nullopt);
  // Here the failed search leaves the unit cursor at or past the end.
  EXPECT_GE(u.pos, le.size());

  // Big-endian LF units are 00 0A on unit boundaries; 0A 00 straddling two units is not one.
  std::string be("\x61\x00\x0A\x62\x00\x0A", 6);
  LineCursor b{view(be), 0, be.size(), LineUnit::Utf16Be};
  EXPECT_EQ(next_line_start(b), 6u);
  // A lone last byte ends the scan.
  std::string odd("a\0\n", 3);
  LineCursor o{view(odd), 0, odd.size(), LineUnit::Utf16Le};
  EXPECT_EQ(next_line_start(o), std::nullopt);
}

}  // namespace
}  // namespace encoding_tests
