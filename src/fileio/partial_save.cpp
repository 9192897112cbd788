// The windowed save: checks, the temporary file, and finishing it into the registry.
#include "fileio/partial_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/result.h"
#include "fileio/document.h"
#include "fileio/line_seek.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

std::string window_changed_text(const std::string& key) {
  return "Cannot save: " + quoted_input(key) +
         " was changed on disk (by another program, or saved from another Quorlix window) since it was opened. Your edits are still in "
         "the editor; copy them somewhere safe, then reopen the file.";
}

std::string window_grown_text(const std::string& key, std::uint64_t appended) {
  return "Cannot save: another program is still writing to " + quoted_input(key) + ": it holds " + std::to_string(appended) +
         " bytes more than when this tab read it. Saving now would replace the file, and the lines that program goes on writing "
         "would be cut off from it. Your edits are still in the editor; use Save As to keep them in another file.";
}

namespace {

std::string not_open_text(const std::string& key) {
  return "Cannot save: " + quoted_input(key) + " is no longer open. Reopen it and redo the edit.";
}

std::string conversion_text(TextEncoding have, TextEncoding want) {
  return "Cannot save: this large file is " + std::string(encoding_label(have)) + " and can't be converted to " +
         std::string(encoding_label(want)) + " in place.";
}

constexpr const char* kNotAtBoundary =
    "Cannot save: the loaded window doesn't end at a line boundary (internal error). Nothing was written.";

Result<LineEnding> file_line_ending(const MappedFile& file, TextEncoding encoding) {
  auto head = file.copy_bytes(0, bom_bytes(encoding).size() + kDetectionSample);
  if (!head) return std::unexpected(head.error());
  return dominant_line_ending(ByteView(*head), encoding);
}

// The new file's index from the source's, when that is complete. A complete index is never
// changed again, so this may run before the documents lock is taken.
std::optional<LineIndex> splice_if_complete(const WindowFinish& finish) {
  auto state = finish.source_state->lock(kIndexPoisoned);
  if (!state || !(*state)->complete) return std::nullopt;
  return splice_line_index((*state)->index, finish.start, finish.end, ByteView(finish.region), finish.encoding, finish.ends_lf);
}
// Whether the path still opens to the version the document maps (false when it no longer opens).
bool disk_holds(const std::string& key, const FileStamp& mapped) {
  auto now = stamp_of_path(key);
  return now && *now == mapped;
}

// Why a path that no longer opens to the mapped version refuses the save: a file that only grew
// is a log another program still writes to, which a save would cut off from its writer; any
// other change keeps its words.
std::string changed_refusal(const std::string& key, const SampledVersion& mapped) {
  const auto appended = bytes_appended(key, mapped);
  return appended ? window_grown_text(key, *appended) : window_changed_text(key);
}

// A descriptor on the file version that `mapped` names, so that the bytes around the window can be
// copied by the kernel; none when the path no longer opens to exactly that version.
Descriptor open_source(const std::string& path, const FileStamp& mapped) {
  auto opened = open_regular_file(path);
  if (!opened || stamp_of_stat(opened->status) != mapped) return Descriptor();
  return std::move(opened->descriptor);
}

// A read of the map that failed after the version was checked. Bytes that another program cut
// off fail it (the mapped-read guard's "was truncated", or "Bad address" from the kernel's
// copy): that is a change on disk like any other, and the user is told what it means for the
// edits in the window rather than to open the file again, which would drop them.
std::string map_read_refusal(const std::string& key, const FileStamp& mapped, const SampledVersion& version, std::string error) {
  return disk_holds(key, mapped) ? std::move(error) : changed_refusal(key, version);
}

}  // namespace

Result<bool> file_follows_line_break(const MappedFile& file, std::uint64_t position, TextEncoding encoding) {
  const std::uint64_t unit = line_unit(encoding) == LineUnit::Byte ? 1 : 2;
  if (position < bom_len(encoding, position) + unit || position > file.size()) return false;
  auto tail = file.copy_bytes(position - unit, position);
  if (!tail) return std::unexpected(tail.error());
  // The copy holds just that unit; judged as a byte or UTF-16 unit of the same order past any BOM.
  Bytes probe(3, 0);  // room so that a BOM-length test on the probe never fails it
  probe.insert(probe.end(), tail->begin(), tail->end());
  const TextEncoding plain = line_unit(encoding) == LineUnit::Byte      ? TextEncoding::Utf8
                             : line_unit(encoding) == LineUnit::Utf16Le ? TextEncoding::Utf16LeNoBom
                                                                        : TextEncoding::Utf16BeNoBom;
  return follows_line_break(ByteView(probe), probe.size(), plain);
}

