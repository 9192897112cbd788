#include "commands/files.h"

#include <algorithm>

#include "core/build_config.h"
#include "core/json.h"
#include "fileio/background_index.h"
#include "fileio/document.h"
#include "fileio/document_registry.h"
#include "fileio/whole_document.h"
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

fio::IndexSink index_events(host::Host& host, std::string key) {
  auto activity = std::make_shared<host::Activity>(host.activity());
  auto shared_key = std::make_shared<const std::string>(std::move(key));
  fio::IndexSink sink;
  sink.progress = [&host, activity, shared_key](const fio::IndexProgress& p) {
    host.emit_all("line-index-progress", Json{{"path", *shared_key},
                                              {"linesIndexed", p.lines_indexed},
                                              {"bytesScanned", p.bytes_scanned},
                                              {"totalBytes", p.total_bytes},
                                              {"percent", json_float32(p.percent)}});
  };
  sink.complete = [&host, activity, shared_key](std::uint64_t line_count) {
    host.emit_all("line-index-complete", Json{{"path", *shared_key}, {"lineCount", line_count}});
  };
  // The event the page already ends its wait on, without a count and with the reason.
  sink.stopped = [&host, activity, shared_key](const std::string& reason) {
    host.emit_all("line-index-complete", Json{{"path", *shared_key}, {"lineCount", nullptr}, {"error", reason}});
  };
  return sink;
}

bool start_background_index(host::Host& host, std::string key, fio::OpenDocument document) {
  auto sink = index_events(host, std::move(key));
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

  file = fio::settle_descriptor(std::move(file), fio::reads_by_descriptor(head.length, complete));
  auto document = std::make_shared<fio::OpenDocument>(fio::new_open_document(file, head.encoding, std::move(first.index), complete));
  std::shared_ptr<fio::OpenDocument> displaced;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    displaced = fio::insert_document(*documents, path, document);
  }
  // Only the same key is replaced; other spellings of the file keep their records.
  if (displaced) fio::cancel_document(*displaced);
  if (!complete) (void)start_background_index(inv.host, path, *document);
  return reply;
}

Result<Json> cmd_get_line_range(Invocation& inv) {
  QX_TRY(state, inv.state<fio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(startLine, inv.args.unsigned64("startLine"));
  QX_TRY(endLine, inv.args.unsigned64("endLine"));

  fio::OpenDocument document;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    if (auto found = fio::find_document(*documents, path)) {
      document = *found;  // a copy keeps the map alive while the lines are read
    } else {
      // Registered for paging without a background thread; the line seek covers the rest. The
      // index holds no more lines than a reply does, found within the head.
      QX_TRY(file, fio::map_file(path));
      QX_TRY(head, fio::read_file_head(*file));
      QX_TRY(first, fio::index_head_lines(*file, std::clamp(endLine, fio::kFirstLines, fio::kMaxLineRangeLines), head.encoding));
      file = fio::settle_descriptor(std::move(file), fio::reads_by_descriptor(head.length, first.complete));
      document = fio::new_open_document(file, head.encoding, std::move(first.index), first.complete);
      fio::insert_document(*documents, path, std::make_shared<fio::OpenDocument>(document));
    }
  }
  QX_TRY(read, fio::read_bounded_lines(document, startLine, endLine));
  Json reply = Json::object();
  reply["startLine"] = startLine;
  // A reply cut by its bounds ends where its lines do, never at lines it does not hold.
  reply["endLine"] = read.cut ? startLine + read.lines.size() : endLine;
  reply["lines"] = std::move(read.lines);
  return reply;
}

Result<Json> cmd_release_document(Invocation& inv) {
  QX_TRY(state, inv.state<fio::Documents>("state"));
  QX_TRY(path, inv.args.path("path"));
  // The one status call is made before the lock: a release costs the same however many
  // documents are open, and holds up no other command.
  const auto now = fio::identity_of_path(path);
  std::vector<std::pair<std::string, std::shared_ptr<fio::OpenDocument>>> removed;
  {
    QX_TRY(documents, fio::lock_documents(*state));
    removed = fio::remove_keys(*documents, fio::keys_naming_file(*documents, path, now));
  }
  for (const auto& [key, document] : removed) fio::cancel_document(*document);
  return Json(nullptr);
}

Result<Json> cmd_read_document(Invocation& inv) {
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(doc, fio::read_whole_document(path));
  Json reply = Json::object();
  reply["text"] = std::move(doc.text);
  write_encoding(reply, doc.encoding);
  write_line_ending(reply, doc.line_ending);
  reply["sizeBytes"] = doc.size;
  reply["lossyDecode"] = doc.lossy;
  reply["mixedLineEndings"] = doc.mixed_line_endings;
  write_baseline(reply, fio::stamp_text(doc.stamp), doc.lossy);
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
