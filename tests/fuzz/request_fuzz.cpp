// The request reader: one line as the harness reads it (and the page bridge reads a message),
// through the bounded reader, then the harness's reading of a request and its answer.
//
// Checks: nothing crashes; a fault names a place inside the text; what is read never nests past
// the limit; a read request written back reads back as the same value.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bounded_json.h"
#include "fuzz_support.h"

using quorlix::Json;
using quorlix::JsonReadFault;
using Line = nlohmann::ordered_json;
namespace fuzz = quorlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  auto parsed = quorlix::parse_bounded_json(line);
  if (!parsed) {
    const auto& fault = parsed.error();
    fuzz::check(fault.offset <= size, "a fault names a place inside the text");
    fuzz::check(!fault.text.empty(), "a fault says why");
    if (fault.kind == JsonReadFault::Kind::too_deep)
      fuzz::check(line[fault.offset] == '[' || line[fault.offset] == '{', "too deep names a bracket");
    // The harness answers it with an id of null.
    (void)Line{{"id", Json()}, {"err", fault.text}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
  }
  Json request = std::move(*parsed);
  fuzz::check(fuzz::depth_of(request) <= quorlix::kJsonDepthLimit, "nothing read nests past the limit");

  // Written back, the request reads back as the same value.
  auto again = quorlix::parse_bounded_json(request.dump());
  fuzz::check(again.has_value(), "a written request reads back");
  fuzz::check(*again == request, "a written request reads back unchanged");

  // The harness's reading of one request, and its answer.
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    (void)Line{{"id", request.is_object() && request.contains("id") ? request["id"] : Json()}, {"err", "bad request"}}.dump();
    return 0;
  }
  const Json id = request.value("id", Json());
  const std::string window = request.contains("window") && request["window"].is_string() ? request["window"].get<std::string>() : "main";
  const std::string command = request["cmd"].get<std::string>();
  const Json args = request.contains("args") ? request["args"] : Json::object();
  const auto answer = Line{{"id", id}, {"ok", args}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  fuzz::check(quorlix::parse_bounded_json(answer, quorlix::kJsonDepthLimit + 1).has_value(), "an answer reads back");
  (void)window;
  (void)command;
  return 0;
}
