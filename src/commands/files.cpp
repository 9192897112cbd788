#include "commands/files.h"

#include <algorithm>

#include "commands/follow.h"

#include "core/build_config.h"
#include "core/json.h"
#include "fileio/background_index.h"
#include "fileio/document.h"
#include "fileio/document_growth.h"
#include "fileio/document_registry.h"
#include "fileio/whole_document.h"
#include "fileio/whole_versions.h"
#include "langdetect/langdetect.h"

namespace quorlix::commands {

namespace fio = quorlix::fileio;

void write_encoding(Json& reply, fio::TextEncoding e) {
  reply["encoding"] = std::string(fio::encoding_label(e));
  reply["encodingId"] = std::string(fio::encoding_id(e));
  reply["hasBom"] = fio::has_bom(e);
}

void write_line_ending(Json& reply, fio::LineEnding e) { reply["lineEnding"] = std::string(fio::line_ending_text(e)); }

void write_baseline(Json& reply, std::string_view stamp, bool lossy) {
  reply["baseline"] = Json{{"stamp", std::string(stamp)}, {"lossy", lossy}};
}

void write_document_baseline(Json& reply, const fio::OpenDocument& document, bool lossy) {
  write_baseline(reply, fio::stamp_text(document.file->stamp()), lossy);
  if (document.grown_from) reply["baseline"]["chain"] = document.grown_from->first;
}

namespace {

Json with_extra(Json payload, const Json& extra) {
  for (const auto& [k, v] : extra.items()) payload[k] = v;
  return payload;
}

}  // namespace

fio::IndexSink index_events(host::Host& host, std::string key, Json extra) {
  return index_events(host, std::vector<std::string>{std::move(key)}, std::move(extra));
}

fio::IndexSink index_events(host::Host& host, std::vector<std::string> keys, Json extra) {
  auto activity = std::make_shared<host::Activity>(host.activity());
  auto shared_keys = std::make_shared<const std::vector<std::string>>(std::move(keys));
  auto shared_extra = std::make_shared<const Json>(std::move(extra));
  fio::IndexSink sink;
  sink.progress = [&host, activity, shared_keys, shared_extra](const fio::IndexProgress& p) {
    for (const auto& key : *shared_keys)
      host.emit_all("line-index-progress", with_extra(Json{{"path", key},
                                                           {"linesIndexed", p.lines_indexed},
                                                           {"bytesScanned", p.bytes_scanned},
                                                           {"totalBytes", p.total_bytes},
                                                           {"percent", json_float32(p.percent)}},
                                                      *shared_extra));
  };
  sink.complete = [&host, activity, shared_keys, shared_extra](std::uint64_t line_count) {
    for (const auto& key : *shared_keys)
      host.emit_all("line-index-complete", with_extra(Json{{"path", key}, {"lineCount", line_count}}, *shared_extra));
  };
  // The event the page already ends its wait on, without a count and with the reason.
  sink.stopped = [&host, activity, shared_keys, shared_extra](const std::string& reason) {
    for (const auto& key : *shared_keys)
      host.emit_all("line-index-complete", with_extra(Json{{"path", key}, {"lineCount", nullptr}, {"error", reason}}, *shared_extra));
  };
  return sink;
}

bool start_background_index(host::Host& host, std::string key, fio::OpenDocument document, Json extra) {
  auto sink = index_events(host, std::move(key), std::move(extra));
  auto stopped = sink.stopped;
  if (fio::spawn_background_index(std::move(document), std::move(sink))) return true;
  // No thread to be had (the user's limit of processes is reached): the page waits on this index
  // as on any other, so it hears that no count will come. From the main loop, after the reply of
  // the command that registered the document, without which the page has no tab to tell.
  host.post([stopped = std::move(stopped)] { stopped(fio::kIndexNotStarted); });
  return false;
}

fio::Reindex reindex_with_events(host::Host& host) {
  return [&host](std::string key, fio::OpenDocument document) { (void)start_background_index(host, std::move(key), std::move(document)); };
}

Result<fio::OpenDocument> take_growth(host::Host& host, fio::Documents& documents, const std::string& key, const std::string& window,
                                      const fio::OpenDocument& seen) {
  auto taken = fio::take_in_growth(documents, key, window, seen);
  if (!taken) return std::unexpected(taken.error());
  if (taken->keys.empty()) return std::move(taken->document);
  const auto& file = *taken->document.file;
  Json extra = Json::object();
  extra["sizeBytes"] = file.size();
  write_document_baseline(extra, taken->document, taken->lossy);
  extra["grownFrom"] = taken->grown_from;
  auto status = fio::index_status(taken->document);
  if (!status) return std::unexpected(status.error());
  auto index_end = [&]() -> std::uint64_t {
    auto state = taken->document.state->lock(fio::kIndexPoisoned);
    return state ? (*state)->index.end : 0;
  }();
  auto sink = index_events(host, taken->keys, extra);
  // At once, so that the page has the new length and baseline before the reply that shows the
  // new lines.
  const float percent = file.size() == 0 ? 100.0f : static_cast<float>(index_end) / static_cast<float>(file.size()) * 100.0f;
  sink.progress(fio::IndexProgress{status->total_lines, index_end, file.size(), percent});
  auto stopped = sink.stopped;
  if (!fio::spawn_background_index(taken->document, std::move(sink), fio::IndexFrom::IndexEnd))
    host.post([stopped = std::move(stopped)] { stopped(fio::kIndexNotStarted); });
  return std::move(taken->document);
}

// The engine reads a replaced file's old version whole, but the page shows the name: once the
// name leads to another file, the version it holds is not what is on disk under that name. Asked
// after check_unchanged, which for a map that kept no descriptor already asked the name (and
// failed when it leads to another file): only a map read through its descriptor asks it again.
namespace {
Result<void> name_leads_to(const fio::MappedFile& file) {
  if (file.descriptor() >= 0 && file.path_names_another_file()) return std::unexpected(file.replaced_text());
  return {};
}
}  // namespace

Result<fio::OpenDocument> current_version(host::Host& host, fio::Documents& documents, const std::string& key, const std::string& window,
                                          fio::OpenDocument seen) {
  auto version = seen.file->check_unchanged();
  if (!version) return std::unexpected(version.error());
  if (auto named = name_leads_to(*seen.file); !named) return std::unexpected(named.error());
  if (*version == fio::FileVersion::Same) return seen;
  return take_growth(host, documents, key, window, seen);
}

Result<Json> cmd_open_file(Invocation& inv) {
  QX_TRY(state, inv.state<fio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));

