// A picture's size from the first bytes of its file, as each format's header gives it, so that a
// picture too large to show is known without decoding it; and whether those bytes begin any
// picture the view decodes at all.
#include <cstdint>
#include <optional>
#include <span>

#include "export/export.h"

namespace quorlix::exporting {

namespace {

std::uint64_t big_endian(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < bytes; ++k) v = (v << 8) | b[at + k];
  return v;
}

std::uint64_t little_endian(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t k = bytes; k-- > 0;) v = (v << 8) | b[at + k];
  return v;
}

bool starts(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0) {
  if (b.size() < at + magic.size()) return false;
  for (std::size_t k = 0; k < magic.size(); ++k)
    if (b[at + k] != static_cast<std::uint8_t>(magic[k])) return false;
  return true;
}

// A JPEG's frame header (any SOF marker) follows its metadata segments, each with its length.
std::optional<ImageSize> jpeg_size(std::span<const std::uint8_t> b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill bytes
      ++at;
      continue;
    }
    // Markers without a length: the restart markers, start of image, and TEM.
    if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
      at += 2;
      continue;
    }
    auto length = big_endian(b, at + 2, 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      return ImageSize{big_endian(b, at + 7, 2), big_endian(b, at + 5, 2)};
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;  // no frame before the data
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageSize> webp_size(std::span<const std::uint8_t> b) {
  if (starts(b, "VP8 ", 12) && b.size() >= 30) return ImageSize{little_endian(b, 26, 2) & 0x3FFF, little_endian(b, 28, 2) & 0x3FFF};
  if (starts(b, "VP8L", 12) && b.size() >= 25) {
    auto bits = little_endian(b, 21, 4);
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (starts(b, "VP8X", 12) && b.size() >= 30) return ImageSize{little_endian(b, 24, 3) + 1, little_endian(b, 27, 3) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> image_size_from_head(std::span<const std::uint8_t> head) {
  if (starts(head, "\x89PNG\r\n\x1a\n") && head.size() >= 24 && starts(head, "IHDR", 12))
    return ImageSize{big_endian(head, 16, 4), big_endian(head, 20, 4)};
  if ((starts(head, "GIF87a") || starts(head, "GIF89a")) && head.size() >= 10)
    return ImageSize{little_endian(head, 6, 2), little_endian(head, 8, 2)};
  if (starts(head, "\xFF\xD8\xFF")) return jpeg_size(head);
  if (starts(head, "RIFF") && starts(head, "WEBP", 8)) return webp_size(head);
  if (starts(head, "BM") && head.size() >= 26) {
    // The height is negative for rows stored top down.
    auto height = static_cast<std::int32_t>(little_endian(head, 22, 4));
    return ImageSize{little_endian(head, 18, 4), static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
  }
  return std::nullopt;
}

bool head_names_picture(std::span<const std::uint8_t> head) {
  if (starts(head, "\x89PNG\r\n\x1a\n") || starts(head, "GIF87a") || starts(head, "GIF89a") || starts(head, "\xFF\xD8\xFF") ||
      (starts(head, "RIFF") && starts(head, "WEBP", 8)) || starts(head, "BM"))
    return true;
  // Icons and cursors; AVIF and the other pictures of the ISO media file (an "ftyp" box first);
  // compressed SVG.
  if (starts(head, std::string_view("\0\0\1\0", 4)) || starts(head, std::string_view("\0\0\2\0", 4)) || starts(head, "ftyp", 4) ||
      starts(head, "\x1F\x8B"))
    return true;
  // SVG is markup: its first character, after a byte order mark and white space, opens a tag
  // (a declaration, a comment or the svg element). A head of white space alone may still be one.
  std::size_t at = starts(head, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r' || head[at] == '\f')) ++at;
  return at < head.size() ? head[at] == '<' : at > 0;
}

}  // namespace quorlix::exporting
