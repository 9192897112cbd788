/*
 * Tests the host's image asset helpers: image_content_type maps a path's extension to an image
 * type, image_head_matches checks a file's first bytes against the named type, and open_image_file
 * opens a path into a Descriptor and reports its type and size. Each case table runs in a loop and
 * prints its input on failure. The OpenImageFile fixture makes a fresh temporary directory for
 * each test, writes files, links and pipes into it, and removes it afterwards.
 */
#include "host/asset_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorlix::host {
namespace {

using namespace std::string_view_literals;

// Views the characters as unsigned bytes without copying, to fit the span that image_head_matches
// takes.
std::span<const unsigned char> bytes(std::string_view s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

// Case matters not (PIC.JPG), only the last extension counts (image.png.txt), backslash paths
// work, and a bare "png", a dotfile ".png", a trailing dot or an extension on a directory part
// give no type.
TEST(AssetImage, ContentTypeComesFromAnImageExtensionOnly) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"/docs/pic.png", "image/png"},        {"/docs/PIC.JPG", "image/jpeg"},    {"/docs/a.b/photo.jpeg", "image/jpeg"},
      {"C:\\docs\\anim.gif", "image/gif"},   {"/x/y.webp", "image/webp"},        {"/x/y.svg", "image/svg+xml"},
      {"/x/y.ico", "image/x-icon"},          {"/x/y.avif", "image/avif"},        {"/x/y.bmp", "image/bmp"},
      {"/home/u/.ssh/id_rsa", std::nullopt}, {"/home/u/notes.md", std::nullopt}, {"/docs/page.html", std::nullopt},
      {"/docs/image.png.txt", std::nullopt}, {"/docs/png", std::nullopt},        {"/docs/.png", std::nullopt},
      {"/docs.png/readme", std::nullopt},    {"/docs/pic.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_content_type(c.path), c.type) << c.path;
}

// A head cut short of the full signature fails; SVG may follow a byte-order mark and whitespace,
// but whitespace alone or nothing is refused; a non-image type never matches.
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
      {"image/avif",
       "\0\0\0\x1C"
       "ftypavif"sv,
       true},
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

class OpenImageFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, and
    // afterwards it holds the directory made.
    char pattern[] = "/tmp/quorlix-asset-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view bytes) {
    const auto path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

constexpr auto kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR and the rest of the image"sv;
constexpr auto kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"sv;

TEST_F(OpenImageFile, ServesRegularImageFilesAndLinksToThem) {
  const auto png = write("pic.png", kPng);
  const auto linked = dir_ + "/linked.png";
  ASSERT_EQ(::symlink(png.c_str(), linked.c_str()), 0);
  // The symlink must be served exactly like the file it points to.
  for (const auto& path : {png, linked}) {
    Descriptor file;
    auto image = open_image_file(path, file);
    ASSERT_TRUE(image) << path << ": " << image.error();
    EXPECT_EQ(image->content_type, "image/png");
    EXPECT_EQ(image->size, kPng.size());
    // Read from the start, as the scheme hands it on.
    std::string got(kPng.size() + 1, '\0');
    // One byte more than the image is asked for, so extra bytes or a descriptor not at offset zero
    // would show as a mismatch.
    got.resize(static_cast<std::size_t>(::read(file.get(), got.data(), got.size())));
    EXPECT_EQ(got, kPng);
  }
}

TEST_F(OpenImageFile, RefusesWhatIsNotARegularImageFile) {
  const auto conf = write("notes.conf", kSvg);  // markup, though not named as an image
  const auto fifo = dir_ + "/pipe.png";
  // A named pipe given an image name; opening it for reading would normally block until a writer
  // appears.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto fifo_link = dir_ + "/to-pipe.svg";
  ASSERT_EQ(::symlink(fifo.c_str(), fifo_link.c_str()), 0);
  // A directory named like an image must be refused too.
  std::filesystem::create_directory(dir_ + "/folder.png");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      // The system would read the path only up to the NUL and open notes.conf.
      {conf + std::string("\0.svg", 5), "not an image file"},
      {conf, "not an image file"},
      // Opened without waiting for a writer, and refused by what was opened.
      {fifo, "not an image file"},
      {fifo_link, "not an image file"},
      {dir_ + "/folder.png", "not an image file"},
      {write("disguised.png", "secret text named as an image"), "not an image file"},
      {write("empty.svg", ""), "not an image file"},
      {dir_ + "/missing.png", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    Descriptor file;
    auto image = open_image_file(c.path, file);
    ASSERT_FALSE(image) << testing::PrintToString(c.path);
    EXPECT_EQ(image.error(), c.error) << testing::PrintToString(c.path);
    // Every refusal must leave the descriptor empty, so nothing partly opened is handed on.
    EXPECT_EQ(file.get(), -1) << "nothing is handed on for " << testing::PrintToString(c.path);
  }
}

}  // namespace
}  // namespace quorlix::host
