#include "commands/syntax.h"

#include <array>
#include <mutex>
#include <utility>
#include <variant>

#include "commands/args.h"
#include "core/json.h"
#include "core/utf8.h"

namespace quorlix::commands {

namespace {

Json token_json(const syntax::HighlightToken& t) {
  Json j = Json::object();
  j["startByte"] = t.start_byte;
  j["endByte"] = t.end_byte;
  j["capture"] = std::string(t.capture);
  return j;
}

constexpr std::array<std::string_view, 9> kEditKeys{"startByte", "oldEndByte", "newEndByte", "startRow", "startCol",
                                                    "oldEndRow", "oldEndCol",  "newEndRow",  "newEndCol"};

syntax::SyntaxEdit edit_from(const std::array<std::uint64_t, 9>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]}; }

}  // namespace

Json detection_json(const langdetect::LanguageDetection& detection) {
  auto candidates = Json::array();
  for (const auto& c : detection.candidates) {
    Json item = Json::object();
    item["language"] = c.language;
    item["confidence"] = json_float32(c.confidence);
    candidates.push_back(std::move(item));
  }
  Json j = Json::object();
  j["language"] = detection.language;
  j["confidence"] = json_float32(detection.confidence);
  j["candidates"] = std::move(candidates);
  return j;
}

Json highlight_response_json(const syntax::HighlightResponse& response) {
  auto tokens = Json::array();
  for (const auto& t : response.tokens) tokens.push_back(token_json(t));
  Json j = Json::object();
  j["supported"] = response.supported;
  j["language"] = response.language ? Json(syntax::highlight_language_label(*response.language)) : Json(nullptr);
  j["tokens"] = std::move(tokens);
  j["changedRange"] = response.changed_range
                          ? Json{{"startByte", response.changed_range->start_byte}, {"endByte", response.changed_range->end_byte}}
                          : Json(nullptr);
  return j;
}

// A short array fails before any element and elements left over only after the nine are read;
// an object is read key by key, so a bad value and an absent key are reported in field order.
Result<syntax::SyntaxEdit> parse_syntax_edit(const Json& value) {
  const RecordShape shape{"SyntaxEdit", kEditKeys, {}, ArrayFaults::short_first, ObjectFaults::by_field};
  auto v = read_record_values<std::uint64_t, 9>(value, shape, [](const Json& field) { return json_u64(field, "u64"); });
  if (!v) return std::unexpected(v.error());
  return edit_from(*v);
}

Result<Json> cmd_detect_language(Invocation& inv) {
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(override_, inv.args.optional_text("override"));
  // The page's choice is taken as given, any text (the empty one too).
  if (override_) return detection_json(langdetect::chosen_language(*override_));
  // The name alone decides: no file content is read here.
  const auto name = langdetect::file_name_component(path).value_or(utf8_lossy(path));
  return detection_json(langdetect::detect_file_language(name, std::nullopt));
}

Result<Json> cmd_get_syntax_highlights(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(source, inv.args.text("source"));
  QX_TRY(startByte, inv.args.optional_unsigned64("startByte"));
  QX_TRY(endByte, inv.args.optional_unsigned64("endByte"));
  QX_TRY(languageOverride, inv.args.optional_text("languageOverride"));
  QX_TRY(response, syntax::highlight_document(*registry, path, source, startByte, endByte, languageOverride));
  return highlight_response_json(response);
}

Result<Json> cmd_apply_syntax_edit(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(newSource, inv.args.text("newSource"));
  QX_TRY(edit, inv.args.record<syntax::SyntaxEdit>("edit", parse_syntax_edit));
  auto response = syntax::apply_syntax_edit(*registry, path, newSource, edit);
  if (response) return highlight_response_json(*response);
  if (const auto* text = std::get_if<std::string>(&response.error())) return std::unexpected(*text);
  // An edit that does not fit the text it would change is a bad argument like a malformed one.
  const auto& mismatch = std::get<syntax::EditMismatch>(response.error());
  const auto key = kEditKeys[static_cast<std::size_t>(mismatch.field)];
  return std::unexpected(inv.args.wrap("edit", invalid_value(Json(mismatch.value), std::string(key) + " " + mismatch.expected)));
}

namespace {
// What the last parse from scratch left to free. Freeing a large tree while the next edit parses
// slows that edit by tens of milliseconds (both work the same memory), so it waits for the next
// pause, when no one is typing, and is freed on a worker then.
std::mutex parked_mutex;
syntax::Leftovers parked;

void free_parked_and_park(host::Host& host, syntax::Leftovers next) {
  syntax::Leftovers previous;
  {
    std::lock_guard lock(parked_mutex);
    previous = std::exchange(parked, std::move(next));
  }
  if (previous) host.runtime().spawn([previous = std::move(previous)]() mutable { previous.reset(); });
}
}  // namespace

Result<Json> cmd_settle_syntax_highlights(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.path("path"));
  QX_TRY(source, inv.args.text("source"));
  // A parse from scratch takes a while; the page's next edit or highlight must not wait for it,
  // nor be read beside it.
  free_parked_and_park(inv.host, nullptr);
  QX_TRY(settled,
         syntax::settle_highlights(*registry, path, source, [] { return serial_call_waiting() || host::long_page_message_arriving(); }));
  free_parked_and_park(inv.host, std::move(settled.leftovers));
  Json j = Json::object();
  j["settled"] = settled.settled;
  j["highlights"] = settled.highlights ? highlight_response_json(*settled.highlights) : Json(nullptr);
  return j;
}

Result<Json> cmd_forget_syntax_state(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.path("path"));
  auto forgotten = syntax::forget_syntax_state(*registry, path);
  if (!forgotten) return std::unexpected(forgotten.error());
  return Json(nullptr);
}

void register_syntax(CommandTable& table) {
  table.add("detect_language", RunKind::Main, cmd_detect_language);
  // A reparse of a large window takes tens of milliseconds, long enough to hold up keys and
  // frames if it ran on the main thread. The serial lane keeps the three calls that touch parse
  // states in the order the page sent them, as the main thread did: an edit is applied to the
  // tree of the request before it, and a closed tab's forget runs after its last parse, so no
  // late parse brings a forgotten state back.
  table.add("get_syntax_highlights", RunKind::Serial, cmd_get_syntax_highlights);
  table.add("apply_syntax_edit", RunKind::Serial, cmd_apply_syntax_edit);
  table.add("forget_syntax_state", RunKind::Serial, cmd_forget_syntax_state);
  table.add("settle_syntax_highlights", RunKind::Serial, cmd_settle_syntax_highlights);
}

}  // namespace quorlix::commands
