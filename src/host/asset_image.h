// What the asset scheme may serve: local image files only. The page shows the images that a
// Markdown document refers to through that scheme, and the scope reaches every path on the
// machine, so nothing else on disk (documents, keys, devices) can be read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/descriptor.h"
#include "core/result.h"

namespace quorlix::host {

// Bytes of a file's head that `image_head_matches` needs at most.
inline constexpr std::size_t kImageHeadBytes = 64;

// The content type of an image file, from its name's extension (any letter case); nothing for
// a name that is not an image's.
[[nodiscard]] std::optional<std::string_view> image_content_type(std::string_view path);

// Whether a file's first bytes (up to kImageHeadBytes, fewer for a shorter file) are those of
// the image type `content_type`: a file named as an image must be one to be served.
[[nodiscard]] bool image_head_matches(std::string_view content_type, std::span<const unsigned char> head);

// An image file the asset scheme may serve, opened into the caller's descriptor.
struct ImageFile {
  std::string_view content_type;
  std::uint64_t size = 0;
};

// Opens the file at `path` (the URL's decoded path) for the asset scheme. Refused: a path holding
// a NUL (the system reads a path only up to it, so "notes.conf\0.svg" would open notes.conf),
// a name that is not an image's, anything but a regular file, and a file whose first bytes are
// not of its named type. The type is that of the opened file, never of an earlier look at the
// path: a FIFO or device swapped in meanwhile is refused, and the open never waits for one (it
// does not block). Links are followed, since the scope is every path on the machine and what
// they lead to is checked like any file. On success `into` (empty before) holds the
// file, to be read from its start. Any thread.
[[nodiscard]] Result<ImageFile> open_image_file(std::string_view path, Descriptor& into);

}  // namespace quorlix::host
