/*
 * Lets through only local files whose name and first bytes both say image. image_content_type maps
 * the name's extension to a content type via kImageTypes; open_image_file refuses a name without
 * one before opening anything, opens the file as a regular file, reads its head from offset 0, and
 * image_head_matches checks that head against the signature of the named type. The caller's
 * descriptor receives the file only once all checks pass.
 */
#include "host/asset_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

namespace quorlix::host {

namespace {

// Extensions are held in lower case because the name's extension is lowered before the lookup.
struct ImageType {
  std::string_view extension;
  std::string_view content_type;
};

// The image formats WebKit draws in an img element.
constexpr std::array kImageTypes{
    ImageType{"png", "image/png"},  ImageType{"apng", "image/apng"},  ImageType{"jpg", "image/jpeg"},  ImageType{"jpeg", "image/jpeg"},
    ImageType{"jpe", "image/jpeg"}, ImageType{"jfif", "image/jpeg"},  ImageType{"gif", "image/gif"},   ImageType{"webp", "image/webp"},
    ImageType{"bmp", "image/bmp"},  ImageType{"ico", "image/x-icon"}, ImageType{"avif", "image/avif"}, ImageType{"svg", "image/svg+xml"},
};

bool starts_with(std::span<const unsigned char> head, std::string_view magic, std::size_t at = 0) {
  // A head shorter than the signature at its offset never matches: the WEBP test at offset 8 needs
  // at least 12 bytes.
  if (head.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, unsigned char h) { return static_cast<unsigned char>(m) == h; });
}

// SVG is text: after an optional byte-order mark and white space it opens with a tag, an XML
// declaration or a comment.
bool looks_like_markup(std::span<const unsigned char> head) {
  std::size_t i = starts_with(head, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  // An empty or all-white-space head is not markup.
  return i < head.size() && head[i] == '<';
}

}  // namespace

std::optional<std::string_view> image_content_type(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name with no dot, or with its only dot at the start as in ".png", has no type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  // Lowered so that "/pics/Photo.JPG" finds the jpg row and yields image/jpeg.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& type : kImageTypes)
    if (type.extension == extension) return type.content_type;
  return std::nullopt;
}

bool image_head_matches(std::string_view content_type, std::span<const unsigned char> head) {
  using namespace std::string_view_literals;
  if (content_type == "image/png" || content_type == "image/apng") return starts_with(head, "\x89PNG\r\n\x1A\n"sv);
  if (content_type == "image/jpeg") return starts_with(head, "\xFF\xD8\xFF"sv);
  if (content_type == "image/gif") return starts_with(head, "GIF87a"sv) || starts_with(head, "GIF89a"sv);
  if (content_type == "image/webp") return starts_with(head, "RIFF"sv) && starts_with(head, "WEBP"sv, 8);
  if (content_type == "image/bmp") return starts_with(head, "BM"sv);
  if (content_type == "image/x-icon") return starts_with(head, "\0\0\1\0"sv) || starts_with(head, "\0\0\2\0"sv);
  if (content_type == "image/avif") return starts_with(head, "ftyp"sv, 4);
  if (content_type == "image/svg+xml") return looks_like_markup(head);
  return false;
}

Result<ImageFile> open_image_file(std::string_view path, Descriptor& into) {
  const std::string not_an_image = "not an image file";
  if (path.find('\0') != std::string_view::npos) return std::unexpected(not_an_image);
  auto content_type = image_content_type(path);
  if (!content_type) return std::unexpected(not_an_image);
  auto opened = open_regular_file(std::string(path), O_NOCTTY);
  if (!opened) {
    // Only a failed open or status reports the system's error text; a failure at any later step
    // reads as not an image.
    if (opened.error().step == OpenStep::Open || opened.error().step == OpenStep::Status)
      return std::unexpected(os_error_text(opened.error().error));
    return std::unexpected(not_an_image);
  }
  Descriptor& file = opened->descriptor;
  const struct stat& st = opened->status;
  std::array<unsigned char, kImageHeadBytes> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    // pread leaves the file offset untouched, so the returned descriptor still reads from its
    // start; a read interrupted by a signal is retried, and end of file ends the loop early for a
    // short file.
    const auto n = ::pread(file.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (!image_head_matches(*content_type, std::span(head.data(), got))) return std::unexpected(not_an_image);
  // into changes only here, after every check has passed; any refusal leaves it as it was.
  into = std::move(file);
  return ImageFile{*content_type, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace quorlix::host