Result<std::optional<RegisteredFile>> finish_window_save(SaveContext& context, WindowFinish finish) {
  // Splicing the index of a file of gigabytes takes a while; done here, it does not hold up
  // every other command waiting for the documents lock.
  std::optional<LineIndex> spliced = splice_if_complete(finish);
  std::optional<RegisteredFile> registered;
  std::vector<IndexRequest> requests;
  Result<void> result;
  std::vector<DetachedDocument> detached;  // dropped after the lock, with the old maps
  std::shared_ptr<OpenDocument> gone_own;  // likewise
  {
    auto guard = lock_documents(context.documents);
    if (!guard) return std::unexpected(guard.error());  // the temporary file goes with `finish`
    DocumentMap& map = **guard;
    detached = detach_file_documents(map, finish.path, finish.temp.in_place());
    if (wait_for_map_release(detached, context.wait) == MapRelease::TimedOut) {
      requests = restore_after_timeout(map, detached);
      result = std::unexpected(std::string(kStillBeingRead));
    } else if (finish.same && !disk_holds(finish.key, finish.mapped_stamp)) {
      { auto drop = std::move(finish.temp); }
      requests = restore_from_disk(map, detached);
      result = std::unexpected(changed_refusal(finish.key, finish.mapped_version));
    } else if (auto replaced = replace_with_temp(std::move(finish.temp)); !replaced) {
      requests = restore_from_disk(map, detached);
      result = std::unexpected(replaced.error());
    } else {
      if (!spliced) spliced = splice_if_complete(finish);  // completed while this save waited
      if (auto reopened = reopen_document(finish.path, finish.encoding, std::move(spliced))) {
        auto document = std::make_shared<OpenDocument>(std::move(reopened->document));
        insert_document(map, finish.path, document);
        for (const auto& d : detached)
          if (d.key != finish.path) insert_document(map, d.key, document);
        // The saving window read a version of its own; it shows what it saved from now on.
        if (finish.same) gone_own = map.follow_key(finish.key, finish.holder);
        if (reopened->needs_indexing) requests.push_back({finish.path, *document});
        registered = RegisteredFile{*document, index_status(*document).value_or(IndexStatus{})};
      }
    }
  }
  if (gone_own) cancel_document(*gone_own);
  start_index_requests(context.reindex, std::move(requests));
  if (!result) return std::unexpected(result.error());
  return registered;
}

Result<SaveOutcome> save_window(SaveContext& context, const SaveRequest& request) { return detail::save_window(context, request, {}); }

