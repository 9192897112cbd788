// The update service's bookkeeping over a scripted updater: the throttle and its record, the
// pending update and the download slot, the progress of a download, and the flags of an
// installation.
#include "updater/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "temp_dir.h"
#include "updater/check_record.h"

namespace quorlix::updater {
namespace {

using testing::TempDir;

// A fixed clock reading in seconds; the throttle cases give their records relative to it, a day
// being 86,400 seconds.
constexpr std::uint64_t kNow = 1'700'000'000;

// The url ends in the version, so a test can tell from the url which release became pending.
PendingUpdate release(const std::string& version) {
  return PendingUpdate{version, "0.1.8", "notes", "2025-01-31T12:00:00Z", "https://example.org/" + version, "sig"};
}

// What the scripted updater answers, and what it was asked.
struct Script {
  // By default the check finds nothing, which the service reports as UpToDate.
  Result<std::optional<PendingUpdate>> check = std::optional<PendingUpdate>{};
  std::vector<std::string> pieces;  // the download's body, piece by piece
  // Passed unchanged as the total with every piece report.
  std::optional<std::uint64_t> total;
  std::string download_error;  // fails after the pieces when set
  std::string install_error;
  std::string build_error;  // the updater cannot be built
  // Counters the tests read to tell whether the factory ran and which backend calls happened.
  int built = 0, checks = 0, downloads = 0, installs = 0;
  std::vector<std::string> installed_versions;
};

// Answers from a Script held by reference, so the Script must outlive it and every count it
// records is visible to the test.
class ScriptedBackend final : public UpdateBackend {
 public:
  explicit ScriptedBackend(Script& s) : s_(s) {}
  Result<std::optional<PendingUpdate>> check() override {
    ++s_.checks;
    return s_.check;
  }
  Result<Package> download(const PendingUpdate&, const PieceReport& report) override {
    ++s_.downloads;
    std::string all;
    for (const auto& piece : s_.pieces) {
      all += piece;
      // Each report carries only that piece's size, not a running sum, so any running totals a
      // test sees are added up by the service.
      report(piece.size(), s_.total);
    }
    // The error comes only after every piece was reported, so a failing download still produces
    // progress events.
    if (!s_.download_error.empty()) return std::unexpected(s_.download_error);
    return Package::copy_of(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  }
  // The version is recorded only when the install succeeds, so installed_versions lists installs
  // that took effect.
  Result<void> install(const PendingUpdate& update, const Package&) override {
    ++s_.installs;
    if (!s_.install_error.empty()) return std::unexpected(s_.install_error);
    s_.installed_versions.push_back(update.version);
    return {};
  }

 private:
  Script& s_;
};

class ServiceTest : public ::testing::Test {
 protected:
  // Every call of the returned factory counts one build and yields either build_error or a fresh
  // ScriptedBackend over the fixture's script.
  BackendFactory factory() {
    return [this]() -> Result<std::unique_ptr<UpdateBackend>> {
      ++script.built;
      if (!script.build_error.empty()) return std::unexpected(script.build_error);
      return std::unique_ptr<UpdateBackend>(std::make_unique<ScriptedBackend>(script));
    };
  }
  // The clock reads kNow, then a little later for every further reading.
  Result<CheckOutcome> check(bool manual) {
    // With readings at 0 the first reading is kNow and the next kNow + 7; the manual test shows
    // that only one reading is taken.
    return check_for_update(manager, factory(), dir.path(), manual, [this] { return kNow + 7 * readings++; });
  }
  std::string record() const { return dir.read("updater.json"); }

  // Collects the progress pairs and the count of finish calls a DownloadReport receives.
  struct Events {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    int finished = 0;
  };
  Result<void> download(Events& events) {
    // Both lambdas capture events by reference: the first appends every progress pair it is given,
    // the second counts finish calls.
    DownloadReport report{[&](std::uint64_t d, std::optional<std::uint64_t> t) { events.progress.emplace_back(d, t); },
                          [&] { ++events.finished; }};
    return download_update(manager, factory(), report);
  }
  void fill_slot(const std::string& version, bool installed) {
    // Writes the slot directly under lock_anyway to set up states that would otherwise need a
    // download or an install.
    auto slot = manager.download_slot.lock_anyway();
    slot->update = release(version);
    // Three bytes stand in for a downloaded package, enough for tests that only ask whether bytes
    // are present.
    slot->bytes = *Package::copy_of(std::vector<std::uint8_t>{1, 2, 3});
    slot->installed = installed;
  }

