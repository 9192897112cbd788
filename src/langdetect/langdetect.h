// File: langdetect.h
// Names the language of a file from its name and, where the caller has it, the head of its
// text, and chooses the editor mode. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorlix::langdetect {

struct LanguageCandidate {
  std::string language;
  float confidence = 0;
};

struct LanguageDetection {
  std::string language;  // always the first candidate's
  float confidence = 0;  // always the first candidate's
  std::vector<LanguageCandidate> candidates;  // best first, never empty
};

// `name` is the last component of the document's path. Never fails.
[[nodiscard]] LanguageDetection detect_file_language(std::string_view name, std::optional<std::string_view> head);
// "markdown", "code" or "plaintext".
[[nodiscard]] std::string editor_mode_for_file(std::string_view name, const LanguageDetection& detection);
[[nodiscard]] LanguageDetection fallback_language_guess(std::string_view extension);
[[nodiscard]] bool text_contains(std::string_view needle, std::string_view haystack);

// {language, confidence, candidates: [{language, confidence}]}, confidences as shortest floats.
[[nodiscard]] nlohmann::json to_json(const LanguageDetection& detection);

}  // namespace quorlix::langdetect
