/*
 * Tests how editor windows are made and closed: "window-N" labels are numbered from
 * window_counter, labels in use are skipped, and open_window_count counts editor windows only.
 * Destroying a window drops its inbox listener and, unless quitting, its stored window state;
 * export views are left out of all of this. The last close ends the program with exit code 0, or
 * relaunches it when an update restart is pending. quit_all_windows and quit_cancelled set and
 * clear the quitting state, and cancelling also clears the pending restart and tells every window.
 */
#include "shell/windows.h"

#include "shell/session.h"
#include "shell_fixture.h"

namespace quorlix::shell::testing {
namespace {

using shell::create_editor_window;

class WindowsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start();
  }
  // Stores a one-tab state for the label, so a test can see whether closing the window forgets it.
  void report(const std::string& label) {
    ASSERT_TRUE(shell::store_window_state(state(), label, WindowState{{TabState{"/tmp/a.txt", 0, 0, 0, "code"}}, 0}));
  }
  bool has_state(const std::string& label) { return state().window_states.lock_anyway()->contains(label); }
  bool listens(const std::string& label) { return inbox().lists.lock_anyway()->listeners.contains(label); }
};

// main already counts as one, so after two further windows open_window_count reaches 3.
TEST_F(WindowsTest, FurtherWindowsAreNumberedFromOneAndCarryTheirRestoreIndex) {
  auto first = create_editor_window(host, state(), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "window-1");
  EXPECT_EQ(host.windows().at("window-1").spec.url, "index.html");

  // Through the page command, restoreIndex 2 becomes the query restoreWindow=2 on the url; title
  // and sizes match main's spec.
  auto second = call("open_new_window", {{"restoreIndex", 2}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "window-2");
  const auto& spec = host.windows().at("window-2").spec;
  EXPECT_EQ(spec.url, "index.html?restoreWindow=2");
  EXPECT_EQ(spec.title, "Quorlix");
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.min_width, spec.min_height), std::make_tuple(1100, 720, 480, 320));
  EXPECT_EQ(state().open_window_count.load(), 3u);

  // Absent and null both mean a fresh window.
  EXPECT_EQ(host.windows().at(*call("open_new_window", {{"restoreIndex", nullptr}})).spec.url, "index.html");
}

TEST_F(WindowsTest, ALabelTakenByAnotherWindowIsSkipped) {
  // With the counter at 3 and window-3 already taken, the next window is window-4 and the counter
  // moves past it to 5.
  state().window_counter = 3;
  ASSERT_TRUE(host.create_window(editor_window_spec("window-3", "index.html")));
  EXPECT_EQ(*create_editor_window(host, state(), std::nullopt), "window-4");
  EXPECT_EQ(state().window_counter.load(), 5u);
}

TEST_F(WindowsTest, AFailedBuildUsesUpItsNumberButIsNotCounted) {
  // The refused build used up number 1, so the next success is window-2, while the count stays at
  // main alone.
  host.fail_builds = true;
  auto failed = call("open_new_window");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the window system refused the window");
  EXPECT_EQ(state().open_window_count.load(), 1u);
  host.fail_builds = false;
  EXPECT_EQ(*create_editor_window(host, state(), std::nullopt), "window-2");
}

TEST_F(WindowsTest, ClosingWindowsForgetsThemAndTheLastOneEndsTheProgram) {
  ASSERT_EQ(*create_editor_window(host, state(), std::nullopt), "window-1");
  // Each window registers as a listener and stores a state, so the closes below have something to
  // forget.
  for (auto label : {"main", "window-1"}) {
    ASSERT_TRUE(call("take_pending_open_files", Json::object(), label));
    report(label);
  }

  // Closing a window that is not the last drops its listener and state, keeps main's listener, and
  // sets no exit code.
  ASSERT_TRUE(host.destroy("window-1"));
  EXPECT_FALSE(listens("window-1"));
  EXPECT_FALSE(has_state("window-1"));
  EXPECT_TRUE(listens("main"));
  EXPECT_FALSE(host.exit_code());

  // Closing the last window sets exit code 0 without a relaunch and brings the count to zero.
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_FALSE(host.relaunched());
  EXPECT_EQ(state().open_window_count.load(), 0u);
}

