// The GIO backend under temporary XDG folders. GIO reads its folders once per process, so each
// case runs in a fresh process of its own (a death test in the "threadsafe" style re-runs this
// binary for the case) and reports a mismatch through its exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "default_app/default_app.h"

namespace quorlix::default_app {
namespace {

namespace fs = std::filesystem;

// Points every XDG variable at a fresh temporary tree and empties XDG_CURRENT_DESKTOP, so GIO
// reads and writes only the generic lists inside that tree. Passing installed adds a desktop entry
// named kDesktopEntryId to the user's applications folder.
struct Xdg {
  fs::path root;
  explicit Xdg(bool installed) {
    std::string pattern = (fs::temp_directory_path() / "quorlix-xdg-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    // The system folders are created but left empty, so no default and no application comes from
    // outside the tree.
    for (auto sub : {"config", "data/applications", "system-data", "system-config"}) fs::create_directories(root / sub);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "system-config").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    if (installed) {
      // The entry lists only text/plain, yet the later test claims csv and json through it
      // successfully.
      std::ofstream(root / "data/applications" / std::string(kDesktopEntryId))
          << "[Desktop Entry]\nType=Application\nName=Quorlix\nExec=true %F\nMimeType=text/plain;\n";
    }
  }
  // Reads the user's mimeapps.list. A missing file reads as empty text, which is what "nothing
  // changed" means in the first test.
  [[nodiscard]] std::string mimeapps() const {
    std::ifstream in(root / "config/mimeapps.list");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// Builds a FileType with only an id and MIME types, which is all that make_default is given in
// these tests.
FileType type(std::string id, std::vector<std::string> mime) {
  FileType t;
  t.id = std::move(id);
  t.mime = std::move(mime);
  return t;
}

// Runs `body` in a fresh process; an empty answer is a pass, any other text the failure.
#define EXPECT_IN_FRESH_PROCESS(...)                                             \
  EXPECT_EXIT(                                                                   \
      {                                                                          \
        std::string failure = (__VA_ARGS__)();                                   \
        if (!failure.empty()) std::cerr << "MISMATCH: " << failure << std::endl; \
        std::_Exit(failure.empty() ? 0 : 1);                                     \
      },                                                                         \
      ::testing::ExitedWithCode(0), "")

class GioDefaultAppTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for each death test, so every case starts in a
  // process where GIO has not yet read its folders.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GioDefaultAppTest, WithoutTheDesktopEntryNothingChanges) {
  EXPECT_IN_FRESH_PROCESS([] {
    Xdg xdg(false);
    auto backend = make_system_backend();
    auto r = backend->make_default({type("markdown", {"text/markdown"})});
    // Without the installed entry, the backend must refuse with the exact message and write
    // nothing.
    if (r) return std::string("make_default succeeded");
    if (r.error() != "Quorlix can make itself the default app only when it runs as an installed app (com.quorlix.app.desktop).")
      return r.error();
    if (!xdg.mimeapps().empty()) return "mimeapps.list was written: " + xdg.mimeapps();
    return std::string();
  });
}

TEST_F(GioDefaultAppTest, ClaimsEveryMimeTypeInOrderAndReadsItBack) {
  EXPECT_IN_FRESH_PROCESS([] {
    Xdg xdg(true);
    auto backend = make_system_backend();
    auto before = commands::default_app_status_json(build_default_app_status(*backend));
    for (const auto& row : before["rows"])
      if (!row["currentApp"].is_null() || row["isDefault"] != false) return "before: " + row.dump();
    if (before["platform"] != "linux" || before["canSet"] != true) return before.dump();

    auto made = make_default_app(*backend, {"csv", "json"});
    if (!made) return made.error();
    auto after = commands::default_app_status_json(*made);
    const std::string list = xdg.mimeapps();
    auto at = [&](const std::string& mime) { return list.find(mime + "=" + std::string(kDesktopEntryId)); };
    // csv was requested before json, so csv's two MIME types and then json's two must appear in
    // that order, each assigned to our entry.
    std::vector<std::size_t> positions = {at("text/csv"), at("text/tab-separated-values"), at("application/json"), at("application/json5")};
    for (std::size_t k = 0; k < positions.size(); ++k)
      if (positions[k] == std::string::npos || (k > 0 && positions[k] < positions[k - 1])) return "order in mimeapps.list:\n" + list;
    for (const auto& row : after["rows"]) {
      bool chosen = row["id"] == "csv" || row["id"] == "json";
      // Both chosen rows must read back as default and name Quorlix, and every other row must
      // still read false.
      if (row["isDefault"] != chosen) return "after: " + row.dump();
      if (chosen && row["currentApp"] != "Quorlix") return "after: " + row.dump();
    }
    return std::string();
  });
}

TEST_F(GioDefaultAppTest, StopsAtTheFirstFailureKeepingEarlierChanges) {
  EXPECT_IN_FRESH_PROCESS([] {
    Xdg xdg(true);
    auto backend = make_system_backend();
    // Record b's first MIME type is not a valid type name, so the backend must fail there and
    // never reach text/x-never.
    auto r = backend->make_default({type("a", {"text/x-first"}), type("b", {"not a type", "text/x-never"})});
    if (r) return std::string("make_default succeeded");
    if (r.error() != "Linux doesn't know the type not a type") return r.error();
    const std::string list = xdg.mimeapps();
    // The earlier record's claim must stay written, since a failure rolls nothing back.
    if (list.find("text/x-first=") == std::string::npos) return "the earlier change is gone:\n" + list;
    if (list.find("text/x-never") != std::string::npos) return "went on after the failure:\n" + list;
    return std::string();
  });
}

}  // namespace
}  // namespace quorlix::default_app
