/*
 * Tests the session store. report_window_state records each window's tabs, save_session writes
 * them as pretty JSON to Library/Application Support/Quorlix/session.json under HOME, and
 * load_session reads them back with an exists flag per tab. The fixture points HOME at a temporary
 * folder, starts the shell, drives the commands through call and inspects the file and the shared
 * window_states map. Further tests pin exact parse errors with line and column, a nesting limit,
 * refusal of non-regular files, an old file surviving a failed write, no rewrite of an unchanged
 * session, and label order.
 */
#include "shell/session.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/detail/session_json.h"
#include "shell_fixture.h"

namespace quorlix::shell::testing {
namespace {

// Reads a whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A tab in object form; cursorColumn is fixed at 3, which the load test reads back.
Json tab(Json path, std::uint64_t line, double scroll, std::string mode) {
  return {{"path", path}, {"cursorLine", line}, {"cursorColumn", 3}, {"scrollTop", scroll}, {"mode", mode}};
}

class SessionTest : public ShellTest {
 protected:
  // HOME is saved, then replaced before the base SetUp and start run, so the session path built
  // from it lands in the temporary folder. TearDown restores a saved value.
  void SetUp() override {
    old_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    ::setenv("HOME", home.path().c_str(), 1);
    ShellTest::SetUp();
    start();
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }
  std::string session_path() { return home / "Library/Application Support/Quorlix/session.json"; }
  void write_session(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(session_path()).parent_path());
    std::ofstream(session_path(), std::ios::binary) << text;
  }
  void report(const std::string& label, Json tabs, std::uint64_t active = 0) {
    auto r = call("report_window_state", {{"label", label}, {"tabs", tabs}, {"activeTabIndex", active}});
    ASSERT_TRUE(r) << r.error();
  }

  TempDir home;

