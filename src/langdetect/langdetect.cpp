/*
 * Names a file's language from its extension: a table row gives one candidate at 0.95, an unknown
 * extension gives Plain Text at 0.3, and only "h" and "m" are decided from the head, by counting
 * which marker strings occur and mapping the count to a confidence. Every answer goes through
 * from_candidates, which lifts the first candidate's language and confidence to the top.
 * editor_mode_for_file then turns a detection into a mode, with Markdown names first.
 */
#include "langdetect/langdetect.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/utf8.h"

namespace quorlix::langdetect {

namespace {

// A table hit is as sure as a name alone can make us.
constexpr float kExtensionConfidence = 0.95f;
// Below kCodeModeConfidence, so an unknown name opens as plain text.
constexpr float kUnknownConfidence = 0.3f;
// Below this a detection is only a guess and the editor shows plain text.
constexpr float kCodeModeConfidence = 0.6f;
constexpr std::string_view kPlainText = "Plain Text";

struct ExtensionRow {
  std::string_view extension;
  std::string_view language;
};

// Keys are lower case; the lookup lower-cases the extension, so "Main.PY" finds Python.
constexpr std::array<ExtensionRow, 50> kExtensions{{
    {"py", "Python"},
    {"pyw", "Python"},
    {"rs", "Rust"},
    {"js", "JavaScript"},
    {"mjs", "JavaScript"},
    {"cjs", "JavaScript"},
    {"jsx", "JavaScript (JSX)"},
    {"ts", "TypeScript"},
    {"tsx", "TypeScript (TSX)"},
    {"go", "Go"},
    {"c", "C"},
    {"cpp", "C++"},
    {"cc", "C++"},
    {"cxx", "C++"},
    {"hpp", "C++"},
    {"hh", "C++"},
    {"java", "Java"},
    {"rb", "Ruby"},
    {"php", "PHP"},
    {"sh", "Shell"},
    {"bash", "Shell"},
    {"zsh", "Shell"},
    {"json", "JSON"},
    {"yaml", "YAML"},
    {"yml", "YAML"},
    {"toml", "TOML"},
    {"html", "HTML"},
    {"htm", "HTML"},
    {"css", "CSS"},
    {"scss", "SCSS"},
    {"less", "Less"},
    {"sql", "SQL"},
    {"kt", "Kotlin"},
    {"kts", "Kotlin"},
    {"swift", "Swift"},
    {"cs", "C#"},
    {"md", "Markdown"},
    {"markdown", "Markdown"},
    {"mdx", "Markdown"},
    {"txt", "Plain Text"},
    {"log", "Plain Text"},
    {"xml", "XML"},
    {"ini", "INI"},
    {"dockerfile", "Dockerfile"},
    {"lua", "Lua"},
    {"pl", "Perl"},
    {"r", "R"},
    {"scala", "Scala"},
    {"dart", "Dart"},
    {"vue", "Vue"},
}};

// Marker order only matters for reading; each marker counts once.
constexpr std::array<std::string_view, 5> kObjcHeaderMarkers{"@interface", "@implementation", "@property", "@end", "#import"};
constexpr std::array<std::string_view, 8> kCppHeaderMarkers{"class ", "namespace ", "template<", "template <",
                                                            "::",     "public:",    "private:",  "protected:"};
constexpr std::array<std::string_view, 5> kObjcSourceMarkers{"@interface", "@implementation", "@property", "#import", "@end"};

float score_confidence(int score) {
  // A score is a marker count: one marker gives 0.6, three give 0.85, four or more give 0.9.
  static constexpr std::array<float, 5> kByScore{0.0f, 0.6f, 0.75f, 0.85f, 0.9f};
  return kByScore[static_cast<std::size_t>(std::clamp(score, 0, 4))];
}

// candidates must not be empty, as front() is read; callers put the best first.
LanguageDetection from_candidates(std::vector<LanguageCandidate> candidates) {
  LanguageDetection d;
  d.language = candidates.front().language;
  d.confidence = candidates.front().confidence;
  d.candidates = std::move(candidates);
  return d;
}

LanguageDetection single(std::string_view language, float confidence) { return from_candidates({{std::string(language), confidence}}); }

void ascii_lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string detection_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Only the text after the last dot: a name without a dot gives "", which no row matches, so
  // "Dockerfile" itself is Plain Text while "x.dockerfile" matches its row.
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  ascii_lower(ext);
  return ext;
}

template <std::size_t N>
int count_markers(const std::array<std::string_view, N>& markers, std::string_view head) {
  // Counts distinct markers present, not occurrences: "::" found ten times counts once.
  return static_cast<int>(std::ranges::count_if(markers, [&](std::string_view m) { return text_contains(m, head); }));
}

LanguageDetection detect_header(std::string_view head) {
  const int objc = count_markers(kObjcHeaderMarkers, head);
  const int cpp = count_markers(kCppHeaderMarkers, head);
  if (objc == 0 && cpp == 0) return from_candidates({{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}});
  // Example: a head with "class " and "::" scores C++ 2, giving 0.75, and Objective-C 0, giving
  // 0.0, so the order becomes C++, C, Objective-C.
  std::vector<LanguageCandidate> candidates{{"Objective-C", score_confidence(objc)}, {"C++", score_confidence(cpp)}, {"C", 0.2f}};
  // Stable: on a tie the earlier language of the list wins.
  std::ranges::stable_sort(candidates, std::greater{}, &LanguageCandidate::confidence);
  return from_candidates(std::move(candidates));
}

bool some_line_starts_with(std::string_view head, std::string_view prefix) {
  std::size_t at = 0;
  while (at < head.size()) {
    auto lf = head.find('\n', at);
    auto line = head.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    // A CRLF line loses its CR; only the line's start is compared, after its leading white space
    // is trimmed.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (trim_start_space(line).starts_with(prefix)) return true;
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return false;
}

LanguageDetection detect_m_source(std::string_view head) {
  const int objc = count_markers(kObjcSourceMarkers, head);
  // Each of four signals counts once, so MATLAB scores 0 to 4: "classdef" or "endfunction"
  // anywhere, a line starting with "%", a line starting with "function ".
  const int matlab = int(text_contains("classdef", head)) + int(text_contains("endfunction", head)) +
                     int(some_line_starts_with(head, "%")) + int(some_line_starts_with(head, "function "));
  // Neither kind of marker: the same answer as with no head at all.
  if (objc == 0 && matlab == 0) return fallback_language_guess("m");
  LanguageCandidate first{"Objective-C", score_confidence(objc)};
  LanguageCandidate second{"MATLAB", score_confidence(matlab)};
  // Only a strictly higher MATLAB score swaps, so a tie keeps Objective-C first; one "%" line and
  // nothing else gives MATLAB 0.6 over Objective-C 0.0.
  if (second.confidence > first.confidence) std::swap(first, second);
  return from_candidates({std::move(first), std::move(second)});
}

}  // namespace

bool text_contains(std::string_view needle, std::string_view haystack) { return haystack.find(needle) != std::string_view::npos; }

LanguageDetection fallback_language_guess(std::string_view extension) {
  if (extension == "m") return from_candidates({{"Objective-C", 0.5f}, {"MATLAB", 0.3f}});
  if (extension == "h") return from_candidates({{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}});
  return single(kPlainText, kUnknownConfidence);
}

LanguageDetection detect_file_language(std::string_view name, std::optional<std::string_view> head) {
  const std::string ext = detection_extension(name);
  if (ext == "h" || ext == "m") {
    // A missing head and a head of white space alone both count as no head.
    const auto trimmed = head ? trim_space(*head) : std::string_view();
    if (trimmed.empty()) return fallback_language_guess(ext);
    return ext == "h" ? detect_header(trimmed) : detect_m_source(trimmed);
  }
  const auto row = std::ranges::find(kExtensions, std::string_view(ext), &ExtensionRow::extension);
  // Rows "txt" and "log" also land here, as Plain Text at 0.95.
  if (row != kExtensions.end()) return single(row->language, kExtensionConfidence);
  return single(kPlainText, kUnknownConfidence);
}

std::string editor_mode_for_file(std::string_view name, const LanguageDetection& detection) {
  // Unlike detection, a name without a dot is its own extension here: a file named "md" is Markdown.
  const auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  ascii_lower(ext);
  if (ext == "md" || ext == "mdx" || ext == "markdown") return "markdown";
  // Markdown names win whatever the detection says; otherwise code needs 0.6 and a language other
  // than Plain Text: "a.rs" at 0.95 is code, "a.txt" at 0.95 and an unknown name at 0.3 are
  // plaintext.
  if (detection.confidence >= kCodeModeConfidence && detection.language != kPlainText) return "code";
  return "plaintext";
}

// At 1.0 a chosen language passes the code threshold, so it opens as code unless it is Plain Text.
LanguageDetection chosen_language(std::string language) { return single(language, 1.0f); }

}  // namespace quorlix::langdetect
