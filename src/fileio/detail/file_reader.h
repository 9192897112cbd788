// The head of a mapped file read through a FileReader (scan.h) where it can be. Private to the
// engine.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio::detail {

// The first n bytes of the file (fewer when it is shorter), read through a reader when the
// path still names the mapped file, else copied from the map. Fails with truncated_text when
// the file was shortened meanwhile.
[[nodiscard]] Result<Bytes> read_prefix(const MappedFile& file, std::uint64_t n);

}  // namespace quorlix::fileio::detail
