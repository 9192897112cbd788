#include "commands/search.h"

#include <array>

#include <charconv>
#include <optional>

#include "commands/args.h"
#include "commands/files.h"
#include "commands/save.h"
#include "fileio/document_registry.h"
#include "fileio/whole_versions.h"
#include "search/search.h"

namespace quorlix::commands {

namespace {

// Both records judge an array's length before any element, and an object's values before its
// absent keys, as the page has always been answered.
template <std::size_t N>
RecordShape search_record(std::string_view name, const std::array<std::string_view, N>& keys) {
  return {name, keys, {}, ArrayFaults::length_first, ObjectFaults::values_first};
}

Result<search::SearchOptions> parse_search_options(const Json& v) {
  static constexpr std::array<std::string_view, 3> kNames = {"isRegex", "caseSensitive", "wholeWord"};
  auto flags = read_record_values<bool, 3>(v, search_record("SearchOptions", kNames), [](const Json& j) { return json_flag(j); });
  if (!flags) return std::unexpected(flags.error());
  return search::SearchOptions{(*flags)[0], (*flags)[1], (*flags)[2]};
}

Result<search::TextPosition> parse_search_resume(const Json& v) {
  static constexpr std::array<std::string_view, 2> kNames = {"line", "column"};
  auto numbers =
      read_record_values<std::uint64_t, 2>(v, search_record("SearchResume", kNames), [](const Json& j) { return json_u64(j, "u64"); });
  if (!numbers) return std::unexpected(numbers.error());
  return search::TextPosition{(*numbers)[0], (*numbers)[1]};
}

// The length a stamp text names ("size:time:inode").
std::optional<std::uint64_t> stamp_size(const std::string& stamp) {
  std::uint64_t size = 0;
  auto [end, fault] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), size);
  if (fault != std::errc{} || end == stamp.data() + stamp.size() || *end != ':') return std::nullopt;
  return size;
}

Json position_json(const search::TextPosition& p) { return Json{{"line", p.line}, {"column", p.column}}; }

Json search_result_json(const search::SearchResult& r) {
  Json matches = Json::array();
  for (const auto& m : r.matches) {
    Json match{{"start", m.start}, {"end", m.end}, {"line", m.line}, {"column", m.column}, {"lenUtf16", m.len_utf16}};
    if (!m.line_breaks.empty()) match["lineBreaks"] = m.line_breaks;
    matches.push_back(std::move(match));
  }
  return Json{{"matches", std::move(matches)},
              {"nextOffset", r.next_offset ? Json(*r.next_offset) : Json(nullptr)},
              {"nextResume", r.next_resume ? position_json(*r.next_resume) : Json(nullptr)}};
}

}  // namespace

Result<Json> cmd_search_file(Invocation& inv) {
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(query, inv.args.text("query"));
  QX_TRY(options, inv.args.record<search::SearchOptions>("options", parse_search_options));
  QX_TRY(startOffset, inv.args.unsigned64("startOffset"));
  QX_TRY(maxMatches, inv.args.unsigned64("maxMatches"));
  QX_TRY(resume, inv.args.optional_record<search::TextPosition>("resume", parse_search_resume));
  QX_TRY(expectedBaseline, inv.args.optional_record<fileio::DocumentBaseline>("expectedBaseline", read_baseline));
  search::SearchRequest request{std::move(query), options, startOffset, maxMatches, resume};
  // An open document is searched in the version it shows, so that matches are at its lines even
  // after the path names another file, or none, or one the program may no longer read; grown by
  // an append, in the grown version, so that the new lines are found too.
  QX_TRY(state, inv.state<fileio::Documents>("state"));
  std::optional<fileio::OpenDocument> shown;
  {
    QX_TRY(documents, fileio::lock_documents(*state));
    if (auto found = fileio::find_document(*documents, path, inv.call.window)) shown = *found;
  }
  std::shared_ptr<const fileio::MappedFile> file;
  if (shown) {
    QX_TRY(current, current_version(inv.host, *state, path, inv.call.window, std::move(*shown)));
    // A page that holds another version than the document (it read the file before a rewrite)
    // must not be given this one's matches.
    if (expectedBaseline && !fileio::names_version_of(current, expectedBaseline->stamp)) return std::unexpected(fileio::changed_text(path));
    file = current.file;
  } else if (expectedBaseline) {
    // A text the page holds whole: only the version it read may be searched. A file that only
    // grew since (another program appending to a log) still holds that version as its start,
    // which is searched; any other change is one a reload takes in.
    QX_TRY(mapped, fileio::map_file(path));
    if (fileio::stamp_text(mapped->stamp()) != expectedBaseline->stamp) {
      QX_TRY(versions, inv.state<fileio::WholeVersions>("state"));
      const auto held = versions->find(path, expectedBaseline->stamp);
      if (held && mapped->holds_version(*held)) {
        QX_TRY(result, search::search_file_start(mapped, held->size, request));
        auto reply = search_result_json(result);
        reply["grown"] = true;
        return reply;
      }
      const auto was = stamp_size(expectedBaseline->stamp);
      return std::unexpected(was && mapped->size() < *was ? fileio::truncated_text(path) : fileio::changed_text(path));
    }
    file = std::move(mapped);
  }
  QX_TRY(result, file ? search::search_file_version(file, request) : search::search_mapped_file(path, request));
  return search_result_json(result);
}

Result<Json> cmd_replace_in_buffer(Invocation& inv) {
  QX_TRY(content, inv.args.text("content"));
  QX_TRY(query, inv.args.text("query"));
  QX_TRY(options, inv.args.record<search::SearchOptions>("options", parse_search_options));
  QX_TRY(replacement, inv.args.text("replacement"));
  QX_TRY(startAt, inv.args.unsigned64("startAt"));
  QX_TRY(replaceAll, inv.args.flag("replaceAll"));
  QX_TRY(result, search::replace_matches(std::move(content), query, options, replacement, startAt, replaceAll));
  return Json{{"content", std::move(result.content)},
              {"replacedCount", result.replaced_count},
              {"nextMatchOffset", result.next_match_offset ? Json(*result.next_match_offset) : Json(nullptr)}};
}

void register_search(CommandTable& table) {
  // Either may scan a huge text for a costly pattern: neither holds a worker a save waits for.
  table.add("search_file", RunKind::LongTask, cmd_search_file);
  table.add("replace_in_buffer", RunKind::LongTask, cmd_replace_in_buffer);
}

}  // namespace quorlix::commands
