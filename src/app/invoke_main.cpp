// quorlix-invoke: the real dispatcher and shared state, driven by JSON lines, for tests,
// benchmarks and anyone checking a command from a script.
//
//   quorlix-invoke [--host headless|gtk] [file ...]
//
// The headless host (the default) needs no display; it has no web views, so it refuses exports.
// `--host gtk` runs the program's own GTK host with real web views and printing (exports
// included) but opens no editor window; like the program, it fails without a display.
//
// Reads one request per line on standard input:
//   {"id": N, "cmd": "open_file", "args": {...}, "window": "main"}     (window optional)
// read as the host reads a page's call (a lone surrogate escape is U+FFFD),
// and writes one line per reply and per event or channel message:
//   {"id": N, "ok": <value>}   or   {"id": N, "err": "<text>"}
//   {"event": "<name>", "target": "<label or *>", "payload": <value>}
//   {"channel": ID, "target": "<label>", "index": N, "message": <value>}   (or "end": true)
// It exits when standard input has closed and every call, task and background job has
// finished. Further arguments are handed to start-up as the program's command line.
//
// When the program would relaunch (the last window closed with an installed update pending),
// it says so on standard error, "quorlix-invoke: relaunch", and exits.
//
// With QUORLIX_INVOKE_THREADS=1 in the environment each reply also says which thread answered
// it, "thread": "main" or "worker", so that tests can see where a command ran.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/bounded_json.h"
#include "host/headless/headless_host.h"
#include "shell/startup.h"
#ifdef QUORLIX_INVOKE_GTK
#include "host/gtk/gtk_host.h"
#include "shell/page_files.h"
#endif

using quorlix::Json;

namespace {
std::mutex out_mutex;

void write_line(const Json& j) {
  auto text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void write_event(const std::optional<std::string>& target, std::string_view event, const Json& payload) {
  write_line(Json{{"event", event}, {"target", target.value_or("*")}, {"payload", payload}});
}

void write_channel(std::string_view label, std::uint32_t channel, const Json& message) {
  Json line{{"channel", channel}, {"target", label}};
  for (auto& [k, v] : message.items()) line[k] = v;
  write_line(line);
}

// Reads requests until standard input closes and hands each to the main thread in order, as
// the page of its window would send it.
void read_requests(quorlix::host::Host& host, bool report_threads, std::atomic<bool>& input_closed) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // As the page's long messages are counted while a worker reads them.
    const bool long_line = line.size() > quorlix::host::kPageMessageReadOnMain;
    if (long_line) quorlix::host::long_page_message_arrives();
    auto parsed = quorlix::parse_page_json(line);
    // Too deep to read even its id: answered in its turn, as a line that is no JSON is.
    if (!parsed && parsed.error().kind == quorlix::JsonReadFault::Kind::too_deep) {
      host.post([text = parsed.error().text, long_line] {
        if (long_line) quorlix::host::long_page_message_read();
        write_line(Json{{"id", Json()}, {"err", text}});
      });
      continue;
    }
    Json request = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
    host.post([&host, report_threads, long_line, request = std::move(request)]() mutable {
      if (long_line) quorlix::host::long_page_message_read();
      if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        write_line(Json{{"id", request.is_object() && request.contains("id") ? request["id"] : Json()},
                        {"err", "a request is one JSON object with \"id\", \"cmd\" and \"args\""}});
        return;
      }
      Json id = request.value("id", Json());
      std::string window = request.contains("window") && request["window"].is_string() ? request["window"].get<std::string>() : "main";
      Json args = request.contains("args") ? request["args"] : Json::object();
      quorlix::host::Reply reply([&host, report_threads, id](quorlix::Result<Json> r) {
        Json line = r ? Json{{"id", id}, {"ok", *r}} : Json{{"id", id}, {"err", r.error()}};
        if (report_threads) line["thread"] = host.on_main_thread() ? "main" : "worker";
        write_line(line);
      });
      host.handle_page_message(quorlix::host::PageMessage{host.invoke_key(), std::string(quorlix::host::kPageOrigin) + "index.html",
                                                          std::move(window), request["cmd"].get<std::string>(), std::move(args),
                                                          std::move(reply)});
    });
  }
  input_closed = true;
  host.post([] {});
}

int run_headless(const quorlix::shell::Context& context, std::vector<std::string> arguments, bool report_threads) {
  quorlix::host::HeadlessHost host;
  quorlix::shell::prepare_host(host, std::move(arguments));
  host.set_permissions(context.permissions);
  host.set_emit_sink(write_event);
  host.set_channel_sink(write_channel);
  host.start(context.windows);

  std::atomic<bool> input_closed{false};
  std::thread reader([&] { read_requests(host, report_threads, input_closed); });
  // Idle means: input closed, no call or background job outstanding, nothing queued.
  while (true) {
    host.run_until([&] { return input_closed.load() && host.busy() == 0; }, std::chrono::milliseconds(50));
    if (host.exit_code()) break;
    if (input_closed && host.busy() == 0 && host.drain() == 0 && host.busy() == 0) break;
  }
  reader.join();
  if (host.relaunched()) std::fputs("quorlix-invoke: relaunch\n", stderr);
  return host.exit_code().value_or(0);
}

#ifdef QUORLIX_INVOKE_GTK
int run_on_gtk(const quorlix::shell::Context& context, std::vector<std::string> arguments, bool report_threads) {
  quorlix::host::GtkHost::Options options;
  options.serve_page = [](std::string_view url) -> std::optional<quorlix::host::PageResponse> {
    auto served = quorlix::page_files::serve(url);
    if (!served) return std::nullopt;
    return quorlix::host::PageResponse{std::move(served->content_type), std::move(served->body)};
  };
  options.observe_emit = write_event;
  options.observe_channel = write_channel;
  quorlix::host::GtkHost host(options);
  quorlix::shell::prepare_host(host, std::move(arguments));
  host.set_permissions(context.permissions);
  if (auto built = host.build(); !built) {
    std::fprintf(stderr, "error while building Quorlix: %s\n", built.error().c_str());
    return 101;
  }
  std::atomic<bool> input_closed{false};
  std::atomic<bool> stopped{false};
  std::thread reader([&] { read_requests(host, report_threads, input_closed); });
  // Looks for the end from the main loop itself: jobs run in the order they were posted, so a
  // check posted after the input closed runs after every request read before.
  std::thread watcher([&] {
    while (!stopped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      host.post([&host, &input_closed] {
        if (input_closed && host.busy() == 0) host.exit(0);
      });
    }
  });
  // No editor window: the harness stands in for the page.
  int code = host.run({});
  stopped = true;
  watcher.join();
  reader.join();
  return code;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::string host_kind = "headless";
  if (arguments.size() >= 3 && arguments[1] == "--host") {
    host_kind = arguments[2];
    arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
  }
  if (host_kind != "headless" && host_kind != "gtk") {
    std::fprintf(stderr, "quorlix-invoke: unknown host `%s` (headless or gtk)\n", host_kind.c_str());
    return 2;
  }
  auto context = quorlix::shell::build_context_on_own_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  const char* threads_env = std::getenv("QUORLIX_INVOKE_THREADS");
  const bool report_threads = threads_env && std::string_view(threads_env) == "1";
  if (host_kind == "gtk") {
#ifdef QUORLIX_INVOKE_GTK
    return run_on_gtk(*context, std::move(arguments), report_threads);
#else
    std::fprintf(stderr, "quorlix-invoke: this build has no GTK host\n");
    return 2;
#endif
  }
  return run_headless(*context, std::move(arguments), report_threads);
}
