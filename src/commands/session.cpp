/*
 * Turns the page's tab records into `TabState` values and the saved session back into the page's
 * reply, and runs the three session commands on the main thread. A tab's fields are read through
 * `JsonField`, an adapter that gives the shared `read_tab_field` template the `optional_path`,
 * `u64`, `f64` and `text` calls it expects. Each command takes the `SessionPort` registered as
 * host state "state" and forwards to it; failures from the port or the parsers come back as the
 * command's error.
 */
#include "commands/session.h"

#include "commands/args.h"

namespace quorlix::commands {

namespace {
// A tab's field as the page sent it.
struct JsonField {
  using Fault = std::string;
  // Borrowed from the element being read; the adapter lives only for one field callback, so the
  // reference never outlives the record.
  const Json& value;

  // The page's tab names its file as any path argument does (json_path).
  Result<std::optional<std::string>> optional_path() const {
    // A null path is a tab without a file, read as an empty optional rather than a fault.
    if (value.is_null()) return std::optional<std::string>{};
    auto r = json_path(value);
    if (!r) return std::unexpected(r.error());
    return std::optional<std::string>{std::move(*r)};
  }
  Result<std::uint64_t> u64() const { return json_u64(value, "u64"); }
  Result<double> f64() const { return json_number(value, "f64"); }
  Result<std::string> text() const { return json_text(value); }
};
}  // namespace

Result<TabState> parse_tab_state(const Json& value) {
  // `kTabStateOptional` lets an object leave out "path"; the other four keys must be present.
  const RecordShape shape{"TabState", kTabStateFields, kTabStateOptional, ArrayFaults::elements_first, ObjectFaults::values_first};
  return read_record_into<TabState>(value, shape, [](TabState& tab, std::size_t k, const Json& v) {
    JsonField field{v};
    return read_tab_field(tab, k, field);
  });
}

Result<std::vector<TabState>> parse_tab_list(const Json& value) {
  // A non-array fails before any element is looked at; otherwise the first tab that fails stops
  // the loop, and its error is returned as is.
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<TabState> tabs;
  tabs.reserve(value.size());
  for (const auto& item : value) {
    auto tab = parse_tab_state(item);
    if (!tab) return std::unexpected(tab.error());
    tabs.push_back(std::move(*tab));
  }
  return tabs;
}

Json restored_session_json(const std::vector<RestoredWindow>& restored) {
  Json windows = Json::array();
  for (const auto& [window, exists] : restored) {
    Json tabs = Json::array();
    for (std::size_t t = 0; t < window.tabs.size(); ++t) {
      const auto& tab = window.tabs[t];
      tabs.push_back(Json{{"path", tab.path ? Json(*tab.path) : Json(nullptr)},
                          {"cursorLine", tab.cursor_line},
                          {"cursorColumn", tab.cursor_column},
                          {"scrollTop", tab.scroll_top},
                          {"mode", tab.mode},
                          {"exists", t < exists.size() ? static_cast<bool>(exists[t]) : true}});
    }
    windows.push_back(Json{{"tabs", std::move(tabs)}, {"activeTabIndex", window.active_tab_index}});
  }
  return Json{{"windows", std::move(windows)}};
}

Result<Json> cmd_load_session(Invocation& inv) {
  QX_TRY(session, inv.state<SessionPort>("state"));
  QX_TRY(windows, session->load());
  return restored_session_json(windows);
}

Result<Json> cmd_save_session(Invocation& inv) {
  QX_TRY(session, inv.state<SessionPort>("state"));
  if (auto done = session->save(inv.host); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> cmd_report_window_state(Invocation& inv) {
  QX_TRY(session, inv.state<SessionPort>("state"));
  QX_TRY(label, inv.args.text("label"));
  QX_TRY(tabs, inv.args.record<std::vector<TabState>>("tabs", parse_tab_list));
  QX_TRY(active, inv.args.unsigned64("activeTabIndex"));
  // The tabs and active index are handed over as the page sent them; the port replaces the label's
  // whole entry.
  if (auto done = session->report_window_state(label, WindowState{std::move(tabs), active}); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

void register_session(CommandTable& table) {
  table.add("load_session", RunKind::Main, cmd_load_session);
  table.add("save_session", RunKind::Main, cmd_save_session);
  table.add("report_window_state", RunKind::Main, cmd_report_window_state);
}

}  // namespace quorlix::commands
