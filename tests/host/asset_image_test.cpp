#include "host/asset_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorlix::host {
namespace {

using namespace std::string_view_literals;

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(AssetImage, ContentTypeComesFromAnImageExtensionOnly) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"/docs/pic.png", "image/png"},
      {"/docs/PIC.JPG", "image/jpeg"},
      {"/docs/a.b/photo.jpeg", "image/jpeg"},
      {"C:\\docs\\anim.gif", "image/gif"},
      {"/x/y.webp", "image/webp"},
      {"/x/y.svg", "image/svg+xml"},
      {"/x/y.ico", "image/x-icon"},
      {"/x/y.avif", "image/avif"},
      {"/x/y.bmp", "image/bmp"},
      {"/home/u/.ssh/id_rsa", std::nullopt},
      {"/home/u/notes.md", std::nullopt},
      {"/docs/page.html", std::nullopt},
      {"/docs/image.png.txt", std::nullopt},
      {"/docs/png", std::nullopt},
      {"/docs/.png", std::nullopt},
      {"/docs.png/readme", std::nullopt},
      {"/docs/pic.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_content_type(c.path), c.type) << c.path;
}

TEST(AssetImage, HeadMustMatchTheNamedType) {
  struct Case {
    std::string_view type;
    std::string_view head;
    bool matches;
  };
  const Case cases[] = {
      {"image/png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, true},
      {"image/png", "secret text, not a png"sv, false},
      {"image/png", "\x89PNG"sv, false},  // cut short
      {"image/apng", "\x89PNG\r\n\x1A\n"sv, true},
      {"image/jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"sv, true},
      {"image/jpeg", "\x89PNG\r\n\x1A\n"sv, false},
      {"image/gif", "GIF89a\x01\0"sv, true},
      {"image/gif", "GIF87a"sv, true},
      {"image/gif", "GIF90a"sv, false},
      {"image/webp", "RIFF\x10\0\0\0WEBPVP8 "sv, true},
      {"image/webp", "RIFF\x10\0\0\0WAVEfmt "sv, false},
      {"image/bmp", "BM\x36\0\0\0"sv, true},
      {"image/x-icon", "\0\0\1\0\1\0"sv, true},
      {"image/x-icon", "\0\0\3\0"sv, false},
      {"image/avif", "\0\0\0\x1C" "ftypavif"sv, true},
      {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, true},
      {"image/svg+xml", "\xEF\xBB\xBF\n  <?xml version=\"1.0\"?>"sv, true},
      {"image/svg+xml", "ssh-rsa AAAAB3Nza"sv, false},
      {"image/svg+xml", "   \n"sv, false},
      {"image/svg+xml", ""sv, false},
      {"text/plain", "hello"sv, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(image_head_matches(c.type, bytes(c.head)), c.matches) << c.type << " " << testing::PrintToString(std::string(c.head));
}

}  // namespace
}  // namespace quorlix::host
