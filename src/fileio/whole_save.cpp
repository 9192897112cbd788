/*
 * Saves a document's whole text over its file. save_whole_file checks the refusals, encodes the
 * text and writes it to a temporary file beside the path. Then, under the documents lock, it
 * detaches the path's documents, checks the stamp again and renames the temporary file over the
 * file. Each failing branch inside the lock restores the detached documents, and the index
 * requests collected there start only after the lock is released. After a successful rename, the
 * outcome carries the new stamp and, when it can be confirmed, a SampledVersion of the written
 * bytes.
 */
#include "fileio/whole_save.h"

#include <cerrno>
#include <utility>

#include "fileio/document_registry.h"
#include "fileio/file_stamp.h"
#include "fileio/temp_file.h"

namespace quorlix::fileio {

bool stamp_matches(const std::string& path, const std::string& stamp) {
  auto now = stamp_of_path(path);
  // A status failure matches only when it is ENOENT, so a file deleted since it was read can be
  // saved again; any other error refuses.
  if (!now) return now.error() == ENOENT;
  return stamp_text(*now) == stamp;
}

std::string lossy_decode_text(const std::string& path) {
  return "LOSSY_DECODE: " + quoted_input(path) +
         " contains bytes that aren't valid in its encoding and are shown as \xEF\xBF\xBD. Saving would replace them for good. Nothing "
         "was written.";
}

std::string changed_on_disk_text(const std::string& path) {
  return "CHANGED_ON_DISK: " + quoted_input(path) +
         " was changed on disk (by another program, or saved from another Quorlix window or tab) since it was opened or last saved. "
         "Nothing was written.";
}

std::string grown_on_disk_text(const std::string& path, std::uint64_t appended) {
  return "GROWN_ON_DISK: another program is still writing to " + quoted_input(path) + ": it holds " + std::to_string(appended) +
         " bytes more than when it was opened or last saved. Saving now would replace the file: those bytes would be lost, and the "
         "lines that program goes on writing would be cut off from it. Nothing was written.";
}

namespace {
// The refusal for a file that is no longer the version the page read.
std::string changed_refusal(const std::string& path, const std::optional<SampledVersion>& read) {
  // Without a recorded version, or when bytes_appended reports no growth, the refusal is the plain
  // changed-on-disk one.
  const auto appended = read ? bytes_appended(path, *read) : std::nullopt;
  return appended ? grown_on_disk_text(path, *appended) : changed_on_disk_text(path);
}

// The version a save just wrote: the bytes it wrote are the file, under its new stamp, unless
// something wrote to it between the rename and the status the stamp is of.
std::optional<SampledVersion> written_version(const std::string& path, const FileStamp& stamp, std::uint64_t size,
                                              const AppendSamples& samples) {
  auto id = identity_of_path(path);
  // A different inode means another file now sits at the path, and a stamp size unlike the bytes
  // written means something wrote after the rename; either way, no version is reported.
  if (!id || id->inode != stamp.inode || stamp.size != size) return std::nullopt;
  return SampledVersion{id->device, stamp.inode, stamp.size, samples};
}
}  // namespace

std::string encoding_change_text(const EncodeError& error) {
  return "ENCODING_CHANGE: " + error.text() + ". Saving as UTF-8 instead would keep every character. Nothing was written.";
}

Result<SaveOutcome> save_whole_file(SaveContext& context, const SaveRequest& request) {
  const std::string& path = request.path;
  const SaveOptions& options = request.options;
  const auto& baseline = request.expected_baseline;
  const SaveFormat format = request.format.value_or(SaveFormat{});

  // The refusals come first, in the order the page expects them, before anything is touched.
  if (baseline && baseline->lossy && !options.accept_lossy) return std::unexpected(lossy_decode_text(path));
  // overwrite skips both stamp checks, and a request without a baseline has nothing to compare
  // against.
  const bool check_stamp = baseline && !options.overwrite;
  if (check_stamp && !stamp_matches(path, baseline->stamp)) return std::unexpected(changed_refusal(path, request.expected_version));

  SaveOutcome outcome;
  outcome.encoding = format.encoding;
  outcome.line_ending = format.line_ending;
  auto bytes = encode_document(request.content, format.encoding, format.line_ending);
  if (!bytes) {
    // With allow_encoding_change, the text is encoded again as UTF-8, and the outcome reports
    // UTF-8 instead of the requested encoding.
    if (!options.allow_encoding_change) return std::unexpected(encoding_change_text(bytes.error()));
    outcome.encoding = TextEncoding::Utf8;
    bytes = encode_document(request.content, TextEncoding::Utf8, format.line_ending);
    if (!bytes) return std::unexpected(encoding_change_text(bytes.error()));  // UTF-8 holds every character
  }
  outcome.size_bytes = bytes->size();
  const AppendSamples samples = sample_bytes(ByteView(*bytes));

  // The costly part (writing and flushing) happens before the documents lock is taken.
  auto temp = write_temp_beside({}, 0, 0, ByteView(*bytes), path, std::nullopt);
  if (!temp) return std::unexpected(temp.error());
  // The encoded copy is released once the temporary file holds it, so its memory is not kept
  // through the locked section.
  bytes->clear();
  bytes->shrink_to_fit();
  // This is read while `temp` is still valid, because the branches below move it away.
  const bool in_place = temp->in_place();

  std::vector<IndexRequest> requests;
  Result<void> result;
  std::vector<DetachedDocument> detached;  // dropped after the lock, with the old maps
  {
    auto guard = lock_documents(context.documents);
    if (!guard) return std::unexpected(guard.error());  // `temp` deletes its file
    DocumentMap& map = **guard;
    detached = detach_file_documents(map, path, in_place);
    // The stamp is checked a second time here, since the file may have changed while the temporary
    // file was written and while the lock was awaited.
    if (wait_for_map_release(detached, context.wait) == MapRelease::TimedOut) {
      requests = restore_after_timeout(map, detached);
      result = std::unexpected(std::string(kStillBeingRead));
    } else if (check_stamp && !stamp_matches(path, baseline->stamp)) {
      { auto drop = std::move(*temp); }
      requests = restore_from_disk(map, detached);
      result = std::unexpected(changed_refusal(path, request.expected_version));
    } else if (auto replaced = replace_with_temp(std::move(*temp)); !replaced) {
      requests = restore_from_disk(map, detached);
      result = std::unexpected(replaced.error());
    } else {
      // An empty result leaves baseline_stamp and written unset.
      if (*replaced) {
        outcome.baseline_stamp = stamp_text(**replaced);
        outcome.written = written_version(path, **replaced, outcome.size_bytes, samples);
      }
      if (auto request = register_saved_file(map, path, outcome.encoding, detached)) requests.push_back(std::move(*request));
    }
  }
  // This runs after the guard's scope has ended, so indexing never starts under the documents
  // lock; requests from the restoring branches are started even when the save failed.
  start_index_requests(context.reindex, std::move(requests));
  if (!result) return std::unexpected(result.error());
  return outcome;
}

}  // namespace quorlix::fileio
