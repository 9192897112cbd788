// quorlix-invoke: the real dispatcher and shared state on the headless host, for tests,
// benchmarks and anyone without a display.
//
// Reads one request per line on standard input:
//   {"id": N, "cmd": "open_file", "args": {...}, "window": "main"}     (window optional)
// and writes one line per reply and per event or channel message:
//   {"id": N, "ok": <value>}   or   {"id": N, "err": "<text>"}
//   {"event": "<name>", "target": "<label or *>", "payload": <value>}
//   {"channel": ID, "target": "<label>", "index": N, "message": <value>}   (or "end": true)
// It exits when standard input has closed and every call, task and background job has
// finished. Extra arguments are handed to start-up as the program's command line.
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
}  // namespace

int main(int argc, char** argv) {
  auto context = quorlix::shell::build_context_on_own_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  quorlix::host::HeadlessHost host;
  std::vector<std::string> arguments(argv, argv + argc);
  quorlix::shell::prepare_host(host, arguments);
  host.set_permissions(context->permissions);
  host.set_emit_sink([](const std::optional<std::string>& target, std::string_view event, const Json& payload) {
    write_line(Json{{"event", event}, {"target", target.value_or("*")}, {"payload", payload}});
  });
  host.set_channel_sink([](std::string_view label, std::uint32_t channel, const Json& message) {
    Json line{{"channel", channel}, {"target", label}};
    for (auto& [k, v] : message.items()) line[k] = v;
    write_line(line);
  });
  host.start(context->windows);

  const char* threads_env = std::getenv("QUORLIX_INVOKE_THREADS");
  const bool report_threads = threads_env && std::string_view(threads_env) == "1";
  std::atomic<bool> input_closed{false};
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto parsed = quorlix::parse_bounded_json(line);
      // Too deep to read even its id: answered in its turn, as a line that is no JSON is.
      if (!parsed && parsed.error().kind == quorlix::JsonReadFault::Kind::too_deep) {
        host.post([text = parsed.error().text] { write_line(Json{{"id", Json()}, {"err", text}}); });
        continue;
      }
      Json request = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
      host.post([&host, report_threads, request = std::move(request)]() mutable {
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
          write_line(Json{{"id", request.is_object() && request.contains("id") ? request["id"] : Json()},
                          {"err", "a request is one JSON object with \"id\", \"cmd\" and \"args\""}});
          return;
        }
        Json id = request.value("id", Json());
        std::string window = request.contains("window") && request["window"].is_string() ? request["window"].get<std::string>() : "main";
        Json args = request.contains("args") ? request["args"] : Json::object();
        host.page_call(window, request["cmd"].get<std::string>(), std::move(args),
                       quorlix::host::Reply([&host, report_threads, id](quorlix::Result<Json> r) {
                         Json line = r ? Json{{"id", id}, {"ok", *r}} : Json{{"id", id}, {"err", r.error()}};
                         if (report_threads) line["thread"] = host.on_main_thread() ? "main" : "worker";
                         write_line(line);
                       }));
      });
    }
    input_closed = true;
    host.post([] {});
  });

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
