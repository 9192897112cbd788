// Searching a file on disk page by page, and replacing in a text buffer. Both use the pattern
// rules of matcher.h, so that find and replace agree.
//
// Positions are what the page's editor counts: 0-based lines (only LF breaks a line) and
// columns in UTF-16 code units. Offsets are byte offsets: into the file for search_file, into
// the UTF-8 buffer for replace_matches.
//
// Threads: every function is a pure function of its arguments (plus reading the mapped file);
// calls share nothing and may run concurrently. search_with (and so every search of a file)
// searches a large file in pieces on up to every core (UTF-8 text for a literal or a regular
// expression that keeps to one line, decoded text a window a piece), on threads of its own that
// it joins before returning; search_mapped_file of a large file searched on one thread runs a
// helper thread beside the scan instead, and joins it before returning.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/encoding.h"
#include "fileio/mapped_file.h"
#include "search/matcher.h"

namespace quorlix::search {

// ---------------------------------------------------------------- Editor positions

struct TextPosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // UTF-16 code units from the line's start
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// UTF-16 units of UTF-8 bytes: each byte that is not a continuation byte (80..BF) counts one,
// each byte F0..FF one more. Exact for valid UTF-8; stray bytes count as they are.
[[nodiscard]] std::uint64_t utf16_units(std::string_view bytes);

// Moves `pos` over `bytes`: past each LF to the next line, the column counting utf16_units of
// what follows the last LF (a CR is an ordinary character).
void advance_line_column(TextPosition& pos, std::string_view bytes);

// ---------------------------------------------------------------- Searching a file

struct SearchRequest {
  std::string query;
  SearchOptions options;
  std::uint64_t start_offset = 0;      // byte offset in the file
  std::uint64_t max_matches = 1;       // 0 is taken as 1
  std::optional<TextPosition> resume;  // the position of start_offset, from a previous reply
};

struct SearchMatch {
  std::uint64_t start = 0;  // byte offsets in the file
  std::uint64_t end = 0;
  std::uint64_t line = 0;  // position of start
  std::uint64_t column = 0;
  std::uint64_t len_utf16 = 0;
  // The line breaks the match takes in, in order, as runs of one kind: "0,2C0L" is two CRLF then
  // one LF (R a lone CR; every run's count of breaks before it is 0). Empty when it takes in none;
  // a match that holds either half of a CRLF takes in that CRLF.
  std::string line_breaks;
  friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

struct SearchResult {
  std::vector<SearchMatch> matches;
  // The first match not returned and its position; none when the file holds no further match.
  std::optional<std::uint64_t> next_offset;
  std::optional<TextPosition> next_resume;
};

// Searches the whole raw content of a file (BOM included, from offset 0). UTF-8 content is
// searched in place; UTF-16 and Windows-1252 content is decoded one window of 4 to 8 MiB at a
// time (cut at a line start when one is near, never inside a surrogate pair), and a match never
// spans two windows. Fails with "invalid search pattern: {}" or an engine limit text.
[[nodiscard]] Result<SearchResult> search_file_content(fileio::ByteView content, const SearchRequest& request);

// The same with a compiled matcher (compile_matcher of request.query and request.options).
[[nodiscard]] Result<SearchResult> search_with(Matcher& matcher, fileio::ByteView content, const SearchRequest& request);

// Maps the file at `path` on its own (open documents are neither read nor changed) and searches
// it. Fails as search_file_content does, with the system's error text when the file cannot be
// opened, read for its status or mapped, or with the engine's truncation text when another
// program shortens the file during the search.
[[nodiscard]] Result<SearchResult> search_mapped_file(const std::string& path, const SearchRequest& request);

// Searches the version of a file that `file` maps (an open document's own), whatever its path
// names now: matches are in the bytes the document's lines come from. Fails as
// search_file_content does, or with MappedFile::check_unchanged's text when another program
// changed that version before or during the search.
[[nodiscard]] Result<SearchResult> search_file_version(const std::shared_ptr<const fileio::MappedFile>& file, const SearchRequest& request);
// The same over the version's first `length` bytes only: an earlier version of the file that
// another program has appended to since (MappedFile::holds_version), as a page holds it.
[[nodiscard]] Result<SearchResult> search_file_start(const std::shared_ptr<const fileio::MappedFile>& file, std::uint64_t length,
                                                     const SearchRequest& request);

// ---------------------------------------------------------------- Replacing in a buffer

struct ReplaceResult {
  std::string content;
  std::uint64_t replaced_count = 0;
  // After a single replacement: the offset in `content` just past the inserted text.
  std::optional<std::uint64_t> next_match_offset;
};

// One step of an interactive replace (the first match at or after `start_at`; the text before
// it still decides assertions) or, with `replace_all`, every match from the start. With
// is_regex the replacement is a template (expand_template); otherwise it is inserted as it is.
// Fails only with "invalid search pattern: {}" or an engine limit text.
[[nodiscard]] Result<ReplaceResult> replace_matches(std::string content, std::string_view query, const SearchOptions& options,
                                                    std::string_view replacement, std::uint64_t start_at, bool replace_all);

}  // namespace quorlix::search