 private:
  std::optional<std::string> old_home_;
};

// Windows are saved "main" first, then window-10 before window-2 by byte order. The largest u64 is
// written in full, 12.5 and 1e16 keep their forms, and a zero scroll is written as 0.0. An active
// index past the last tab is kept. The file and its folder get modes 0600 and 0700.
TEST_F(SessionTest, SavedFileIsThePrettyFormInWindowOrder) {
  for (auto label : {"window-2", "window-10"}) ASSERT_TRUE(host.create_window(editor_window_spec(label, "index.html")));
  report("window-2", Json::array({tab(nullptr, 1, 0, "plaintext")}));
  report("main", Json::array({tab("/tmp/a \"q\".md", 18446744073709551615u, 12.5, "markdown"), tab("/x", 0, 1e16, "code")}), 7);
  report("window-10", Json::array());
  ASSERT_TRUE(call("save_session"));

  EXPECT_EQ(read_file(session_path()), R"({
  "windows": [
    {
      "tabs": [
        {
          "path": "/tmp/a \"q\".md",
          "cursorLine": 18446744073709551615,
          "cursorColumn": 3,
          "scrollTop": 12.5,
          "mode": "markdown"
        },
        {
          "path": "/x",
          "cursorLine": 0,
          "cursorColumn": 3,
          "scrollTop": 1e16,
          "mode": "code"
        }
      ],
      "activeTabIndex": 7
    },
    {
      "tabs": [],
      "activeTabIndex": 0
    },
    {
      "tabs": [
        {
          "path": null,
          "cursorLine": 1,
          "cursorColumn": 3,
          "scrollTop": 0.0,
          "mode": "plaintext"
        }
      ],
      "activeTabIndex": 0
    }
  ]
})");
  struct stat st {};
  ASSERT_EQ(::stat(session_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home / "Library/Application Support/Quorlix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// While quitting, a window that is not open keeps its saved state. Otherwise window-5 is dropped
// from both the file and window_states.
TEST_F(SessionTest, SavePrunesClosedWindowsUnlessQuitting) {
  report("main", Json::array());
  report("window-5", Json::array());  // no such window is open
  state().quitting = true;
  ASSERT_TRUE(call("save_session"));
  EXPECT_EQ(Json::parse(read_file(session_path()))["windows"].size(), 2u);
  state().quitting = false;
  ASSERT_TRUE(call("save_session"));
  EXPECT_EQ(Json::parse(read_file(session_path()))["windows"].size(), 1u);
  EXPECT_FALSE(state().window_states.lock_anyway()->contains("window-5"));
}

TEST_F(SessionTest, ReportsReplaceAndRejectBadTabsWholly) {
  report("main", Json::array({tab("/a", 1, 0, "code")}));
  // A tab may also be a five-element array in field order path, line, column, scroll, mode; this
  // second report replaces the first entirely.
  report("main", Json::array({Json::array({nullptr, 2, 3, 4.5, "plaintext"})}), 9);
  {
    auto states = state().window_states.lock_anyway();
    ASSERT_EQ(states->size(), 1u);
    const auto& w = states->at("main");
    ASSERT_EQ(w.tabs.size(), 1u);
    EXPECT_FALSE(w.tabs[0].path);
    EXPECT_EQ(w.tabs[0].cursor_line, 2u);
    EXPECT_EQ(w.tabs[0].scroll_top, 4.5);
    EXPECT_EQ(w.active_tab_index, 9u);
  }
  Json no_path = tab(nullptr, 0, 0, "code");
  no_path.erase("path");
  // An absent path key reads the same as a null path.
  report("window-1", Json::array({no_path}));
  EXPECT_FALSE(state().window_states.lock_anyway()->at("window-1").tabs[0].path);

  const std::string prefix = "invalid args `tabs` for command `report_window_state`: ";
  Json no_mode = tab("/a", 0, 0, "code");
  no_mode.erase("mode");
  Json null_scroll = tab("/a", 0, 0, "code");
  null_scroll["scrollTop"] = nullptr;
  Json negative_line = tab("/a", 0, 0, "code");
  negative_line["cursorLine"] = -1;
  // Each bad list fails the whole report with the prefix plus a cause, and nothing is stored for
  // window-9.
  const std::pair<Json, std::string> bad[] = {
      {Json::array({no_mode}), "missing field `mode`"},
      {Json::array({null_scroll}), "invalid type: null, expected f64"},
      {Json::array({negative_line}), "invalid value: integer `-1`, expected u64"},
      {Json::array({Json::array({nullptr, 1, 2, 3.0})}), "invalid length 4, expected struct TabState with 5 elements"},
      {Json::array({Json::array({nullptr, 1, 2, 3.0, "code", 6})}), "invalid length 6, expected fewer elements in array"},
      {Json::array({"x"}), "invalid type: string \"x\", expected struct TabState"},
      {Json::object(), "invalid type: map, expected a sequence"},
  };
  for (const auto& [tabs, cause] : bad) {
    auto r = call("report_window_state", {{"label", "window-9"}, {"tabs", tabs}, {"activeTabIndex", 0}});
    ASSERT_FALSE(r) << tabs;
    EXPECT_EQ(r.error(), prefix + cause);
  }
  EXPECT_FALSE(state().window_states.lock_anyway()->contains("window-9"));
}

// Several faults in one reported tab: elements are read before an array's length is judged, an
// object's values (in field order, cursorLine before cursorColumn) before its absent keys.
TEST(TabStateJson, FirstOfSeveralFaults) {
  // For example, [null, -1, 2] fails on the -1 before its length 3 is judged. An object with
  // cursorLine "a" and cursorColumn "b" reports the cursorLine value whatever the key order.
  const std::pair<Json, std::string> cases[] = {
      {Json::array({nullptr, -1, 2}), "invalid value: integer `-1`, expected u64"},
      {Json::array({5}), "invalid type: integer `5`, expected a string"},
      {Json::array(), "invalid length 0, expected struct TabState with 5 elements"},
      {Json::array({nullptr, 1, 2, 3.0, 7, 6}), "invalid type: integer `7`, expected a string"},
      {{{"cursorLine", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"mode", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"cursorColumn", "b"}, {"cursorLine", "a"}, {"scrollTop", 0.0}, {"mode", "code"}}, "invalid type: string \"a\", expected u64"},
      {Json::object(), "missing field `cursorLine`"},
      {3, "invalid type: integer `3`, expected struct TabState"},
  };
  for (const auto& [value, cause] : cases) {
    auto r = commands::parse_tab_state(value);
    ASSERT_FALSE(r) << value;
    EXPECT_EQ(r.error(), cause) << value;
  }
}

TEST_F(SessionTest, LoadGivesTabsBackWithExistsFlags) {
  // With no session file, loading gives an empty window list rather than an error.
  EXPECT_EQ(*call("load_session"), Json({{"windows", Json::array()}}));

  TempDir files;
  std::ofstream(files / "here.txt") << "x";
  std::filesystem::create_directory(files / "folder");
  report("main",
         Json::array({tab(files / "here.txt", 1, 0, "code"), tab(files / "gone.txt", 2, 0, "code"), tab(files / "folder", 3, 0, "code"),
                      tab(nullptr, 4, 0, "plaintext")}),
         7);
  ASSERT_TRUE(call("save_session"));
  auto loaded = call("load_session");
  ASSERT_TRUE(loaded) << loaded.error();
  const auto& tabs = (*loaded)["windows"][0]["tabs"];
  std::vector<bool> exists;
  for (const auto& t : tabs) exists.push_back(t["exists"].get<bool>());
  // A tab exists when its path names an existing regular file or when it has no path; a missing
  // file and a folder both give false.
  EXPECT_EQ(exists, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ((*loaded)["windows"][0]["activeTabIndex"], 7);
  EXPECT_EQ(tabs[3]["path"], nullptr);
  EXPECT_EQ(tabs[0]["cursorColumn"], 3);
}

TEST_F(SessionTest, LoadErrorsSayWhere) {
  // Unknown fields are skipped however deep they go, and "[[]]" loads as a session written as an
  // array holding an empty window list. An empty expected error means the text must load.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `windows` at line 1 column 2"},
      {"{\"windows\": [], \"extra\": {\"deep\": [1, 2]}}", ""},
      {"[[]]", ""},
      {"{\"windows\": []} x", "trailing characters at line 1 column 17"},
      {"{\"windows\": [], \"windows\": []}", "duplicate field `windows` at line 1 column 25"},
      {"{\"windows\": [\n  {\"tabs\": [], \"activeTabIndex\": -1}]}", "invalid value: integer `-1`, expected u64 at line 2 column 35"},
      {"{\"windows\": [{\"tabs\": [{\"cursorLine\": 0, \"cursorColumn\": 0, \"scrollTop\": null, \"mode\": \"x\"}], \"activeTabIndex\": "
       "0}]}",
       "invalid type: null, expected f64 at line 1 column 77"},
      {"{\"windows\": [{\"tabs\": [[null, 1, 2, 3.0]], \"activeTabIndex\": 0}]}",
       "invalid length 4, expected struct TabState with 5 elements at line 1 column 40"},
      {"{\"windows\": [{\"tabs\": [], \"activeTabIndex\": 0},]}", "trailing comma at line 1 column 48"},
      {"{\"windows\": [", "EOF while parsing a list at line 1 column 13"},
      {"{\"windows\" []}", "expected `:` at line 1 column 12"},
      {"{\"windows\": \"x\"}", "invalid type: string \"x\", expected a sequence at line 1 column 15"},
  };
  for (const auto& [text, error] : cases) {
    write_session(text);
    auto r = call("load_session");
    if (error.empty()) {
      EXPECT_TRUE(r) << text << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

// An unknown value `levels` deep: arrays, objects {"a": ...}, or both in turn.
std::string nested(std::size_t levels, char shape) {
  // With 'm', even levels are arrays and odd ones objects, so nested(2, 'm') is "[{\"a\": 1}]".
  // Each object level adds 6 bytes before the value, each array level 1.
  std::string head, tail;
  for (std::size_t k = 0; k < levels; ++k) {
    const bool object = shape == '{' || (shape == 'm' && k % 2 == 1);
    head += object ? "{\"a\": " : "[";
    tail.insert(tail.begin(), object ? '}' : ']');
  }
  return head + "1" + tail;
}

TEST_F(SessionTest, DeepValuesAreRefusedInEveryShapeWithoutCrashing) {
  // The start is read at every launch, so a deep file must fail, never crash. The limit counts
  // from the unknown value: its 128th bracket is refused, wherever it sits.
  const std::string top = "{\"windows\": [], \"x\": ";  // 21 bytes before the value
  const std::string in_tab =
      "{\"windows\": [{\"tabs\": [{\"cursorLine\": 0, \"cursorColumn\": 0, \"scrollTop\": 0, "
      "\"mode\": \"x\", \"x\": ";
  const std::string tab_end = "}], \"activeTabIndex\": 0}]}";
  struct Case {
    std::string name, text, error;
  };
  // Worked columns: with 21 bytes before the value, the 128th "[" sits at column 21 + 127 + 1 =
  // 149, and with 6-byte object levels at 21 + 127 × 6 + 1 = 784. Mixed, the first 127 levels are
  // 64 arrays and 63 objects: 21 + 64 + 378 + 1 = 464. The unclosed case fails earlier, at column
  // 23, where the second "{" stands in place of a key.
  const Case cases[] = {
      {"arrays, 30,000", top + nested(30000, '[') + "}", "recursion limit exceeded at line 1 column 149"},
      {"objects, 30,000", top + nested(30000, '{') + "}", "recursion limit exceeded at line 1 column 784"},
      {"mixed, 30,000", top + nested(30000, 'm') + "}", "recursion limit exceeded at line 1 column 464"},
      {"objects in a tab", in_tab + nested(30000, '{') + tab_end,
       "recursion limit exceeded at line 1 column " + std::to_string(in_tab.size() + 127 * 6 + 1)},
      {"objects, unclosed", top + std::string(30000, '{'), "key must be a string at line 1 column 23"},
      {"arrays below the limit", top + nested(127, '[') + "}", ""},
      {"objects below the limit", top + nested(127, '{') + "}", ""},
      {"mixed below the limit", in_tab + nested(127, 'm') + tab_end, ""},
  };
  for (const auto& c : cases) {
    write_session(c.text);
    auto r = call("load_session");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(SessionTest, ABadByteInAMisplacedStringIsNamedInTheFault) {
  // Found by fuzzing: the fault once carried the JSON library's own exception text instead.
  write_session("{\"windows\": [{\"tabs\": [], \"activeTabIndex\": \"a\x9e\"}]}");
  auto r = call("load_session");
  ASSERT_FALSE(r);
  // The stray byte 0x9E shows up as the replacement character in the quoted string. Column 48 is
  // that of the string's closing quote, counting the bad byte as one column.
  EXPECT_EQ(r.error(), "invalid type: string \"a\xEF\xBF\xBD\", expected u64 at line 1 column 48");
}

TEST_F(SessionTest, OnlyARegularFileIsReadAndNothingWaits) {
  const std::string path = session_path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The FIFO and the link to a device give the not-regular message. A socket and a folder give the
  // system's own error text with its number.
  const std::string not_regular = "cannot open " + path + ": it is not a regular file (a pipe, socket or device)";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      // A FIFO without a writer once held the main thread in open() for good.
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, not_regular},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", path); }, not_regular},
      {"socket",
       [&] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "No such device or address (os error 6)"},
      {"folder", [&] { std::filesystem::create_directory(path); }, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // Each case starts with nothing at the path, so make can create its own kind of entry there.
    std::filesystem::remove(path);
    c.make();
    // Answered at all is what counts: a blocking open would never return.
    auto r = call("load_session");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  std::filesystem::remove(path);
}

TEST_F(SessionTest, AFailedWriteLeavesTheOldFileIntact) {
  report("main", Json::array({tab("/a", 1, 0, "code")}));
  ASSERT_TRUE(call("save_session"));
  const std::string before = read_file(session_path());

  std::vector<Json> many;
  for (int i = 0; i < 200; ++i) many.push_back(tab("/a/long/path/" + std::to_string(i), 1, 0, "code"));
  report("main", many);
  // A file-size limit makes the write fail part-way, as a full disk would.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The call runs under the small limit, which the next line restores before any assertion, so a
  // failing check cannot carry it into later tests.
  auto r = call("save_session");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("File too large"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(session_path()), before);
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(std::filesystem::path(session_path()).parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The page saves on a timer: a session unchanged since it was written is not written again,
// while a change, a file removed or replaced meanwhile, or a failed write is written at the next save.
TEST_F(SessionTest, AnUnchangedSessionIsNotWrittenAgain) {
  const auto inode = [&] {
    struct stat st {};
    return ::stat(session_path().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  report("main", Json::array({tab("/a", 1, 0, "code")}));
  ASSERT_TRUE(call("save_session"));
  // An unchanged inode shows the unchanged session was not rewritten. After the cursor moves, a
  // new inode shows the file was replaced rather than overwritten in place.
  const auto first = inode();
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(call("save_session"));
  EXPECT_EQ(inode(), first);

  report("main", Json::array({tab("/a", 2, 0, "code")}));
  ASSERT_TRUE(call("save_session"));
  EXPECT_NE(inode(), first);
  EXPECT_EQ(Json::parse(read_file(session_path()))["windows"][0]["tabs"][0]["cursorLine"], 2);

  ASSERT_EQ(::unlink(session_path().c_str()), 0);
  ASSERT_TRUE(call("save_session"));
  EXPECT_EQ(Json::parse(read_file(session_path()))["windows"][0]["tabs"][0]["cursorLine"], 2);

  { std::ofstream(session_path(), std::ios::trunc) << "{}"; }
  // The file was overwritten with "{}" outside the store, and this save writes the session again.
  ASSERT_TRUE(call("save_session"));
  EXPECT_EQ(Json::parse(read_file(session_path()))["windows"][0]["tabs"][0]["cursorLine"], 2);
}

TEST(SessionLabels, MainFirstThenBytes) {
  std::vector<std::string> labels = {"window-2", "main", "window-10", "window-1", "a"};
  // "main" sorts first; other labels compare by bytes, so "a" < "window-1" < "window-10" <
  // "window-2".
  std::stable_sort(labels.begin(), labels.end(), shell::session_label_before);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "a", "window-1", "window-10", "window-2"}));
}

}  // namespace
}  // namespace quorlix::shell::testing
