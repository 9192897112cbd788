// The session reader: any bytes as session.json.
//
// Checks: nothing crashes; a failure says where ("... at line L column C"); a session read and
// written again reads back the same, and writing that gives the very same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "shell/detail/session_json.h"

namespace fuzz = quorlix::fuzz;
using quorlix::shell::detail::SessionState;

namespace {

bool same(const SessionState& a, const SessionState& b) {
  if (a.windows.size() != b.windows.size()) return false;
  for (std::size_t w = 0; w < a.windows.size(); ++w) {
    const auto& x = a.windows[w];
    const auto& y = b.windows[w];
    if (x.active_tab_index != y.active_tab_index || x.tabs.size() != y.tabs.size()) return false;
    for (std::size_t t = 0; t < x.tabs.size(); ++t) {
      const auto& p = x.tabs[t];
      const auto& q = y.tabs[t];
      if (p.path != q.path || p.cursor_line != q.cursor_line || p.cursor_column != q.cursor_column || p.scroll_top != q.scroll_top ||
          p.mode != q.mode)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = quorlix::shell::detail::read_session_text(text);
  if (!session) {
    fuzz::check(session.error().find(" at line ") != std::string::npos, "a failure says where");
    return 0;
  }
  const std::string written = quorlix::shell::detail::write_session_text(*session);
  auto again = quorlix::shell::detail::read_session_text(written);
  if (!again) fuzz::fail(("a written session reads back: " + again.error()).c_str());
  fuzz::check(same(*session, *again), "a written session reads back the same");
  fuzz::check(quorlix::shell::detail::write_session_text(*again) == written, "writing it again gives the same text");
  return 0;
}
