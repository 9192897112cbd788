#include "commands/follow.h"

#include "commands/files.h"
#include "fileio/document.h"
#include "fileio/whole_versions.h"

namespace quorlix::commands {

namespace fio = quorlix::fileio;

FileFollow::FileFollow(host::Host& host, std::shared_ptr<fio::Documents> documents)
    : host_(host), documents_(std::move(documents)), watch_([this](const std::vector<std::string>& paths) { changed(paths); }) {}

void FileFollow::hold(const std::string& path, const std::string& window, Hold kind) {
  std::lock_guard lock(mutex_);
  auto& holders = holds_[path];
  if (!holders.empty()) {
    holders.emplace(window, kind);
    return;
  }
  if (!watch_.watch(path)) {
    // Not watched: reads that find the file grown take the growth in, as they always did.
    holds_.erase(path);
    return;
  }
  holders.emplace(window, kind);
}

void FileFollow::let_go(const std::string& path, const std::string& window, Hold kind) {
  std::lock_guard lock(mutex_);
  auto it = holds_.find(path);
  if (it == holds_.end() || it->second.erase({window, kind}) == 0 || !it->second.empty()) return;
  holds_.erase(it);
  watch_.unwatch(path);
}

bool FileFollow::watching(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return holds_.contains(path);
}

void FileFollow::changed(const std::vector<std::string>& paths) {
  auto busy = host_.activity();
  for (const auto& path : paths) {
    Json payload{{"path", path}};
    std::shared_ptr<fio::OpenDocument> record;
    if (auto documents = fio::lock_documents(*documents_)) record = fio::find_document(**documents, path);
    if (record) {
      // The growth's events come before this one, so that a tab hears its new count first.
      auto now = current_version(host_, *documents_, path, std::string(), *record);
      if (!now) payload["error"] = now.error();
    }
    host_.emit_all("file-changed", std::move(payload));
  }
}

namespace {

Result<Json> cmd_watch_file(Invocation& inv) {
  QX_TRY(follow, inv.state<FileFollow>("follow"));
  QX_TRY(path, inv.args.path("path"));
  follow->hold(path, inv.call.window, FileFollow::Hold::WholeText);
  return Json(nullptr);
}

Result<Json> cmd_unwatch_file(Invocation& inv) {
  QX_TRY(follow, inv.state<FileFollow>("follow"));
  QX_TRY(path, inv.args.path("path"));
  follow->let_go(path, inv.call.window, FileFollow::Hold::WholeText);
  return Json(nullptr);
}

// What a text held whole lacks of its file: the bytes appended since the version it read, as
// text with LF breaks. The page sends the version's stamp; the file must still hold every byte of
// it (read_document or this command remembered it), or the read fails as a changed file's does.
// An append that ends inside a character or between a CR and its LF is left for the next change,
// so that no character is cut in two and no line break counted twice. With the text's own
// "lineEnding", the appended breaks unlike it are named as read_document names a mixed file's
// ("otherLineEndings"): a CRLF log that a program goes on writing with LF lines stays searchable
// as the file holds it.
Result<Json> cmd_read_appended(Invocation& inv) {
  QX_TRY(versions, inv.state<fio::WholeVersions>("state"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(baseline, inv.args.text("baseline"));
  QX_TRY(encoding_id, inv.args.text("encoding"));
  const auto encoding = fio::encoding_from_id(encoding_id);
  if (!encoding) return std::unexpected("unknown encoding: " + encoding_id);
  QX_TRY(line_ending_id, inv.args.optional_text("lineEnding"));
  std::optional<fio::LineEnding> line_ending;
  if (line_ending_id) {
    line_ending = fio::line_ending_from_text(*line_ending_id);
    if (!line_ending) return std::unexpected("unknown line ending: " + *line_ending_id);
  }
  QX_TRY(file, fio::map_file(path));
  Json reply = Json::object();
  reply["text"] = "";
  reply["lossyDecode"] = false;
  const auto stamp = fio::stamp_text(file->stamp());
  if (stamp != baseline) {
    const auto held = versions->find(path, baseline);
    if (!held || !file->holds_version(*held)) {
      const auto was = fio::parse_stamp_text(baseline);
      return std::unexpected(was && file->size() < was->size ? fio::truncated_text(path) : fio::changed_text(path));
    }
    QX_TRY(bytes, file->read_bytes(held->size, file->size()));
    if (!fio::ends_whole(fio::ByteView(bytes), *encoding)) {
      reply["sizeBytes"] = held->size;
      write_baseline(reply, baseline, false);
      return reply;
    }
    const bool lossy = !fio::decodes_cleanly(fio::ByteView(bytes), *encoding);
    auto text = fio::decode_text(fio::ByteView(bytes), *encoding);
    if (line_ending) {
      if (auto runs = fio::other_line_endings(text, *line_ending); !runs.empty()) reply["otherLineEndings"] = std::move(runs);
    }
    reply["text"] = fio::normalize_line_endings(std::move(text));
    reply["lossyDecode"] = lossy;
    versions->remember(path, stamp, file->sampled());
  }
  reply["sizeBytes"] = file->size();
  write_baseline(reply, stamp, false);
  return reply;
}

}  // namespace

void register_follow(CommandTable& table) {
  table.add("watch_file", RunKind::Main, cmd_watch_file);
  table.add("unwatch_file", RunKind::Main, cmd_unwatch_file);
  table.add("read_appended", RunKind::Task, cmd_read_appended);
}

}  // namespace quorlix::commands
