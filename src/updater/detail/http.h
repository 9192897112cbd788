// HTTPS GET through libcurl, for the update service's two requests: the release document and
// the package. Only https is spoken, redirects included; certificates are checked against the
// system's trust store (plus, in test builds, roots the tests name); the system's proxy
// settings come from GIO's proxy resolver. Any thread: every request has its own handle.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::updater::detail {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::string extra_ca_file;  // a PEM file of further trusted roots; empty: the system's alone
  long timeout_seconds = 0;   // for the whole request, connecting to last byte; 0: none
  long connect_timeout_seconds = 30;
  // Ends a transfer that receives less than one byte a second for this long; 0: never.
  long stall_seconds = 0;
};

struct HttpHead {
  long status = 0;
  // The Content-Length of the final answer as content_length_value reads it (none when two
  // disagree).
  std::optional<std::uint64_t> content_length;
};

struct HttpSink {
  // Once, when the final answer's head is in (after redirects), before any of its body.
  std::function<void(const HttpHead&)> on_head;
  // Each piece of the body of a 2xx answer, in order. An error ends the transfer with its text.
  // The bodies of other answers are not read.
  std::function<Result<void>(std::span<const std::uint8_t>)> on_data;
};

// The head of the final answer, whatever its status (the caller judges it), or the text of
// what failed: the client's own ("Could not resolve host: ...", "SSL certificate problem: ...",
// "transfer closed with 10 bytes remaining to read", "Invalid Content-Length: value") or the
// sink's. A 2xx body is whole or a failure: one shorter than its Content-Length fails as
// libcurl says it, and one measured by a length content_length_value refuses (or by two that
// disagree) fails with libcurl's text for a refused length, so that a cut-short package is
// never taken for one that fails its signature.
[[nodiscard]] Result<HttpHead> http_get(const HttpRequest& request, HttpSink& sink);

// A Content-Length value: printable ASCII or tabs only, then (past surrounding blanks) decimal
// digits after at most one "+", within 64 bits. Anything else: no size.
[[nodiscard]] std::optional<std::uint64_t> content_length_value(std::string_view value);

// "404 Not Found"; a code without a standard phrase reads "<unknown status code>".
[[nodiscard]] std::string status_text(long status);

}  // namespace quorlix::updater::detail
