/*
 * Loads a whole file into a LoadedDocument. read_whole_document takes a status stamp, reads every
 * byte, then takes a second stamp, and only when the two stamps match does it hand the bytes to
 * load_document_bytes, which judges the encoding, decodes and unifies the line endings. A change
 * between the stamps starts another attempt, up to kStableReadAttempts. The device number comes
 * from the open descriptor's status and the inode from the first stamp; together with the byte
 * count and samples they form the SampledVersion returned.
 */
#include "fileio/whole_document.h"

#include <algorithm>
#include <limits>

#include "core/build_config.h"
#include "core/descriptor.h"
#include "core/utf8.h"
#include "fileio/document.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

namespace {

struct ReadAll {
  Bytes bytes;
  std::uint64_t device = 0;
};

// The size hint is the larger of the stamped size and the size the opened descriptor reports, and
// no byte limit is imposed here; a file that is not regular fails at open_regular_file.
Result<ReadAll> read_all(const std::string& path, std::uint64_t size_hint) {
  // Non-blocking so that a FIFO cannot hold the worker; only regular files are read.
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(open_fault_text(path, opened.error()));
  auto bytes = read_up_to(opened->descriptor.get(), std::numeric_limits<std::uint64_t>::max(),
                          std::max<std::uint64_t>(size_hint, static_cast<std::uint64_t>(opened->status.st_size)));
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  return ReadAll{std::move(*bytes), static_cast<std::uint64_t>(opened->status.st_dev)};
}

}  // namespace

LoadedDocument load_document_bytes(const Bytes& bytes, const FileStamp& stamp) {
  LoadedDocument doc;
  const ByteView all(bytes);
  doc.encoding = detect_encoding(all);
  // The head sample decides UTF-8 against Windows-1252 for open_file; a whole read can judge
  // the whole file.
  if (doc.encoding == TextEncoding::Utf8 || doc.encoding == TextEncoding::Windows1252) doc.encoding = classify_utf8(all, false);
  // b is the BOM length for the judged encoding; only the body after it is decoded, so the text
  // never starts with a BOM.
  const std::size_t b = bom_len(doc.encoding, bytes.size());
  const ByteView body = all.sub(b, bytes.size());
  doc.lossy = !decodes_cleanly(body, doc.encoding);
  std::string decoded = decode_text(body, doc.encoding);
  // The chosen ending looks only at the first kDetectionSample bytes of decoded text, cut back to
  // a UTF-8 boundary so no character is split; mixing is judged over the whole text.
  const std::string_view sample(decoded.data(), utf8_boundary_before(decoded, kDetectionSample));
  doc.line_ending = choose_line_ending(count_line_endings(sample));
  const auto counts = count_line_endings(decoded);
  // Mixed means at least two kinds occur: 10 LF and 1 lone CR give 1 + 0 + 1 = 2.
  doc.mixed_line_endings = (counts.lf > 0) + (counts.crlf > 0) + (counts.cr > 0) >= 2;
  if (doc.mixed_line_endings) doc.other_line_endings = other_line_endings(decoded, doc.line_ending);
  doc.text = normalize_line_endings(std::move(decoded));
  doc.size = bytes.size();
  doc.stamp = stamp;
  return doc;
}

Result<LoadedDocument> read_whole_document(const std::string& path) { return detail::read_whole_document(path, {}); }

Result<LoadedDocument> detail::read_whole_document(const std::string& path, const std::function<void()>& after_read) {
  // The loop has no condition of its own: each pass returns a document or an error, or continues;
  // on pass kStableReadAttempts the keeps-changing refusal ends it.
  for (int attempt = 1;; ++attempt) {
    auto first = stamp_of_path(path);
    if (!first) return std::unexpected(os_error_text(first.error()));
    if (first->size > kWholeLoadLimit)
      return std::unexpected("file too large to load whole: " + std::to_string(first->size) + " bytes exceeds the " +
                             std::to_string(kWholeLoadLimit) + "-byte full-load limit");
    auto read = read_all(path, first->size);
    if (!read) return std::unexpected(read.error());
    if (after_read) after_read();
    auto second = stamp_of_path(path);
    // A failed second status call counts as a change, just like a differing stamp, and leads to
    // another attempt.
    if (second && *second == *first) {
      auto doc = load_document_bytes(read->bytes, *first);
      doc.sampled = SampledVersion{read->device, first->inode, read->bytes.size(), sample_bytes(read->bytes)};
      return doc;
    }
    if (attempt == kStableReadAttempts)
      return std::unexpected(quoted_input(path) + " keeps changing on disk while it is being read; try again in a moment.");
  }
}

}  // namespace quorlix::fileio
