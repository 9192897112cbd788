#include "commands/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quorlix::commands {
namespace {

TEST(DispatchTest, TheCommandTableAndItsThreads) {
  const std::set<std::string_view> main_commands = {
      "open_file", "get_line_range", "release_document", "detect_language", "get_syntax_highlights", "apply_syntax_edit",
      "forget_syntax_state", "quit_cancelled", "load_session", "save_session", "report_window_state", "open_new_window",
      "take_pending_open_files", "set_menu_accelerators", "sync_theme_menu", "sync_view_menu"};
  const std::set<std::string_view> blocking = {"default_app_status", "make_default_app"};
  const std::set<std::string_view> tasks = {"read_document", "save_file", "search_file", "replace_in_buffer", "resolve_open_path",
                                            "complete_path", "export_document", "update_check", "update_download",
                                            "update_install_and_restart"};
  std::map<RunKind, int> counts;
  std::set<std::string_view> names;
  const CommandTable table = program_commands();
  for (const auto& e : table.entries()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    ++counts[e.run];
    if (main_commands.contains(e.name))
      EXPECT_EQ(e.run, RunKind::Main) << e.name;
    else if (blocking.contains(e.name))
      EXPECT_EQ(e.run, RunKind::TaskBlocking) << e.name;
    else
      EXPECT_TRUE(tasks.contains(e.name) && e.run == RunKind::Task) << e.name;
  }
  EXPECT_EQ(names.size(), 28u);
  EXPECT_EQ(counts[RunKind::Main], 16);
  EXPECT_EQ(counts[RunKind::Task], 10);
  EXPECT_EQ(counts[RunKind::TaskBlocking], 2);
}

}  // namespace
}  // namespace quorlix::commands