  QX_TRY(file, fio::map_file(path));
  QX_TRY(head, fio::read_file_head(*file));
  const auto name = fio::path_file_name(path);
  const auto language_head = head.language_head();
  const auto detection = langdetect::detect_file_language(name, language_head);
  const auto mode = langdetect::editor_mode_for_file(name, detection);
  QX_TRY(first, fio::index_head_lines(*file, fio::kFirstLines, head.encoding));
  const bool lossy = head.lossy();
  const bool complete = first.complete;
  const std::uint64_t line_count = first.index.total_lines;

  Json reply = Json::object();
  reply["path"] = path;
  reply["sizeBytes"] = head.length;
  write_encoding(reply, head.encoding);
  write_line_ending(reply, head.line_ending());
  reply["lineCount"] = complete ? Json(line_count) : Json(nullptr);
  reply["language"] = detection.language;
  reply["languageConfidence"] = json_float32(detection.confidence);
  reply["mode"] = mode;
  reply["degraded"] = head.length > kWholeLoadLimit;
  reply["indexComplete"] = complete;
  reply["lossyDecode"] = lossy;
  write_baseline(reply, fio::stamp_text(file->stamp()), lossy);

  file = fio::settle_descriptor(std::move(file));
  auto document = std::make_shared<fio::OpenDocument>(fio::new_open_document(file, head.encoding, std::move(first.index), complete));
  std::vector<std::shared_ptr<fio::OpenDocument>> gone;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    // The file as it is on disk now, whatever version the key showed before; another window
    // keeps the version it showed. Other spellings of the file keep their records.
    gone = documents->open(path, inv.call.window, document);
  }
  for (const auto& record : gone) fio::cancel_document(*record);
  if (auto follow = inv.host.state<FileFollow>()) follow->hold(path, inv.call.window, FileFollow::Hold::Document);
  // The same version as the key's record, which had taken in appends: this one goes on with its
  // chain, and the page hears the chain's later growths whichever it hears first.
  if (document->grown_from) write_document_baseline(reply, *document, lossy);
  if (!complete) {
    // Every window hears the events; they name the version indexed, so that a tab of the path in
    // another window that shows an older version does not take this one's count.
    Json extra = Json::object();
    write_document_baseline(extra, *document, lossy);
    (void)start_background_index(inv.host, path, *document, std::move(extra));
  }
  return reply;
}

