/*
 * Exercises how the shell turns requested paths into open items and hands them to windows.
 * normalize_lexically tidies a path as text, while classify_open_path examines it on disk and
 * labels it a folder, file, new file or missing path. route_open_items groups items by target
 * window, using the listening windows, the focused one and each window's tab paths.
 * deliver_open_items queues items until a page calls take_pending_open_files; for listening pages
 * it sends "open-files" events. Delivery tests drive the ShellTest host fixture and read its sent
 * events and inbox state.
 */
#include "shell/open_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "langdetect/langdetect.h"
#include "shell_fixture.h"

namespace quorlix::shell::testing {
namespace {

using shell::classify_open_path;
using Kind = OpenItem::Kind;

// Only "." components and repeated or trailing separators go. "..", a leading "./" and a relative
// start are kept, and "//" shrinks to "/".
TEST(NormalizeLexically, CollapsesSeparatorsAndDotsButKeepsDotDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b//c.txt/", "/a/b/c.txt"},
      {"/a/x/../y.txt", "/a/x/../y.txt"},
      {"./notes.md", "./notes.md"},
      {".//a/./b", "./a/b"},
      {"a/./b/.", "a/b"},
      {"//", "/"},
      {"/./", "/"},
      {"", ""},
      {"notes.md", "notes.md"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shell::normalize_lexically(in), out) << in;
}

// Each test gets a fresh TempDir holding a folder, a one-byte file and a symlink whose target
// "gone" is not created.
class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    std::ofstream(dir / "file.txt") << "x";
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling.md").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(ClassifyTest, KindsOnATemporaryTree) {
  struct Case {
    std::string path;
    Kind kind;
    std::string item_path;
  };
  // A path with no entry but an existing parent folder is a new file, and a dangling symlink
  // counts the same. A path whose parent folder is absent is missing.
  const Case cases[] = {
      {dir / "folder", Kind::Folder, dir / "folder"},
      {dir.path() + "//folder/./", Kind::Folder, dir / "folder"},
      {dir / "file.txt", Kind::File, dir / "file.txt"},
      // The system resolves ".." while examining; the item keeps it.
      {dir / "folder/../file.txt", Kind::File, dir / "folder/../file.txt"},
      // A component that is not a folder cannot be examined: the page reports it on opening.
      {dir / "file.txt/inner", Kind::File, dir / "file.txt/inner"},
      {dir / "new.rs", Kind::NewFile, dir / "new.rs"},
      {dir / "dangling.md", Kind::NewFile, dir / "dangling.md"},
      {dir / "no-such-folder/x.txt", Kind::Missing, dir / "no-such-folder/x.txt"},
      // A bare name has the empty path as its parent, which is no folder.
      {"bare-name-that-does-not-exist.txt", Kind::Missing, "bare-name-that-does-not-exist.txt"},
  };
  for (const auto& c : cases) {
    auto item = classify_open_path(c.path);
    EXPECT_EQ(item.kind, c.kind) << c.path;
    EXPECT_EQ(item.path, c.item_path) << c.path;
  }
}

// New files get a mode from the extension ("markdown" for .md, "plaintext" with none) and the
// language langdetect gives for the name alone. In JSON they also carry a baseline with stamp
// "absent", while a folder's JSON holds only kind and path.
TEST_F(ClassifyTest, NewFilesCarryModeLanguageAndTheAbsentBaseline) {
  auto md = classify_open_path(dir / "notes.md");
  ASSERT_EQ(md.kind, Kind::NewFile);
  EXPECT_EQ(md.mode, "markdown");
  EXPECT_EQ(md.language, langdetect::detect_file_language("notes.md", std::nullopt).language);
  EXPECT_EQ(commands::open_item_json(md), Json({{"kind", "newFile"},
                                                {"path", dir / "notes.md"},
                                                {"mode", "markdown"},
                                                {"language", md.language},
                                                {"baseline", {{"stamp", "absent"}, {"lossy", false}}}}));

  auto plain = classify_open_path(dir / "README-without-extension");
  EXPECT_EQ(plain.mode, "plaintext");
  EXPECT_EQ(commands::open_item_json(classify_open_path(dir / "folder")), Json({{"kind", "folder"}, {"path", dir / "folder"}}));
}

TEST_F(ClassifyTest, InvalidUtf8InThePathIsReplaced) {
  auto item = classify_open_path(dir / "caf\xE9.txt");
  // The lone byte 0xE9 is not valid UTF-8, so it is swapped for the replacement character's three
  // bytes before the path is kept.
  EXPECT_EQ(item.path, dir / "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(item.kind, Kind::NewFile);
}

// ---------------------------------------------------------------- routing

OpenItem item(Kind kind, std::string path) {
  // Sets only kind and path; every other field stays at its default.
  OpenItem i;
  i.kind = kind;
  i.path = std::move(path);
  return i;
}

// Reduces groups to (label, paths) pairs, keeping group and item order, so a whole routing
// compares in one EXPECT_EQ.
std::vector<std::pair<std::string, std::vector<std::string>>> summary(const std::vector<shell::OpenItemGroup>& groups) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& g : groups) {
    std::vector<std::string> paths;
    for (const auto& i : g.items) paths.push_back(i.path);
    out.emplace_back(g.label, paths);
  }
  return out;
}

