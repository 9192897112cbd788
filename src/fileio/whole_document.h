// Loading a file of at most kWholeLoadLimit bytes (core/build_config.h) whole, as one text with
// LF breaks, with the encoding judged over the whole file and the baseline of the version read.
// Takes no lock and shares nothing: any thread, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

// A stable read is attempted this many times, one right after the other.
inline constexpr int kStableReadAttempts = 3;

struct LoadedDocument {
  std::string text;  // after the BOM, every CR LF and lone CR made LF
  TextEncoding encoding = TextEncoding::Utf8;
  LineEnding line_ending = LineEnding::LF;  // of the first 65,536 bytes of the decoded text
  std::uint64_t size = 0;                   // bytes read
  bool lossy = false;
  bool mixed_line_endings = false;  // two or three kinds occur in the whole text
  // When mixed, the lines whose break is not `line_ending` (see other_line_endings), so that the
  // page can search the text as the file holds it.
  std::string other_line_endings;
  FileStamp stamp;         // the version read
  SampledVersion sampled;  // the same, for telling an append to it from a rewrite
};

// Reads between two status calls and again when the file changed in between. Fails with the
// system's error text, "file too large to load whole: {} bytes exceeds the {kWholeLoadLimit}-byte
// full-load limit", not_regular_text, or "{} keeps changing on disk while it is being read;
// try again in a moment." after three changed attempts.
[[nodiscard]] Result<LoadedDocument> read_whole_document(const std::string& path);
// The document as read from the bytes of one version.
[[nodiscard]] LoadedDocument load_document_bytes(const Bytes& bytes, const FileStamp& stamp);

namespace detail {
// A seam for tests: the same read, calling `after_read` between each read and the status call
// after it, where another program's change would fall.
[[nodiscard]] Result<LoadedDocument> read_whole_document(const std::string& path, const std::function<void()>& after_read);
}  // namespace detail

}  // namespace quorlix::fileio
