// An HTML export written into another folder than its document's: which local addresses move,
// to what, and which stay as written, on a small tree of real files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "export/export.h"

namespace quorlix::exporting {
namespace {

namespace fs = std::filesystem;

class ImageSources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qx-image-sources-XXXXXX").string();
    root_ = fs::path(::mkdtemp(pattern.data())).lexically_normal();
    for (const char* file : {"doc/img/pic.png", "doc/img/my pic.png", "doc/img/a&b.png", "doc/img/100%.png", "doc/img/a:b.png",
                             "doc/img/café.png", "shared/logo.png", "doc/CONTRIBUTING.md", "doc/sub/linked.png", "img/poster.png"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << "png";
    }
    fs::create_directories(root_ / "doc/folder.png");
    document_ = (root_ / "doc/notes.md").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The body relocated for an output in `out` (under the tree).
  std::string moved(const std::string& body, const std::string& out = "out/notes.html") {
    return relocate_local_addresses(body, document_, (root_ / out).string());
  }

  fs::path root_;
  std::string document_;
};

TEST_F(ImageSources, LocalImagesResolveFromTheOutputsFolder) {
  struct Case {
    std::string body, expected;
  };
  const Case cases[] = {
      // As the Markdown renderer writes an image, and as raw HTML does, in every quoting.
      {R"(<p><img src="img/pic.png" alt="a picture" /></p>)", R"(<p><img src="../doc/img/pic.png" alt="a picture" /></p>)"},
      {R"(<img src="img/pic.png">)", R"(<img src="../doc/img/pic.png">)"},
      {R"(<IMG SRC='img/pic.png' width=40>)", R"(<IMG SRC='../doc/img/pic.png' width=40>)"},
      {R"(<img width=40 src=img/pic.png>)", R"(<img width=40 src="../doc/img/pic.png">)"},
      {"<img\n  src = \"img/pic.png\"\n  alt=\"x\">", "<img\n  src = \"../doc/img/pic.png\"\n  alt=\"x\">"},
      // Escapes, spaces, dot segments, a query and a fragment.
      {R"(<img src="img/my%20pic.png">)", R"(<img src="../doc/img/my%20pic.png">)"},
      {R"(<img src="img/my pic.png">)", R"(<img src="../doc/img/my%20pic.png">)"},
      {R"(<img src="img/100%25.png">)", R"(<img src="../doc/img/100%25.png">)"},
      {R"(<img src="img/a&amp;b.png">)", R"(<img src="../doc/img/a&amp;b.png">)"},
      {R"(<img src="img/caf%C3%A9.png">)", R"(<img src="../doc/img/caf%C3%A9.png">)"},
      {R"(<img src="./img/../img/pic.png?v=2#top">)", R"(<img src="../doc/img/pic.png?v=2#top">)"},
      {R"(<img src="img/%2e%2E/img/pic.png">)", R"(<img src="../doc/img/pic.png">)"},
      {R"(<img src="  img/pic.png ">)", R"(<img src="../doc/img/pic.png">)"},
      {R"(<img src="img\pic.png">)", R"(<img src="../doc/img/pic.png">)"},
      {R"(<img src="../shared/logo.png">)", R"(<img src="../shared/logo.png">)"},
      // Every address of a srcset, its descriptors kept; a picture's sources too.
      {R"(<img srcset="img/pic.png 1x,img/my%20pic.png 2x" src="img/pic.png">)",
       R"(<img srcset="../doc/img/pic.png 1x,../doc/img/my%20pic.png 2x" src="../doc/img/pic.png">)"},
      {R"x(<picture><source media="(prefers-color-scheme: dark)" srcset="img/pic.png"><img src="img/pic.png"></picture>)x",
       R"x(<picture><source media="(prefers-color-scheme: dark)" srcset="../doc/img/pic.png"><img src="../doc/img/pic.png"></picture>)x"},
      {R"(<img srcset="https://example.com/a.png 100w, img/pic.png 200w">)",
       R"(<img srcset="https://example.com/a.png 100w, ../doc/img/pic.png 200w">)"},
      // Links: the "full size" wrapper around a picture, a Markdown link to a file beside the
      // document (its fragment kept), and to folders, as written with or without their slash.
      {R"(<a href="sub/linked.png"><img src="img/pic.png"></a>)", R"(<a href="../doc/sub/linked.png"><img src="../doc/img/pic.png"></a>)"},
      {R"(<p>See <a href="CONTRIBUTING.md#rules">the rules</a>.</p>)",
       R"(<p>See <a href="../doc/CONTRIBUTING.md#rules">the rules</a>.</p>)"},
      {R"(<a href="img/">pictures</a><a href="img">pictures</a>)",
       R"(<a href="../doc/img/">pictures</a><a href="../doc/img">pictures</a>)"},
      {R"(<a href="./">here</a><a href="..">up</a>)", R"(<a href="../doc/">here</a><a href="../">up</a>)"},
      {R"(<map><area href="sub/linked.png"></map>)", R"(<map><area href="../doc/sub/linked.png"></map>)"},
      // Posters, media and SVG images.
      {R"(<video poster="../img/poster.png" src="img/pic.png"></video>)",
       R"(<video poster="../img/poster.png" src="../doc/img/pic.png"></video>)"},
      {R"(<video><source src="img/pic.png"><track src="img/pic.png"></video><audio src="img/pic.png"></audio>)",
       R"(<video><source src="../doc/img/pic.png"><track src="../doc/img/pic.png"></video><audio src="../doc/img/pic.png"></audio>)"},
      {R"(<svg><image href="img/pic.png"/><image xlink:href="img/pic.png"/><use href="img/pic.png#i"/></svg>)",
       R"(<svg><image href="../doc/img/pic.png"/><image xlink:href="../doc/img/pic.png"/><use href="../doc/img/pic.png#i"/></svg>)"},
      {R"(<input type="image" src="img/pic.png"><object data="img/pic.png"></object><embed src="img/pic.png">)",
       R"(<input type="image" src="../doc/img/pic.png"><object data="../doc/img/pic.png"></object><embed src="../doc/img/pic.png">)"},
      {R"(<iframe src="CONTRIBUTING.md"></iframe><link rel="stylesheet" href="img/pic.png">)",
       R"(<iframe src="../doc/CONTRIBUTING.md"></iframe><link rel="stylesheet" href="../doc/img/pic.png">)"},
      // Style sheets' pictures, in attributes and style elements, quoted or not; never in a
      // string, a comment or another function.
      {R"x(<div style="background: url(img/pic.png) no-repeat; border-image: URL( 'img/my pic.png' )">x</div>)x",
       R"x(<div style="background: url(&quot;../doc/img/pic.png&quot;) no-repeat; border-image: URL( &quot;../doc/img/my%20pic.png&quot; )">x</div>)x"},
      {R"x(<style>.a { background: url("img/pic.png") } .b { content: "url(img/pic.png)" } /* url(img/pic.png) */ .c { background: myurl(img/pic.png) }</style>)x",
       R"x(<style>.a { background: url("../doc/img/pic.png") } .b { content: "url(img/pic.png)" } /* url(img/pic.png) */ .c { background: myurl(img/pic.png) }</style>)x"},
  };
  for (const auto& c : cases) EXPECT_EQ(moved(c.body), c.expected) << c.body;
}

TEST_F(ImageSources, EverythingElseStaysAsWritten) {
  const std::string unchanged[] = {
      // Remote, data, file URLs and absolute paths lead to the same place from anywhere.
      R"(<img src="https://example.com/pic.png">)",
      R"(<img src="HTTP://example.com/pic.png">)",
      R"(<img src="data:image/png;base64,iVBORw0KGgo=">)",
      R"(<img src="//cdn.example.com/pic.png">)",
      "<img src=\"file://" + (root_ / "doc/img/pic.png").string() + "\">",
      "<img src=\"" + (root_ / "doc/img/pic.png").string() + "\">",
      // Nothing there, or a folder.
      R"(<img src="img/missing.png">)",
      R"(<img src="img/">)",
      R"(<img src="folder.png">)",
      R"(<img src="#top">)",
      R"(<img src="">)",
      R"(<img src>)",
      R"(<img src="img/pic.png&copy;">)",
      // A link to nothing there, to a place in the page, to mail; a folder where a file is meant.
      R"(<a href="missing.md">gone</a>)",
      R"(<a href="#usage">Usage</a>)",
      R"(<a href="mailto:team@example.com">mail</a>)",
      R"(<video poster="img/"></video>)",
      R"(<a href="CONTRIBUTING.md/">not a folder</a>)",
      // Not an address: other attributes and elements, a second src, text and comments.
      R"(<img src="img/missing.png" src="img/pic.png">)",
      R"(<p title="img/pic.png">x</p>)",
      R"(<blockquote cite="img/pic.png">x</blockquote>)",
      R"(<img data-src="img/pic.png">)",
      R"(<p>&lt;img src="img/pic.png"&gt;</p>)",
      R"(<pre><code>&lt;img src=&quot;img/pic.png&quot;&gt;</code></pre>)",
      R"(<!-- <img src="img/pic.png"> -->)",
      R"(<script>let s = '<img src="img/pic.png">';</script>)",
      R"(<textarea><img src="img/pic.png"></textarea>)",
      R"(<img src="img/pic.png")",
      // The document's own base address decides, in the export as anywhere.
      R"(<base href="https://example.com/"><img src="img/pic.png">)",
  };
  for (const auto& body : unchanged) EXPECT_EQ(moved(body), body) << body;
  // After the text that holds none, the next tag is read again.
  EXPECT_EQ(moved(R"(<script>"<img src='x'>"</script><img src="img/pic.png">)"),
            R"(<script>"<img src='x'>"</script><img src="../doc/img/pic.png">)");
  EXPECT_EQ(moved(R"(<!-- a --><img src="img/pic.png">)"), R"(<!-- a --><img src="../doc/img/pic.png">)");
}

TEST_F(ImageSources, WhereTheOutputLies) {
  const std::string body = R"(<img src="img/pic.png"><img src="img/a:b.png">)";
  // Beside the document: nothing to do.
  EXPECT_EQ(moved(body, "doc/notes.html"), body);
  // Below it, and above it.
  EXPECT_EQ(moved(body, "doc/img/html/notes.html"), R"(<img src="../pic.png"><img src="../a:b.png">)");
  EXPECT_EQ(moved(body, "notes.html"), R"(<img src="doc/img/pic.png"><img src="doc/img/a:b.png">)");
  // In the image's own folder a colon would begin a scheme.
  EXPECT_EQ(moved(body, "doc/img/notes.html"), R"(<img src="pic.png"><img src="./a:b.png">)");
  // A link to the output's own folder, or to one above it.
  EXPECT_EQ(moved(R"(<a href="img/">here</a><a href="./">up</a>)", "doc/img/notes.html"), R"(<a href="./">here</a><a href="../">up</a>)");
  // Sharing nothing but the root: the file's URL.
  auto elsewhere = relocate_local_addresses(body, document_, "/qx-no-such-top-folder/notes.html");
  EXPECT_EQ(elsewhere, "<img src=\"file://" + (root_ / "doc/img/pic.png").string() + "\"><img src=\"file://" +
                           (root_ / "doc/img/a:b.png").string() + "\">");
}

// A PNG's first bytes as its header gives a width and a height; the rest of the file is not read.
std::string png_head(std::uint32_t width, std::uint32_t height) {
  std::string head = "\x89PNG\r\n\x1a\n";
  head += std::string("\0\0\0\x0dIHDR", 8);
  for (auto v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((v >> shift) & 0xFF);
  head += std::string("\x08\x02\0\0\0", 5);
  return head;
}

TEST_F(ImageSources, WhatARenderingCannotLoadInTimePrintsAsMissing) {
  ASSERT_EQ(::mkfifo((root_ / "doc/img/fifo.png").c_str(), 0600), 0);
  std::ofstream(root_ / "doc/img/huge.png") << png_head(20000, 20000);
  // A photograph of 20,000 x 20,000 pixels whose size comes after 8 KB of metadata.
  {
    std::string jpeg("\xFF\xD8\xFF\xE1\x20\x00", 6);
    jpeg += std::string(0x2000 - 2, 'x');
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x4E\x20\x4E\x20\x03", 10);
    std::ofstream(root_ / "doc/img/photo.jpg", std::ios::binary) << jpeg;
  }
  // 49 million pixels: fewer than twice the largest image an export makes.
  std::ofstream(root_ / "doc/img/photo.png") << png_head(7000, 7000);
  auto missing = [&](const std::string& body, const std::optional<std::string>& document) {
    return unloadable_sources_as_missing(body, document);
  };
  struct Case {
    std::string body, expected;
  };
  const Case cases[] = {
      // A named pipe, a picture of 400 million pixels, a device, a folder: in Markdown's markup
      // and raw HTML, by relative and absolute path and by file URL.
      {R"(<p><img src="img/fifo.png" alt="fifo" /></p>)", R"(<p><img src="data:," alt="fifo" /></p>)"},
      {R"(<img src="./img/huge.png" alt="huge">)", R"(<img src="data:," alt="huge">)"},
      {R"(<img src=/dev/zero>)", R"(<img src="data:,">)"},
      {R"(<img src="file:///dev/zero"><img src="FILE://localhost/dev/zero?x">)", R"(<img src="data:,"><img src="data:,">)"},
      {R"(<img src="img/">)", R"(<img src="data:,">)"},
      {R"(<img src="img/photo.jpg">)", R"(<img src="data:,">)"},
      // Every candidate of a srcset on its own; posters, SVG images, frames, objects, stylesheets.
      {R"(<img srcset="img/photo.png 1x, img/fifo.png 2x">)", R"(<img srcset="img/photo.png 1x, data:, 2x">)"},
      {R"(<video poster="img/fifo.png"></video><svg><image href="img/huge.png"/></svg>)",
       R"(<video poster="data:,"></video><svg><image href="data:,"/></svg>)"},
      {R"x(<div style="background-image: url(img/fifo.png)">x</div><style>p { background: url('img/huge.png') }</style>)x",
       R"x(<div style="background-image: url(&quot;data:,&quot;)">x</div><style>p { background: url("data:,") }</style>)x"},
      {R"(<iframe src="img/fifo.png"></iframe><object data="/dev/zero"></object><link rel="stylesheet" href="img/fifo.png">)",
       R"(<iframe src="data:,"></iframe><object data="data:,"></object><link rel="stylesheet" href="data:,">)"},
      // The document's own base address does not change what the rendering loads.
      {R"(<base href="https://example.com/"><img src="img/fifo.png">)", R"(<base href="https://example.com/"><img src="data:,">)"},
  };
  for (const auto& c : cases) EXPECT_EQ(missing(c.body, document_), c.expected) << c.body;
  const std::string unchanged[] = {
      R"(<img src="img/photo.png">)",
      R"(<img src="img/missing.png">)",
      R"(<img src="https://example.com/huge.png">)",
      R"(<img src="file://elsewhere/dev/zero">)",
      R"(<img src="//elsewhere/dev/zero">)",
      R"(<img src="data:image/png;base64,iVBORw0KGgo=">)",
      // A link is followed by the reader, never loaded by the rendering.
      R"(<a href="img/fifo.png">the pipe</a>)",
      R"(<pre><code>&lt;img src="img/fifo.png"&gt;</code></pre>)",
  };
  for (const auto& body : unchanged) EXPECT_EQ(missing(body, document_), body) << body;
  // An untitled document's relative addresses lead nowhere; absolute ones still do.
  EXPECT_EQ(missing(R"(<img src="img/fifo.png"><img src="/dev/zero">)", std::nullopt), R"(<img src="img/fifo.png"><img src="data:,">)");
}

TEST_F(ImageSources, AFileThatIsNoPictureOrLargerThanAPageNeedsPrintsAsMissing) {
  auto sized = [&](const std::string& name, const std::string& head, std::uintmax_t bytes) {
    { std::ofstream(root_ / name, std::ios::binary) << head; }
    // Sparse: the size without the disk.
    if (bytes > head.size()) fs::resize_file(root_ / name, bytes);
  };
  constexpr std::uintmax_t kMiB = 1024 * 1024;
  sized("doc/img/sparse.png", "", 1024 * kMiB);
  sized("doc/img/big.png", "", 256 * kMiB);
  sized("doc/img/big.css", "p { color: red }", 256 * kMiB);
  // A picture of 100 x 100 pixels in more bytes than the largest image an export makes has
  // pixels (four bytes each), and one in exactly that many.
  sized("doc/img/padded.png", png_head(100, 100), 100 * kMiB + 1);
  sized("doc/img/full.png", png_head(100, 100), 100 * kMiB);
  sized("doc/img/empty.png", "", 0);
  sized("doc/img/notes.png", "three words here", 0);
  sized("doc/img/film.mp4", std::string("\0\0\0\x18", 4) + "ftypmp42", 1024 * kMiB);
  const std::string unloadable[] = {
      // A gigabyte of nothing (a sparse file), and a quarter of one, as pictures.
      R"(<p><img src="img/sparse.png" alt="sparse" /></p>)",
      R"(<img src="img/big.png" alt="big">)",
      R"(<img srcset="img/sparse.png 2x">)",
      R"(<video poster="img/big.png"></video>)",
      R"(<svg><image href="img/notes.png"/></svg>)",
      R"(<img src="img/padded.png">)",
      // No picture at all where one is wanted: it fails to decode anyway.
      R"(<img src="img/empty.png">)",
      R"(<img src="img/notes.png">)",
      R"(<img src="img/pic.png">)",
      // Read whole by the view, whatever they are.
      R"(<link rel="stylesheet" href="img/big.css">)",
      R"(<iframe src="img/sparse.png"></iframe>)",
      R"(<object data="img/padded.png"></object>)",
      R"x(<div style="background: url(img/big.png)">x</div>)x",
  };
  for (const auto& body : unloadable) {
    auto missing = unloadable_sources_as_missing(body, document_);
    EXPECT_NE(missing, body) << body;
    EXPECT_NE(missing.find("data:,"), std::string::npos) << body;
  }
  // Pictures of every kind the view decodes, whatever their names, and what is no picture where
  // none is wanted.
  std::ofstream(root_ / "doc/img/logo.svg") << "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  std::ofstream(root_ / "doc/img/spaced.svg") << "\xEF\xBB\xBF\n  \n<!-- drawn by hand -->\n<svg/>";
  std::ofstream(root_ / "doc/img/icon.png", std::ios::binary) << std::string("\0\0\1\0\1\0\x10\x10", 8);
  std::ofstream(root_ / "doc/img/photo.avif", std::ios::binary) << std::string("\0\0\0\x1c", 4) + "ftypavif";
  std::ofstream(root_ / "doc/img/small.gif", std::ios::binary) << std::string("GIF89a\x10\0\x10\0", 10);
  const std::string unchanged[] = {
      R"(<img src="img/logo.svg"><img src="img/spaced.svg">)",
      R"(<img src="img/icon.png"><img src="img/photo.avif"><img src="img/small.gif">)",
      R"(<img src="img/full.png">)",
      R"(<link rel="stylesheet" href="img/notes.png"><iframe src="img/empty.png"></iframe>)",
      // A style sheet's, a font's.
      R"x(<style>@import url(img/notes.png); @font-face { font-family: F; src: url("img/empty.png") } p { background: url(img/logo.svg) }</style>)x",
      // A film is played as far as it is needed.
      R"(<video src="img/film.mp4"></video><video><source src="img/sparse.png"></video>)",
  };
  for (const auto& body : unchanged) EXPECT_EQ(unloadable_sources_as_missing(body, document_), body) << body;
  // Every other url() of a style sheet is a picture's: a background, a list's marker, a cursor.
  EXPECT_EQ(unloadable_sources_as_missing(R"x(<div style="background: url(img/notes.png)">x</div>)x", document_),
            R"x(<div style="background: url(&quot;data:,&quot;)">x</div>)x");
  EXPECT_EQ(unloadable_sources_as_missing(
                R"x(<style>@media print { @font-face { src: url(img/notes.png) } li { list-style: url(img/notes.png) } }
@import url(img/notes.png) print; p { cursor: url(img/empty.png), auto }</style>)x",
                document_),
            R"x(<style>@media print { @font-face { src: url(img/notes.png) } li { list-style: url("data:,") } }
@import url(img/notes.png) print; p { cursor: url("data:,"), auto }</style>)x");
}

TEST(ImageSize, TheHeadOfEachKindGivesItsSize) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  using namespace std::string_literals;
  struct Case {
    std::string name, head;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
  };
  const std::string jpeg =
      "\xFF\xD8\xFF\xE1\x00\x06"
      "Exif\xFF\xDB\x00\x04\x00\x00\xFF\xC2\x00\x11\x08\x0F\xA0\x4E\x20\x03"s;
  const Case cases[] = {
      {"png", png_head(20000, 1234), std::pair{20000, 1234}},
      {"gif", "GIF89a\x10\x27\x20\x4E"s, std::pair{10000, 20000}},
      // A JPEG's frame header after its metadata and tables (here a progressive one).
      {"jpeg", jpeg, std::pair{20000, 4000}},
      {"jpeg cut before its frame", jpeg.substr(0, 16), std::nullopt},
      {"webp lossy", "RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a\x80\x3e\x10\x27"s, std::pair{16000, 10000}},
      // 14 bits each, less one: 16384 x 2.
      {"webp lossless", "RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\xff\x7f\x00\x00"s, std::pair{16384, 2}},
      {"webp extended", "RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\x1f\x4e\x00\x1f\x4e\x00"s, std::pair{20000, 20000}},
      // Rows stored top down: a negative height.
      {"bmp", "BM\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x20\x4e\0\0\x30\xb1\xff\xff"s, std::pair{20000, 20176}},
      {"png cut short", png_head(20000, 20000).substr(0, 20), std::nullopt},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"99999\"/>", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto head = bytes(c.head);
    auto size = image_size_from_head(head);
    if (!c.size) {
      EXPECT_FALSE(size) << c.name;
      continue;
    }
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(std::pair(size->width, size->height), *c.size) << c.name;
  }
}

TEST(ImageSize, TheHeadsOfThePicturesTheViewDecodes) {
  using namespace std::string_literals;
  const std::pair<std::string, bool> cases[] = {
      {png_head(1, 1), true},
      {"GIF87a\1\0\1\0"s, true},
      {"GIF89a"s, true},
      {"\xFF\xD8\xFF\xE0"s, true},
      {"RIFF\0\0\0\0WEBPVP8 "s, true},
      {"BM\0\0"s, true},
      {"\0\0\1\0\1\0"s, true},  // an icon
      {"\0\0\2\0\1\0"s, true},  // a cursor
      {"\0\0\0\x1c"s + "ftypavif", true},
      {"\x1F\x8B\x08\0"s, true},  // compressed SVG
      {"<svg/>"s, true},
      {"<?xml version=\"1.0\"?>"s, true},
      {"\xEF\xBB\xBF\r\n\t <svg"s, true},
      {std::string(32, ' '), true},
      {""s, false},
      {std::string(32, '\0'), false},
      {"three words here"s, false},
      {"RIFF\0\0\0\0WAVEfmt "s, false},
      {"%PDF-1.7"s, false},
      {"PK\3\4"s, false},
      {"\x89PNX"s, false},
      {"GIF90a"s, false},
  };
  for (const auto& [head, picture] : cases) {
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    EXPECT_EQ(head_names_picture(bytes), picture) << head;
  }
}

}  // namespace
}  // namespace quorlix::exporting