TEST(RouteOpenItems, DefaultTargetAndWindowsThatShowTheFile) {
  using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const std::unordered_map<std::string, std::vector<std::string>> tabs = {
      {"window-2", {"/p/shown.txt"}}, {"main", {"/p/main.txt"}}, {"window-1", {"/p/both.txt"}}};
  struct Case {
    std::string name;
    std::set<std::string> listeners;
    std::optional<std::string> focused;
    std::vector<OpenItem> items;
    Groups expected;
  };
  // The cases fix the rules. The default target is the focused window if it listens, else "main"
  // if it listens, else the smallest label. A file or new file shown in another listening window's
  // tab goes there; folders and missing paths go to the default. Groups of other windows come
  // first, in order of their first item, then the default's group, and a group with no items is
  // left out.
  const Case cases[] = {
      {"the focused listener gets the folder; the window showing the file gets it first",
       {"main", "window-2"},
       "main",
       {item(Kind::Folder, "/p"), item(Kind::File, "/p/shown.txt")},
       {{"window-2", {"/p/shown.txt"}}, {"main", {"/p"}}}},
      {"no focus: main", {"main", "window-1"}, std::nullopt, {item(Kind::Missing, "/q/x")}, {{"main", {"/q/x"}}}},
      {"a focused window that does not listen is passed over",
       {"main", "window-1"},
       "window-9",
       {item(Kind::File, "/p/new.txt")},
       {{"main", {"/p/new.txt"}}}},
      {"no focus and no main: the smallest label",
       {"window-2", "window-1"},
       std::nullopt,
       {item(Kind::File, "/p/other.txt")},
       {{"window-1", {"/p/other.txt"}}}},
      {"the default keeps a file it shows itself",
       {"main", "window-1"},
       "main",
       {item(Kind::File, "/p/main.txt")},
       {{"main", {"/p/main.txt"}}}},
      {"folders and missing paths never follow tabs",
       {"main", "window-2"},
       std::nullopt,
       {item(Kind::Missing, "/p/shown.txt")},
       {{"main", {"/p/shown.txt"}}}},
      {"new files follow tabs like files; the same file twice is sent twice",
       {"main", "window-2"},
       std::nullopt,
       {item(Kind::NewFile, "/p/shown.txt"), item(Kind::File, "/p/a"), item(Kind::File, "/p/shown.txt")},
       {{"window-2", {"/p/shown.txt", "/p/shown.txt"}}, {"main", {"/p/a"}}}},
      {"groups of other windows in the order of their first item",
       {"main", "window-1", "window-2"},
       "main",
       {item(Kind::File, "/p/shown.txt"), item(Kind::File, "/p/both.txt"), item(Kind::File, "/p/shown.txt")},
       {{"window-2", {"/p/shown.txt", "/p/shown.txt"}}, {"window-1", {"/p/both.txt"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(shell::route_open_items(c.items, c.listeners, c.focused, tabs)), c.expected) << c.name;
}

TEST(RouteOpenItems, TabsNameTheSameFileThroughLinks) {
  TempDir dir;
  std::ofstream(dir / "real.txt") << "x";
  ASSERT_EQ(::symlink((dir / "real.txt").c_str(), (dir / "link.txt").c_str()), 0);
  // link.txt resolves to the file window-1 shows as real.txt, so the item is routed there although
  // the two path strings differ.
  auto groups =
      shell::route_open_items({item(Kind::File, dir / "link.txt")}, {"main", "window-1"}, "main", {{"window-1", {dir / "real.txt"}}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].label, "window-1");
}

// ---------------------------------------------------------------- delivery

class DeliveryTest : public ShellTest {};

TEST_F(DeliveryTest, ItemsWaitUntilAPageTakesThemOnce) {
  start();
  // No page has taken items yet, so both calls only queue; the take below returns all three in
  // arrival order.
  shell::deliver_open_items(host, {item(Kind::File, "/a"), item(Kind::Folder, "/b")});
  shell::deliver_open_items(host, {item(Kind::Missing, "/c")});
  EXPECT_TRUE(sent("open-files").empty());
  EXPECT_EQ(host.windows().size(), 1u);  // `main` is there to take them

  auto first = call("take_pending_open_files");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Json::parse(R"([{"kind":"file","path":"/a"},{"kind":"folder","path":"/b"},{"kind":"missing","path":"/c"}])"));
  EXPECT_EQ(*call("take_pending_open_files"), Json::array());
  // Taking is what registered "main" as a listener.
  EXPECT_EQ(inbox().lists.lock_anyway()->listeners, std::set<std::string>{"main"});
}

TEST_F(DeliveryTest, ListeningWindowsGetEventsAfterBeingBroughtForward) {
  start();
  ASSERT_TRUE(host.create_window(editor_window_spec("window-2", "index.html")));
  // Each take registers its window as a listener, which lets the delivery below send events
  // instead of queuing.
  ASSERT_TRUE(call("take_pending_open_files", Json::object(), "window-2"));
  ASSERT_TRUE(call("take_pending_open_files", Json::object(), "main"));
  ASSERT_TRUE(call("report_window_state",
                   {{"label", "window-2"},
                    {"tabs", {{{"path", "/p/shown.txt"}, {"cursorLine", 0}, {"cursorColumn", 0}, {"scrollTop", 0}, {"mode", "code"}}}},
                    {"activeTabIndex", 0}}));
  host.set_minimized("window-2", true);
  host.set_focused("main");

  // The folder goes to the focused window "main", the shown file to window-2. window-2 is
  // unminimized, and the groups are brought forward in group order.
  shell::deliver_open_items(host, {item(Kind::Folder, "/p"), item(Kind::File, "/p/shown.txt")});
  auto events = sent("open-files");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "window-2");
  EXPECT_EQ(events[0].payload, Json::parse(R"([{"kind":"file","path":"/p/shown.txt"}])"));
  EXPECT_EQ(events[1].target, "main");
  EXPECT_EQ(events[1].payload, Json::parse(R"([{"kind":"folder","path":"/p"}])"));
  EXPECT_FALSE(host.is_minimized("window-2"));
  EXPECT_EQ(host.focused_window(), "main");  // focused last, as its group came last
}

TEST_F(DeliveryTest, AProgramWithoutWindowsOpensOneForLateItems) {
  host.start({});
  // With no window open, a late item opens "window-1" and waits there to be taken.
  shell::deliver_open_items(host, {item(Kind::File, "/a")});
  EXPECT_TRUE(host.windows().contains("window-1"));
  auto taken = call("take_pending_open_files", Json::object(), "window-1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
}

TEST_F(DeliveryTest, CommandLineItemsBeforeReadyOpenNoWindow) {
  FlakyHost fresh;
  TempDir dir;
  std::ofstream(dir / "x.md") << "# x";
  // After the program name, arguments that begin with "-" or are empty give no item. A relative
  // path is made absolute against the working directory.
  prepare_host(fresh, {"quorlix", "-psn_0_1234", "", "--verbose", "-", dir / "x.md", "relative.txt"});
  fresh.start({});
  EXPECT_TRUE(fresh.windows().empty());
  auto lists = fresh.state<OpenFilesInbox>()->lists.lock_anyway();
  ASSERT_EQ(lists->pending.size(), 2u);
  EXPECT_EQ(lists->pending[0].path, dir / "x.md");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(lists->pending[1].path, std::string(cwd) + "/relative.txt");
}

TEST_F(DeliveryTest, OpenedUrlsBecomeItems) {
  start();
  ASSERT_TRUE(call("take_pending_open_files"));
  // The file URL is percent-decoded into a path and, as nothing exists there, becomes a missing
  // item; the https URL gives no item.
  host.deliver_run_event({host::RunEventKind::Opened, {"file:///Users/a/b%20c.txt", "https://example.com/x.txt"}});
  auto events = sent("open-files");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json::parse(R"([{"kind":"missing","path":"/Users/a/b c.txt"}])"));
}

TEST_F(DeliveryTest, OnlyAWindowWithItsOwnWebViewMayTakeItems) {
  start();
  // The label names no window, so the command fails and nobody is registered as a listener.
  auto r = call("take_pending_open_files", Json::object(), "no-such-window");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "current webview is not a WebviewWindow");
  EXPECT_TRUE(inbox().lists.lock_anyway()->listeners.empty());
}

}  // namespace
}  // namespace quorlix::shell::testing