  TempDir dir;
  UpdateManager manager;
  Script script;
  int readings = 0;
};

TEST_F(ServiceTest, AutomaticChecksWithinADayOfTheRecordAreSkipped) {
  struct Case {
    std::string record;  // empty: no file
    bool skipped;
  } cases[] = {
      {"", false},
      {R"({"lastCheck":1700000000})", true},   // now
      {R"({"lastCheck":1699913601})", true},   // now - 86,399
      {R"({"lastCheck":1699913600})", false},  // now - 86,400
      {R"({"lastCheck":1700000001})", false},  // a second in the future
      {R"({"lastCheck":1700000000,"other":[1,2]})", true},
      {" {\"lastCheck\" : 1700000000}\n", true},
      {R"({"lastCheck":null})", false},
      {R"({})", false},
      {R"({"lastCheck":-5})", false},
      {R"({"lastCheck":1.5})", false},
      {R"({"lastCheck":1.7e9})", false},
      {R"({"lastCheck":"1700000000"})", false},
      {R"({"lastCheck":18446744073709551616})", false},
      {R"([1700000000])", false},
      {R"({"lastCheck":1700000000} x)", false},
      {"not json", false},
      {"{\"lastCheck\":1700000000,\"x\":\"\xff\"}", false},
  };
  // A record counts only as an object whose lastCheck is a whole, non-negative, 64-bit number in
  // valid JSON with nothing after it; anything else, including a stray byte in another key's
  // string, counts as no record, so the check runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // A fresh folder, manager and backend per case, so no record or slot carries over.
    TempDir fresh;
    if (!c.record.empty()) fresh.write("updater.json", c.record);
    Script s;
    s.check = std::optional<PendingUpdate>{};
    UpdateManager m;
    int built = 0;
    BackendFactory make = [&]() -> Result<std::unique_ptr<UpdateBackend>> {
      ++built;
      return std::unique_ptr<UpdateBackend>(std::make_unique<ScriptedBackend>(s));
    };
    // Automatic (manual false) with the clock fixed at kNow, so a record written here must hold
    // exactly kNow.
    auto outcome = check_for_update(m, make, fresh.path(), false, [] { return kNow; });
    ASSERT_TRUE(outcome);
    // The boundary: now minus 86,399 is skipped and now minus 86,400 is not, and a record a second
    // in the future does not throttle.
    if (c.skipped) {
      EXPECT_EQ(outcome->status, CheckOutcome::Status::Skipped);
      EXPECT_EQ(built, 0);
      // A skipped check must leave the file byte for byte, extra keys and spacing included.
      EXPECT_EQ(fresh.read("updater.json"), c.record);
    } else {
      EXPECT_EQ(outcome->status, CheckOutcome::Status::UpToDate);
      EXPECT_EQ(s.checks, 1);
      // Whatever was there, the record now holds the one key.
      EXPECT_EQ(fresh.read("updater.json"), R"({"lastCheck":1700000000})");
    }
  }
}

TEST_F(ServiceTest, AManualCheckAlwaysAsksAndRecordsTheTimeAfterTheCheck) {
  dir.write("updater.json", R"({"lastCheck":1700000000})");
  // Manual, so it runs even though the record is exactly now, which would throttle an automatic
  // check.
  auto outcome = check(true);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, CheckOutcome::Status::UpToDate);
  EXPECT_EQ(script.checks, 1);
  EXPECT_EQ(record(), R"({"lastCheck":1700000000})");  // manual: the clock is read once, after the check
  // The record is written through a .tmp sibling, which must be gone afterwards.
  EXPECT_FALSE(dir.exists("updater.json.tmp"));
}

TEST_F(ServiceTest, AFailedCheckChangesNothing) {
  // A record of 1 is long past, so the automatic check is not throttled and reaches the backend.
  dir.write("updater.json", R"({"lastCheck":1})");
  // A filled slot, which must survive the failed check.
  fill_slot("1.0.0", true);
  script.check = std::unexpected(std::string("Could not fetch a valid release JSON from the remote: offline"));
  auto outcome = check(false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Could not fetch a valid release JSON from the remote: offline");
  EXPECT_EQ(record(), R"({"lastCheck":1})");
  // A failed check sets no pending update.
  EXPECT_FALSE(*manager.pending_update.lock_anyway());
  EXPECT_TRUE(manager.download_slot.lock_anyway()->bytes);

  script.build_error = "Updater does not have any endpoints set.";
  EXPECT_EQ(check(true).error(), "Updater does not have any endpoints set.");
  // A factory error stops even a manual check before the backend is asked, so checks stays at 1
  // and the record is untouched.
  EXPECT_EQ(script.checks, 1);
  EXPECT_EQ(record(), R"({"lastCheck":1})");
}

TEST_F(ServiceTest, AFoundUpdateBecomesPendingAndEmptiesASlotOfAnotherVersion) {
  fill_slot("1.0.0", true);
  script.check = std::optional<PendingUpdate>{release("1.0.0")};
  // The found version matches the slot's, so the slot keeps its bytes and its installed flag.
  auto same = check(true);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, CheckOutcome::Status::Available);
  EXPECT_EQ(same->update->version, "1.0.0");
  EXPECT_EQ(manager.pending_update.lock_anyway()->value().url, "https://example.org/1.0.0");
  {
    auto slot = manager.download_slot.lock_anyway();
    EXPECT_TRUE(slot->bytes);
    EXPECT_TRUE(slot->installed);
  }
  // A different version empties all three slot fields, so old bytes can never be installed as the
  // new version.
  script.check = std::optional<PendingUpdate>{release("1.1.0")};
  ASSERT_TRUE(check(true));
  EXPECT_EQ(manager.pending_update.lock_anyway()->value().version, "1.1.0");
  auto slot = manager.download_slot.lock_anyway();
  EXPECT_FALSE(slot->update);
  EXPECT_FALSE(slot->bytes);
  EXPECT_FALSE(slot->installed);
}

TEST_F(ServiceTest, NoUpdateLeavesThePendingUpdateAndTheSlot) {
  *manager.pending_update.lock_anyway() = release("1.0.0");
  fill_slot("1.0.0", false);
  // An UpToDate answer must not clear a pending update found earlier, nor the slot.
  ASSERT_EQ(check(true)->status, CheckOutcome::Status::UpToDate);
  EXPECT_EQ(manager.pending_update.lock_anyway()->value().version, "1.0.0");
  EXPECT_TRUE(manager.download_slot.lock_anyway()->bytes);
}

TEST_F(ServiceTest, ARecordThatCannotBeWrittenIsReportedAndTheAnswerStands) {
  // A file named blocked cannot be used as a folder, so writing the record beneath it fails.
  dir.write("blocked", "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  auto outcome = check_for_update(manager, factory(), dir.file("blocked") + "/Quorlix", true, [] { return kNow; });
  auto said = ::testing::internal::GetCapturedStderr();
  // The failed record write is only logged to stderr; the backend's answer is still returned as
  // the outcome.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, CheckOutcome::Status::UpToDate);
  EXPECT_EQ(said, "updater: couldn't record the check time: Not a directory (os error 20)\n");
}

TEST_F(ServiceTest, ADownloadReportsItsPiecesThenFillsTheSlot) {
  Events events;
  // Without a pending update the download fails before the factory runs, so built stays 0.
  EXPECT_EQ(download(events).error(), "No update to download. Check for updates first.");
  EXPECT_EQ(script.built, 0);

  *manager.pending_update.lock_anyway() = release("1.1.0");
  script.pieces = {"abc", "defgh", "ij"};
  script.total = 10;
  ASSERT_TRUE(download(events));
  using P = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
  // Progress is cumulative: pieces of 3, 5 and 2 bytes give 3, 8 and 10, each with the total 10.
  EXPECT_EQ(events.progress, (std::vector<P>{{3, 10}, {8, 10}, {10, 10}}));
  EXPECT_EQ(events.finished, 1);
  // The in-progress flag is cleared again once the download ends.
  EXPECT_FALSE(manager.download_in_progress.load());
  {
    auto slot = manager.download_slot.lock_anyway();
    EXPECT_EQ(slot->update->version, "1.1.0");
    EXPECT_EQ(slot->bytes->size(), 10u);
    EXPECT_FALSE(slot->installed);
  }

  // The same version again: finished at once, nothing fetched.
  Events again;
  // The slot already holds bytes for 1.1.0, so the service calls finish once without fetching
  // again.
  ASSERT_TRUE(download(again));
  EXPECT_TRUE(again.progress.empty());
  EXPECT_EQ(again.finished, 1);
  EXPECT_EQ(script.downloads, 1);
}

TEST_F(ServiceTest, OneDownloadAtATimeAndAFailedOneLeavesTheSlot) {
  fill_slot("1.0.0", true);
  *manager.pending_update.lock_anyway() = release("1.1.0");
  // Setting the flag by hand stands for a download that is already running.
  manager.download_in_progress = true;
  Events events;
  EXPECT_EQ(download(events).error(), "The update is already downloading.");
  EXPECT_TRUE(manager.download_in_progress.load());  // it belongs to the download that runs
  manager.download_in_progress = false;

  script.pieces = {"abc"};
  script.download_error = "`Download request failed with status: 404 Not Found`";
  // The backend's error passes through unchanged.
  EXPECT_EQ(download(events).error(), "`Download request failed with status: 404 Not Found`");
  // The one piece was reported before the failure, but finish never runs.
  EXPECT_EQ(events.progress.size(), 1u);
  EXPECT_EQ(events.finished, 0);
  EXPECT_FALSE(manager.download_in_progress.load());
  auto slot = manager.download_slot.lock_anyway();
  // The slot keeps its earlier 1.0.0 state, installed flag included.
  EXPECT_EQ(slot->update->version, "1.0.0");
  EXPECT_TRUE(slot->installed);
}

TEST_F(ServiceTest, AnInstallHappensOnceAndMarksTheRestart) {
  // An empty slot is refused before anything is installed.
  EXPECT_EQ(install_update(manager, factory()).error(), "The update hasn't been downloaded yet.");
  EXPECT_FALSE(manager.restart_pending.load());

  fill_slot("1.1.0", false);
  script.install_error = "Failed to move the new app into place: Permission denied (os error 13)";
  // A failed install leaves installed and restart_pending false, so cancel_restart finds nothing
  // and returns nullopt.
  EXPECT_EQ(install_update(manager, factory()).error(), script.install_error);
  EXPECT_FALSE(manager.download_slot.lock_anyway()->installed);
  EXPECT_FALSE(manager.restart_pending.load());
  EXPECT_EQ(cancel_restart(manager), std::nullopt);

  script.install_error.clear();
  ASSERT_TRUE(install_update(manager, factory()));
  // The second call sees installed already set and succeeds without installing again, so one
  // version is recorded.
  ASSERT_TRUE(install_update(manager, factory()));
  EXPECT_EQ(script.installed_versions, std::vector<std::string>{"1.1.0"});
  EXPECT_TRUE(manager.download_slot.lock_anyway()->installed);
  EXPECT_TRUE(manager.restart_pending.load());

  // cancel_restart yields true while a restart is pending and clears it; a second call then yields
  // nullopt.
  EXPECT_EQ(cancel_restart(manager), std::optional<bool>(true));
  EXPECT_FALSE(manager.restart_pending.load());
  EXPECT_EQ(cancel_restart(manager), std::nullopt);
}

TEST(CheckRecord, WritesOneCompactKeyThroughATemporarySibling) {
  TempDir dir;
  std::string folder = dir.file("Library/Application Support/Quorlix");
  // A .tmp left by an earlier check must not block the write and must be gone afterwards.
  dir.write("Library/Application Support/Quorlix/updater.json.tmp", "left by a check that died");
  // The largest 64-bit value round-trips, so the record holds the full unsigned range.
  ASSERT_TRUE(write_check_record(folder, 18446744073709551615ull));
  EXPECT_EQ(dir.read("Library/Application Support/Quorlix/updater.json"), R"({"lastCheck":18446744073709551615})");
  EXPECT_FALSE(dir.exists("Library/Application Support/Quorlix/updater.json.tmp"));
  EXPECT_EQ(read_check_record(folder), 18446744073709551615ull);
  EXPECT_EQ(read_check_record(dir.file("nowhere")), std::nullopt);
  // A record 86,399 seconds old throttles and one 86,400 old does not; a time a second ahead or no
  // record at all does not throttle either.
  EXPECT_TRUE(check_is_throttled(kNow - 86'399, kNow));
  EXPECT_FALSE(check_is_throttled(kNow - 86'400, kNow));
  EXPECT_FALSE(check_is_throttled(kNow + 1, kNow));
  EXPECT_FALSE(check_is_throttled(std::nullopt, kNow));
}

// Only a regular file of at most 64 KiB is a record; anything else in its place, a FIFO above
// all, is no record and never holds the check up.
TEST(CheckRecord, OnlyASmallRegularFileIsARecord) {
  const std::string record = R"({"lastCheck":1700000000})";
  // 64 KiB; the first two cases pad the same record with spaces to exactly this size and to one
  // byte more.
  const std::size_t cap = 64 * 1024;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::optional<std::uint64_t> read;
  } cases[] = {
      {"exactly the cap", [&](const TempDir& d) { d.write("updater.json", record + std::string(cap - record.size(), ' ')); },
       1'700'000'000},
      {"a byte past the cap", [&](const TempDir& d) { d.write("updater.json", record + std::string(cap + 1 - record.size(), ' ')); },
       std::nullopt},
      {"a folder", [](const TempDir& d) { std::filesystem::create_directory(d.file("updater.json")); }, std::nullopt},
      {"a FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.file("updater.json").c_str(), 0600), 0); }, std::nullopt},
      {"a link to a record",
       [&](const TempDir& d) {
         d.write("elsewhere.json", record);
         // A link to a valid record is followed and read as that record.
         std::filesystem::create_symlink(d.file("elsewhere.json"), d.file("updater.json"));
       },
       1'700'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    // Each case gets a fresh folder, so no case sees another's files.
    EXPECT_EQ(read_check_record(dir.path()), c.read);
  }
}

}  // namespace
}  // namespace quorlix::updater