Result<Json> cmd_get_line_range(Invocation& inv) {
  QX_TRY(state, inv.state<fio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(startLine, inv.args.unsigned64("startLine"));
  QX_TRY(endLine, inv.args.unsigned64("endLine"));

  fio::OpenDocument document;
  bool registered = false;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    if (auto found = fio::find_document(*documents, path, inv.call.window)) {
      document = *found;  // a copy keeps the map alive while the lines are read
    } else {
      // Registered for paging without a background thread; the line seek covers the rest. The
      // index holds no more lines than a reply does, found within the head.
      QX_TRY(file, fio::map_file(path));
      QX_TRY(head, fio::read_file_head(*file));
      QX_TRY(first, fio::index_head_lines(*file, std::clamp(endLine, fio::kFirstLines, fio::kMaxLineRangeLines), head.encoding));
      file = fio::settle_descriptor(std::move(file));
      document = fio::new_open_document(file, head.encoding, std::move(first.index), first.complete);
      fio::insert_document(*documents, path, std::make_shared<fio::OpenDocument>(document));
      documents->hold(path, inv.call.window);
      registered = true;
    }
  }
  auto follow = inv.host.state<FileFollow>();
  if (registered && follow) follow->hold(path, inv.call.window, FileFollow::Hold::Document);
  QX_TRY(read, fio::read_bounded_lines(document, startLine, endLine));
  if (auto named = name_leads_to(*document.file); !named) return std::unexpected(named.error());
  // A watched file's growth is taken in when the system tells of it, once per burst of appends:
  // a read within the lines known that took it in as well would find the file grown again at
  // every read of a log being written, and the page's reads of the new lines would go on taking
  // growths for as long as the writer writes. Only a read that asks past them takes it in now.
  const bool past_known = !read.cut && read.lines.size() < endLine - std::min(startLine, endLine);
  if (read.grown && (past_known || !(follow && follow->watching(path)))) {
    // The lines read are the old version's, which the file still holds; read again from the
    // grown version, so that lines past the old end come back too. Should the file have changed
    // meanwhile, the lines read stand: the next read tells the change.
    if (auto grown = take_growth(inv.host, *state, path, inv.call.window, document)) {
      if (auto again = fio::read_bounded_lines(*grown, startLine, endLine)) read = std::move(*again);
    }
  }
  Json reply = Json::object();
  reply["startLine"] = startLine;
  // A reply cut by its bounds ends where its lines do, never at lines it does not hold.
  reply["endLine"] = read.cut ? startLine + read.lines.size() : endLine;
  reply["lines"] = std::move(read.lines);
  // Only a reply whose last line is shown in part says so: how many of that line's bytes,
  // from its start, its text holds. Every other reply keeps its three keys.
  if (read.last_line_shown) reply["lastLineShownBytes"] = *read.last_line_shown;
  return reply;
}

Result<Json> cmd_release_document(Invocation& inv) {
  QX_TRY(state, inv.state<fio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));
  // Only this name, and only this window's hold of it: another window, another spelling, a
  // link or a file renamed over the path keeps the version it shows.
  std::vector<std::shared_ptr<fio::OpenDocument>> gone;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    gone = documents->release(path, inv.call.window);
  }
  for (const auto& record : gone) fio::cancel_document(*record);
  if (auto follow = inv.host.state<FileFollow>()) follow->let_go(path, inv.call.window, FileFollow::Hold::Document);
  return Json(nullptr);
}

Result<Json> cmd_read_document(Invocation& inv) {
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(versions, inv.state<fio::WholeVersions>("state"));
  QX_TRY(doc, fio::read_whole_document(path));
  versions->remember(path, fio::stamp_text(doc.stamp), doc.sampled);
  Json reply = Json::object();
  reply["text"] = std::move(doc.text);
  write_encoding(reply, doc.encoding);
  write_line_ending(reply, doc.line_ending);
  reply["sizeBytes"] = doc.size;
  reply["lossyDecode"] = doc.lossy;
  reply["mixedLineEndings"] = doc.mixed_line_endings;
  write_baseline(reply, fio::stamp_text(doc.stamp), doc.lossy);
  if (doc.mixed_line_endings) reply["otherLineEndings"] = std::move(doc.other_line_endings);
  return reply;
}

void register_files(CommandTable& table) {
  table.add("open_file", RunKind::Main, cmd_open_file);
  // A start beyond the lines of a file not indexed yet counts through the whole file (seconds on
  // tens of gigabytes): never on the main thread. The page awaits each range on its own and
  // orders nothing else behind one; the registry and the line seek are shared under their locks.
  table.add("get_line_range", RunKind::Task, cmd_get_line_range);
  table.add("release_document", RunKind::Main, cmd_release_document);
  table.add("read_document", RunKind::Task, cmd_read_document);
}

}  // namespace quorlix::commands
