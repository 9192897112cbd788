// Writing a document's complete text, in the encoding and line ending the page chose, over its
// file. Three refusals protect the user's work, each with a code the page recognises and offers
// a retry for: LOSSY_DECODE (the text holds U+FFFD standing for bytes the file had),
// CHANGED_ON_DISK (the file is no longer the version the page read; GROWN_ON_DISK when it only
// grew, which is a log another program still writes to), ENCODING_CHANGE (the encoding cannot
// hold a character). Every refusal and failure leaves the file, its folder and
// the registry as they were.
#pragma once

#include <string>

#include "core/result.h"
#include "fileio/save.h"

namespace quorlix::fileio {

// Whether the file at `path` is still the version `stamp` names: a missing file matches any
// stamp ("absent" included); any other status failure does not.
[[nodiscard]] bool stamp_matches(const std::string& path, const std::string& stamp);

[[nodiscard]] std::string lossy_decode_text(const std::string& path);
[[nodiscard]] std::string changed_on_disk_text(const std::string& path);
// Replacing a file another program is still writing to would leave that program writing into the
// old file, deleted: none of its later lines would reach the path.
// `appended`: the bytes the file holds past the version the tab read, which a save would drop.
[[nodiscard]] std::string grown_on_disk_text(const std::string& path, std::uint64_t appended);
[[nodiscard]] std::string encoding_change_text(const EncodeError& error);

// The request's window is ignored; an absent format is UTF-8 with LF.
[[nodiscard]] Result<SaveOutcome> save_whole_file(SaveContext& context, const SaveRequest& request);

}  // namespace quorlix::fileio
