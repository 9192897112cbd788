#include "updater/detail/http.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <cctype>
#include <limits>
#include <memory>
#include <mutex>

#include "core/descriptor.h"

namespace quorlix::updater::detail {

namespace {
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A file of trusted roots; empty when it cannot be read.
std::string read_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return {};
  auto bytes =
      read_up_to(file->descriptor.get(), std::numeric_limits<std::uint64_t>::max(), static_cast<std::uint64_t>(file->status.st_size));
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The system's proxy for `url` as GIO resolves it (settings, PAC, environment); empty for a
// direct connection, in which case curl keeps its own reading of the environment.
std::string system_proxy(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (!resolver) return {};
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  std::string proxy;
  if (proxies && proxies[0] && std::string_view(proxies[0]) != "direct://") proxy = proxies[0];
  g_strfreev(proxies);
  return proxy;
}

// Whether a Transfer-Encoding value ends with the chunked coding, as a body the chunks end:
// "chunked", "gzip, chunked", any case, spaces around.
bool ends_chunked(std::string_view value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  auto comma = value.rfind(',');
  std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  return last.size() == 7 && iequals_prefix(last, "chunked");
}

// libcurl's text for a Content-Length it refuses.
constexpr const char* kRefusedLength = "Invalid Content-Length: value";

struct Transfer {
  CURL* curl = nullptr;
  HttpSink* sink = nullptr;
  std::optional<std::uint64_t> content_length;
  // The final answer named a length, and content_length is what that came to.
  bool length_given = false;
  // The final answer's body comes in chunks, which end it whatever length it also names: a
  // transfer coding overrides the length.
  bool chunked = false;
  std::uint64_t received = 0;
  bool head_sent = false;
  long status = 0;
  std::string sink_error;

  void send_head() {
    if (head_sent) return;
    head_sent = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (sink->on_head) sink->on_head(HttpHead{status, body_size()});
  }

  // The body's size as the answer gives it.
  [[nodiscard]] std::optional<std::uint64_t> body_size() const { return chunked ? std::nullopt : content_length; }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each answer of a redirect chain starts over with its status line.
    if (line.starts_with("HTTP/")) {
      t->content_length.reset();
      t->length_given = false;
      t->chunked = false;
    }
    if (iequals_prefix(line, "transfer-encoding:")) t->chunked = ends_chunked(line.substr(18));
    if (iequals_prefix(line, "content-length:")) {
      auto value = line.substr(15);
      while (value.ends_with('\n') || value.ends_with('\r')) value.remove_suffix(1);
      auto length = content_length_value(value);
      // Two lengths that disagree give none.
      t->content_length = !t->length_given || length == t->content_length ? length : std::nullopt;
      t->length_given = true;
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->send_head();
    // Returning less than the piece ends the transfer (a write error).
    if (t->status < 200 || t->status > 299) return 0;
    if (t->sink->on_data) {
      auto r = t->sink->on_data(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
      if (!r) {
        t->sink_error = r.error();
        return 0;
      }
    }
    t->received += size * count;
    return size * count;
  }

  // A body that ended, checked against the length the answer gave. libcurl is told to ignore
  // lengths (it refuses an unreadable one even beside chunks, and reads only the start of some,
  // "1e3" as 1), so the body runs to the end of its chunks or of the connection, and is
  // measured here: a body in chunks by its chunks alone, any other by a length that must be
  // readable and met exactly.
  [[nodiscard]] Result<void> check_length() const {
    if (!length_given || chunked || status < 200 || status > 299 || status == 204) return {};
    if (!content_length) return std::unexpected(std::string(kRefusedLength));
    if (received < *content_length)
      return std::unexpected("transfer closed with " + std::to_string(*content_length - received) + " bytes remaining to read");
    if (received > *content_length) return std::unexpected(std::string(kRefusedLength));
    return {};
  }
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
}  // namespace

std::optional<std::uint64_t> content_length_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string status_text(long status) {
  static constexpr struct {
    long code;
    const char* phrase;
  } kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : kPhrases)
    if (p.code == status) return std::to_string(status) + " " + p.phrase;
  return std::to_string(status) + " <unknown status code>";
}

Result<HttpHead> http_get(const HttpRequest& request, HttpSink& sink) {
  init_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("the HTTP client could not start"));
  CURL* c = curl.get();
  char error_text[CURL_ERROR_SIZE] = {0};
  Transfer transfer{c, &sink};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (!request.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  // With lengths ignored, the end of the connection ends a body that is not in chunks: the
  // server closes it after its answer instead of keeping it for another request.
  if (curl_slist* more = curl_slist_append(headers.get(), "Connection: close")) {
    (void)headers.release();
    headers.reset(more);
  }
  std::string ca_bundle;
  std::string proxy = system_proxy(request.url);

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
  if (request.connect_timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
  if (request.stall_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  }
  if (!proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (!request.extra_ca_file.empty()) {
    // The system's roots and the extra ones together, handed over in memory.
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo) ca_bundle = read_file(info->cainfo);
    ca_bundle += "\n" + read_file(request.extra_ca_file);
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  if (!transfer.sink_error.empty()) return std::unexpected(transfer.sink_error);
  // A body that was refused because of its status is no failure: the status answers.
  if (code == CURLE_WRITE_ERROR && transfer.head_sent && (transfer.status < 200 || transfer.status > 299))
    return HttpHead{transfer.status, transfer.body_size()};
  if (code != CURLE_OK) return std::unexpected(std::string(error_text[0] ? error_text : curl_easy_strerror(code)));
  transfer.send_head();
  if (auto whole = transfer.check_length(); !whole) return std::unexpected(whole.error());
  return HttpHead{transfer.status, transfer.body_size()};
}

}  // namespace quorlix::updater::detail
