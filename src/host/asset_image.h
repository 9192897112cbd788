// What the asset scheme may serve: local image files only. The page shows the images that a
// Markdown document refers to through that scheme, and the scope reaches every path on the
// machine, so nothing else on disk (documents, keys, devices) can be read through it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quorlix::host {

// Bytes of a file's head that `image_head_matches` needs at most.
inline constexpr std::size_t kImageHeadBytes = 64;

// The content type of an image file, from its name's extension (any letter case); nothing for
// a name that is not an image's.
[[nodiscard]] std::optional<std::string_view> image_content_type(std::string_view path);

// Whether a file's first bytes (up to kImageHeadBytes, fewer for a shorter file) are those of
// the image type `content_type`: a file named as an image must be one to be served.
[[nodiscard]] bool image_head_matches(std::string_view content_type, std::span<const unsigned char> head);

}  // namespace quorlix::host