TEST_F(WindowsTest, ExportViewsAreNotEditorWindows) {
  // An export-view label is built directly on the host; its listener entry is inserted by hand,
  // since take_pending_open_files runs for main.
  ASSERT_TRUE(host.create_window(editor_window_spec("quorlix-export-1-2-3", "about:blank")));
  ASSERT_TRUE(call("take_pending_open_files"));
  report("quorlix-export-1-2-3");
  {
    auto lists = inbox().lists.lock_anyway();
    lists->listeners.insert("quorlix-export-1-2-3");
  }
  // After the close, the export view's listener entry and state both remain, the count stays at
  // main's 1, and no exit code is set.
  ASSERT_TRUE(host.destroy("quorlix-export-1-2-3"));
  EXPECT_EQ(state().open_window_count.load(), 1u);
  EXPECT_TRUE(listens("quorlix-export-1-2-3"));
  EXPECT_TRUE(has_state("quorlix-export-1-2-3"));
  EXPECT_FALSE(host.exit_code());
}

TEST_F(WindowsTest, WhileQuittingClosedWindowsKeepTheirStateButStopListening) {
  ASSERT_TRUE(call("take_pending_open_files"));
  report("main");
  // While quitting, a close drops the window's listener but keeps its stored state.
  state().quitting = true;
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_TRUE(has_state("main"));
  EXPECT_FALSE(listens("main"));
  EXPECT_EQ(host.exit_code(), 0);
}

TEST_F(WindowsTest, APendingUpdateTurnsTheLastCloseIntoARelaunch) {
  // A pending restart makes the last close relaunch instead of ending.
  updates().restart_pending = true;
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_TRUE(host.relaunched());
}

TEST_F(WindowsTest, AnInstalledUpdatesQuitMarksQuittingThenAsksEveryWindowToClose) {
  ASSERT_EQ(*create_editor_window(host, state(), std::nullopt), "window-1");
  report("window-1");
  host.set_permissions(generate_app_context()->permissions);
  host.page_call("main", "plugin:event|listen", Json{{"event", "quorlix://close-requested"}, {"handler", 1}}, host::Reply([](auto) {}));
  updates().restart_pending = true;
  // quit_all_windows sets quitting before asking windows to close, so window-1's state survives
  // its close.
  shell::quit_all_windows(host, state());
  EXPECT_TRUE(state().quitting.load());
  // window-1's page does not hold its close: it went, and as in any quit its state stays.
  EXPECT_FALSE(host.has_window("window-1"));
  EXPECT_TRUE(has_state("window-1"));
  // main's page holds it; once it lets go, the program relaunches instead of ending.
  EXPECT_TRUE(host.windows().at("main").close_requested);
  EXPECT_FALSE(host.relaunched());
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_TRUE(host.relaunched());
}

TEST_F(WindowsTest, CancellingAQuitPrunesClosedWindowsAndReportsACancelledRestart) {
  ASSERT_EQ(*create_editor_window(host, state(), std::nullopt), "window-1");
  report("main");
  report("window-1");
  updates().restart_pending = true;
  // window-1, closed while quitting, keeps its state until the quit is cancelled.
  state().quitting = true;
  ASSERT_TRUE(host.destroy("window-1"));
  EXPECT_TRUE(has_state("window-1"));

  // quit_cancelled clears quitting and restart_pending, drops the states of windows already
  // closed, and sends one "update-restart-cancelled" to every window with installed false.
  ASSERT_TRUE(call("quit_cancelled"));
  EXPECT_FALSE(state().quitting.load());
  EXPECT_FALSE(updates().restart_pending.load());
  EXPECT_FALSE(has_state("window-1"));
  EXPECT_TRUE(has_state("main"));
  auto cancelled = sent("update-restart-cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].target, "*");
  EXPECT_EQ(cancelled[0].payload, Json({{"installed", false}}));

  // Now the last close ends the program instead of relaunching it.
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_FALSE(host.relaunched());
}

}  // namespace
}  // namespace quorlix::shell::testing
