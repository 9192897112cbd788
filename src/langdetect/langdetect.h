// Names the language of a file from its name and, where the caller has it, the head of its
// text, and chooses the editor mode. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::langdetect {

struct LanguageCandidate {
  std::string language;
  float confidence = 0;

  friend bool operator==(const LanguageCandidate&, const LanguageCandidate&) = default;
};

struct LanguageDetection {
  std::string language;                       // always the first candidate's
  float confidence = 0;                       // always the first candidate's
  std::vector<LanguageCandidate> candidates;  // best first, never empty

  friend bool operator==(const LanguageDetection&, const LanguageDetection&) = default;
};

// Callers look at no more of a text than this when they detect from its head.
inline constexpr std::size_t kHeadBytes = 4096;

// `name` is the last component of the document's path. Only "h" and "m" names read `head`,
// which is trimmed of Unicode white space before the markers are counted. Never fails.
[[nodiscard]] LanguageDetection detect_file_language(std::string_view name, std::optional<std::string_view> head);
// "markdown", "code" or "plaintext". Call with the same name as the detection.
[[nodiscard]] std::string editor_mode_for_file(std::string_view name, const LanguageDetection& detection);
// The answer for "h" and "m" when there is no usable head; "Plain Text" 0.3 for anything else.
[[nodiscard]] LanguageDetection fallback_language_guess(std::string_view extension);
// Case-sensitive, byte-exact substring test.
[[nodiscard]] bool text_contains(std::string_view needle, std::string_view haystack);

// The same shape with one candidate at 1.0: what a caller answers for a language the user chose.
[[nodiscard]] LanguageDetection chosen_language(std::string language);

// The last component of a '/'-separated path, as a file name for detection: empty and "."
// components are skipped, so "dir/x.rs/" names "x.rs". None for a root, an empty path or a
// path ending in "..". Invalid UTF-8 is replaced by U+FFFD.
[[nodiscard]] std::optional<std::string> file_name_component(std::string_view path);
// The longest prefix of UTF-8 `text` of at most `max_bytes` bytes that ends on a character boundary.
[[nodiscard]] std::string_view text_head(std::string_view text, std::size_t max_bytes = kHeadBytes);

}  // namespace quorlix::langdetect