Result<SaveOutcome> detail::save_window(SaveContext& context, const SaveRequest& request, const std::function<void()>& after_check) {
  const SaveWindow& window = *request.window;
  const std::string& path = request.path;
  const std::string key = window.source_path.value_or(path);

  // This save's own references; the registry lock is held only for the look-up.
  OpenDocument doc;
  {
    auto guard = lock_documents(context.documents);
    if (!guard) return std::unexpected(guard.error());
    auto found = find_document(**guard, key, request.holder);
    if (!found) return std::unexpected(not_open_text(key));
    doc = *found;
  }
  const TextEncoding encoding = doc.encoding;
  if (request.format && request.format->encoding != encoding) return std::unexpected(conversion_text(encoding, request.format->encoding));

  const FileStamp mapped = doc.file->stamp();
  const SampledVersion mapped_version = doc.file->sampled();
  const std::string mapped_text = stamp_text(mapped);
  if (!disk_holds(key, mapped)) return std::unexpected(changed_refusal(key, mapped_version));
  // A page that has not yet heard that the document took in an append names the version before.
  if (request.expected_baseline && !names_version_of(doc, request.expected_baseline->stamp))
    return std::unexpected(window_changed_text(key));
  if (after_check) after_check();
  const auto refused = [&](std::string error) { return std::unexpected(map_read_refusal(key, mapped, mapped_version, std::move(error))); };

  auto range = byte_range_for_lines(doc, window.start_line, window.end_line);
  if (!range) return refused(range.error());
  const std::uint64_t length = doc.file->size();
  std::uint64_t end = std::min(range->second, length);
  const std::uint64_t start = std::min(range->first, end);
  // A last line loaded in part: the window stops where the editor's part of it does, and the
  // rest of the line is copied with the bytes after the window.
  const bool open_end = window.last_line_shown.has_value();
  if (open_end) {
    if (window.end_line <= window.start_line) return refused(kNotAtBoundary);
    auto last = byte_range_for_lines(doc, window.end_line - 1, window.end_line);
    if (!last) return refused(last.error());
    const std::uint64_t line_start = std::min(last->first, end);
    if (line_start < start || end - line_start < *window.last_line_shown) return refused(kNotAtBoundary);
    end = line_start + *window.last_line_shown;
  } else if (start < end && end < length) {
    auto boundary = file_follows_line_break(*doc.file, end, encoding);
    if (!boundary) return refused(boundary.error());
    if (!*boundary) return refused(kNotAtBoundary);  // or the bytes there were cut off, reading as zeros
  }

  LineEnding ending;
  if (request.format) {
    ending = request.format->line_ending;
  } else {
    auto dominant = file_line_ending(*doc.file, encoding);
    if (!dominant) return refused(dominant.error());
    ending = *dominant;
  }

  auto window_bytes = doc.file->copy_bytes(start, end);
  if (!window_bytes) return refused(window_bytes.error());
  auto splice = splice_window(ByteView(*window_bytes), encoding, request.content, window.expected_lines, ending, open_end);
  if (!splice) {
    if (std::holds_alternative<WindowMismatch>(splice.error().kind))
      return std::unexpected(window_changed_text(key) + " (" + splice.error().text() + ").");
    return std::unexpected("Cannot save: " + splice.error().text() + ".");
  }
  window_bytes->clear();
  window_bytes->shrink_to_fit();

  SaveOutcome outcome;
  outcome.encoding = encoding;
  outcome.line_ending = ending;
  SavedWindow saved;
  saved.region_lines = region_lines(ByteView(splice->region), encoding, open_end);
  if (open_end) saved.last_line_shown = splice->region.size() - last_line_begin(ByteView(splice->region), encoding);
  const bool same = same_file_path(path, key);

  if (same && splice->unchanged) {
    // Nothing to write: the file already holds these lines.
    auto status = index_status(doc);
    if (!status) return std::unexpected(status.error());
    saved.index_complete = status->complete;
    if (status->complete) saved.line_count = status->total_lines;
    outcome.size_bytes = length;
    outcome.window = std::move(saved);
    outcome.baseline_stamp = mapped_text;
    return outcome;
  }

  auto ends_lf = file_follows_line_break(*doc.file, length, encoding);
  if (!ends_lf) return refused(ends_lf.error());
  std::optional<mode_t> source_mode;
  if (struct stat st{}; ::stat(key.c_str(), &st) == 0) source_mode = st.st_mode & 07777;
  Result<TempFile> temp = std::unexpected(std::string());
  {
    const Descriptor source = open_source(key, mapped);
    temp = write_temp_beside(doc.file->bytes(), start, end, ByteView(splice->region), path, source_mode, source.get());
  }
  if (!temp) return refused(temp.error());
  outcome.size_bytes = start + splice->region.size() + (length - end);

  // The wait for readers must not count this save.
  doc.file.reset();
  WindowFinish finish{path, std::move(*temp),          key,      same,     mapped,        doc.state, start,
                      end,  std::move(splice->region), encoding, *ends_lf, request.holder};
  finish.mapped_version = mapped_version;
  auto registered = finish_window_save(context, std::move(finish));
  doc = OpenDocument{};
  if (!registered) return std::unexpected(registered.error());

  if (*registered) {
    const IndexStatus& status = (*registered)->index;
    saved.index_complete = status.complete;
    if (status.complete) saved.line_count = status.total_lines;
    outcome.baseline_stamp = stamp_text((*registered)->document.file->stamp());
  } else if (auto fresh = stamp_of_path(path)) {
    outcome.baseline_stamp = stamp_text(*fresh);
  }
  outcome.window = std::move(saved);
  return outcome;
}

}  // namespace quorlix::fileio
