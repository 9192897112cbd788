#include "commands/save.h"

#include <functional>
#include <span>
#include <string_view>

#include "commands/args.h"
#include "commands/files.h"
#include "fileio/document_registry.h"
#include "fileio/whole_versions.h"

namespace quorlix::commands {

namespace {

// A save record names a short array or an absent key before any value, and finds elements left
// over only once its fields are read. The fields after the first `required` may be left out.
template <class T>
Result<T> read_save_record(const Json& value, std::string_view name, std::span<const std::string_view> keys, std::size_t required,
                           const std::function<Result<void>(T&, std::size_t, const Json&)>& field) {
  const RecordShape shape{name, keys, keys.subspan(required), ArrayFaults::short_first, ObjectFaults::absences_first};
  return read_record_into<T>(value, shape, field);
}

template <class T, class V>
Result<void> assign(T& into, Result<V> value) {
  if (!value) return std::unexpected(value.error());
  into = std::move(*value);
  return {};
}

// An enumeration by its id, or tagged as {"id": null}.
template <class E>
Result<E> read_variant(const Json& value, const std::vector<std::string_view>& ids,
                       const std::function<std::optional<E>(std::string_view)>& find) {
  std::string id;
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    if (!value.begin().value().is_null()) return std::unexpected(invalid_type(value.begin().value(), "unit variant"));
    id = value.begin().key();
  } else if (value.is_string()) {
    id = value.get<std::string>();
  } else {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  if (auto e = find(id)) return *e;
  std::string list;
  for (auto i : ids) list += (list.empty() ? "`" : ", `") + std::string(i) + "`";
  return std::unexpected("unknown variant `" + quoted_input(id) + "`, expected one of " + list);
}

Result<fileio::TextEncoding> read_encoding(const Json& v) {
  std::vector<std::string_view> ids;
  for (auto e : fileio::kAllEncodings) ids.push_back(fileio::encoding_id(e));
  return read_variant<fileio::TextEncoding>(v, ids, [](std::string_view id) { return fileio::encoding_from_id(id); });
}

Result<fileio::LineEnding> read_line_ending(const Json& v) {
  return read_variant<fileio::LineEnding>(v, {"LF", "CRLF", "CR"}, [](std::string_view id) { return fileio::line_ending_from_text(id); });
}

Result<fileio::SaveWindow> read_save_window(const Json& value) {
  static constexpr std::string_view kKeys[] = {"startLine", "endLine", "expectedLines", "sourcePath"};
  auto window =
      read_save_record<fileio::SaveWindow>(value, "SaveWindow", kKeys, 3, [](fileio::SaveWindow& w, std::size_t k, const Json& f) {
        switch (k) {
          case 0: return assign(w.start_line, json_u64(f, "u64"));
          case 1: return assign(w.end_line, json_u64(f, "u64"));
          case 2: return assign(w.expected_lines, json_text_list(f));
          default: return f.is_null() ? Result<void>{} : assign(w.source_path, json_path(f));
        }
      });
  if (!window || !value.is_object()) return window;
  // Named only: the array form of the record keeps its four elements.
  if (auto shown = value.find("lastLineShownBytes"); shown != value.end() && !shown->is_null())
    if (auto r = assign(window->last_line_shown, json_u64(*shown, "u64")); !r) return std::unexpected(r.error());
  return window;
}

Result<fileio::SaveFormat> read_save_format(const Json& value) {
  static constexpr std::string_view kKeys[] = {"encoding", "lineEnding"};
  return read_save_record<fileio::SaveFormat>(value, "SaveFormat", kKeys, 2, [](fileio::SaveFormat& format, std::size_t k, const Json& f) {
    return k == 0 ? assign(format.encoding, read_encoding(f)) : assign(format.line_ending, read_line_ending(f));
  });
}

// Each option may be left out (false), but one given as null is refused.
Result<fileio::SaveOptions> read_save_options(const Json& value) {
  static constexpr std::string_view kKeys[] = {"overwrite", "acceptLossy", "allowEncodingChange"};
  return read_save_record<fileio::SaveOptions>(
      value, "SaveOptions", kKeys, 0, [](fileio::SaveOptions& options, std::size_t k, const Json& f) {
        bool* flags[] = {&options.overwrite, &options.accept_lossy, &options.allow_encoding_change};
        return assign(*flags[k], json_flag(f));
      });
}

}  // namespace

Result<fileio::DocumentBaseline> read_baseline(const Json& value) {
  static constexpr std::string_view kKeys[] = {"stamp", "lossy"};
  return read_save_record<fileio::DocumentBaseline>(
      value, "DocumentBaseline", kKeys, 2, [](fileio::DocumentBaseline& baseline, std::size_t k, const Json& f) {
        return k == 0 ? assign(baseline.stamp, json_text(f)) : assign(baseline.lossy, json_flag(f));
      });
}

// {encoding, encodingId, hasBom, lineEnding, sizeBytes, window, baseline}, in that order.
Json save_outcome_json(const fileio::SaveOutcome& outcome) {
  Json reply = Json::object();
  write_encoding(reply, outcome.encoding);
  write_line_ending(reply, outcome.line_ending);
  reply["sizeBytes"] = outcome.size_bytes;
  if (outcome.window) {
    Json window = Json::object();
    window["regionLines"] = outcome.window->region_lines;
    window["lineCount"] = outcome.window->line_count ? Json(*outcome.window->line_count) : Json(nullptr);
    window["indexComplete"] = outcome.window->index_complete;
    if (outcome.window->last_line_shown) window["lastLineShownBytes"] = *outcome.window->last_line_shown;
    reply["window"] = std::move(window);
  } else {
    reply["window"] = nullptr;
  }
  if (outcome.baseline_stamp)
    write_baseline(reply, *outcome.baseline_stamp, false);
  else
    reply["baseline"] = nullptr;
  return reply;
}

Result<Json> cmd_save_file(Invocation& inv) {
  QX_TRY(state, inv.state<fileio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(content, inv.args.text("content"));
  QX_TRY(window, inv.args.optional_record<fileio::SaveWindow>("window", read_save_window));
  QX_TRY(format, inv.args.optional_record<fileio::SaveFormat>("format", read_save_format));
  QX_TRY(options, inv.args.optional_record<fileio::SaveOptions>("options", read_save_options));
  QX_TRY(expectedBaseline, inv.args.optional_record<fileio::DocumentBaseline>("expectedBaseline", read_baseline));

  if (window) {
    // A window save checks the version its document maps: one that grew by an append is taken in
    // first, the lines of the window being the same in both.
    const std::string& key = window->source_path ? *window->source_path : path;
    std::optional<fileio::OpenDocument> seen;
    {
      QX_TRY(documents, fileio::lock_documents(*state));
      if (auto found = fileio::find_document(*documents, key, inv.call.window)) seen = *found;
    }
    if (seen && seen->file) {
      if (auto version = seen->file->check_unchanged(); version && *version == fileio::FileVersion::Grown)
        (void)take_growth(inv.host, *state, key, inv.call.window, *seen);
    }
  }
  QX_TRY(versions, inv.state<fileio::WholeVersions>("state"));
  std::optional<fileio::SampledVersion> read_whole;
  if (!window && expectedBaseline) read_whole = versions->find(path, expectedBaseline->stamp);
  fileio::SaveContext context{*state, reindex_with_events(inv.host)};
  fileio::SaveRequest request{std::move(path),
                              std::move(content),
                              std::move(window),
                              format,
                              options.value_or(fileio::SaveOptions{}),
                              std::move(expectedBaseline),
                              std::move(read_whole),
                              inv.call.window};
  QX_TRY(outcome, fileio::save_document(context, request));
  // The tab holds what it saved, as it holds what it read: a log's writer that goes on appending
  // to the saved file is then met as an append, by a search and by the next save.
  if (outcome.written && outcome.baseline_stamp) versions->remember(request.path, *outcome.baseline_stamp, *outcome.written);
  return save_outcome_json(outcome);
}

void register_save(CommandTable& table) { table.add("save_file", RunKind::Task, cmd_save_file); }

}  // namespace quorlix::commands
