/*
 * Serves the page's embedded files. lookup hashes a key to one table slot, compares the stored key
 * and brotli-decompresses that slot's data. serve maps a request URL to candidate keys and returns
 * the first one lookup finds, with a content type chosen by its extension.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

#include "host/url.h"
#include "page_hash.h"
#include "shell/page_files_table.h"

namespace quorlix::page_files {

namespace {
using page_files_data::table;

}  // namespace

std::optional<std::string> lookup(std::string_view key) {
  if (table.slot_count == 0) return std::nullopt;
  // Only the slot the hash picks is checked, with no probing, and its stored key must equal the
  // request exactly.
  const auto& slot = table.slots[page_hash(key, table.seed) % table.slot_count];
  if (!slot.key || key != slot.key) return std::nullopt;
  std::string out;
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  const uint8_t* next_in = slot.data;
  size_t avail_in = slot.size;
  BrotliDecoderResult r;
  // Decompresses in 64 KiB chunks for as long as the decoder asks for more output. A stream that
  // ends early stops at NEEDS_MORE_INPUT and, like a corrupt one, yields nothing.
  do {
    uint8_t buf[65536];
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::string> keys() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table.slot_count; ++i)
    if (table.slots[i].key) out.emplace_back(table.slots[i].key);
  std::sort(out.begin(), out.end());
  return out;
}

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot counts only after the last slash, so "/a.b/c" has no extension. Matching is
  // case-sensitive, so "X.HTML" gets application/octet-stream.
  std::string_view ext = (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

std::optional<Served> serve(std::string_view url) {
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = host::percent_decode(path);
  if (decoded.empty()) decoded = "index.html";
  if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');
  for (const std::string& key : {decoded, decoded + ".html", decoded + "/index.html", std::string("/index.html")}) {
    if (auto body = lookup(key)) return Served{key, content_type_for(key), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace quorlix::page_files
