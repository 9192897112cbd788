// A windowed save of one middle line of a 4 GiB file, beside `cp` of the same file to the same
// folder followed by `sync`, in the same run.
//
// Targets: the save at most 1.3x `cp` + `sync`; the documents lock held well under 1 s (measured
// as the longest wait of a thread that keeps taking the lock during the save); no second copy
// of the file in memory (peak growth of anonymous memory during the save, which excludes the
// page cache the mapped file and the written file use).
//
// The fixture is generated once into bench/out/engine (git-ignored) from a fixed seed. The edit
// swaps the middle line between two texts of the same length, so the fixture keeps its size and
// line count from run to run. QUORLIX_BENCH_SAVE_GIB sets the size (default 4).
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "fileio/background_index.h"
#include "fileio/document.h"
#include "fileio/partial_save.h"
#include "fileio/save.h"

namespace {

namespace fs = std::filesystem;
namespace fio = quorlix::fileio;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint32_t kSeed = 20261214;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Random short lines; a 64 MiB tile repeated.
void ensure_fixture(const fs::path& path, std::uint64_t size) {
  if (fs::exists(path) && fs::file_size(path) == size) return;
  std::printf("  generating %s (%llu MiB)...\n", path.c_str(), static_cast<unsigned long long>(size / kMiB));
  std::fflush(stdout);
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> len(10, 70), ch(0, 61);
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tile;
  const std::uint64_t tile_size = std::min<std::uint64_t>(64 * kMiB, size);
  while (tile.size() + 80 < tile_size) {
    for (int n = len(rng); n > 0; --n) tile.push_back(alphabet[ch(rng)]);
    tile.push_back('\n');
  }
  tile.append(tile_size - tile.size() - 1, 'z');
  tile.push_back('\n');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t written = 0; written < size; written += tile.size())
    out.write(tile.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(tile.size(), size - written)));
}

double cp_and_sync_ms(const fs::path& file) {
  const fs::path copy = file.parent_path() / "save-bench-cp.tmp";
  const std::string cmd = "cp '" + file.string() + "' '" + copy.string() + "' && sync";
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  const double ms = ms_since(t);
  fs::remove(copy);
  return ms;
}

}  // namespace

int main() {
  const char* gib_env = std::getenv("QUORLIX_BENCH_SAVE_GIB");
  const std::uint64_t size = (gib_env ? std::strtoull(gib_env, nullptr, 10) : 4) * kGiB;
  const fs::path dir = fs::path(QUORLIX_BENCH_OUT);
  fs::create_directories(dir);
  const fs::path file = dir / ("save-" + std::to_string(size / kGiB) + "g.txt");

  utsname u{};
  uname(&u);
  std::printf("save_bench  commit %s  %s %s  %u cpus\n", QUORLIX_BENCH_COMMIT, u.sysname, u.machine, std::thread::hardware_concurrency());
  ensure_fixture(file, size);

  // The document as open_file leaves it once its background indexer is done.
  fio::Documents documents;
  auto mapped = fio::map_file(file.string());
  if (!mapped) return std::printf("map: %s\n", mapped.error().c_str()), 1;
  auto first = fio::index_first_lines(**mapped, fio::kFirstLines, fio::TextEncoding::Utf8);
  auto doc = std::make_shared<fio::OpenDocument>(
      fio::new_open_document(*mapped, fio::TextEncoding::Utf8, std::move(first->index), first->complete));
  mapped->reset();
  fio::run_background_index(*doc, {});
  const std::uint64_t lines = fio::index_status(*doc)->total_lines;
  const std::uint64_t middle = lines / 2;
  auto old_lines = fio::read_line_range(*doc, middle, middle + 1);
  if (!old_lines || old_lines->size() != 1) return std::printf("cannot read the middle line\n"), 1;
  fio::insert_document(**documents.lock(), file.string(), doc);
  doc.reset();

  const double cp_ms = cp_and_sync_ms(file);

  // The same length either way, so the fixture stays as it was generated.
  std::string edited = (*old_lines)[0];
  for (char& c : edited) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));

  std::atomic<bool> running{true};
  std::atomic<long> peak_anon{0};
  std::atomic<double> longest_wait_ms{0};
  const long anon_before = status_kib("RssAnon:");
  std::thread sampler([&] {
    while (running) {
      peak_anon = std::max(peak_anon.load(), status_kib("RssAnon:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread prober([&] {
    while (running) {
      auto t = Clock::now();
      { auto guard = documents.lock(); }
      longest_wait_ms = std::max(longest_wait_ms.load(), ms_since(t));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  fio::SaveContext context{documents, [](std::string, fio::OpenDocument d) { (void)fio::spawn_background_index(std::move(d), {}); }};
  fio::SaveRequest request{file.string(), edited, fio::SaveWindow{middle, middle + 1, *old_lines, std::nullopt},
                           std::nullopt,  {},     std::nullopt};
  const auto t = Clock::now();
  auto outcome = fio::save_document(context, request);
  const double save_ms = ms_since(t);
  running = false;
  sampler.join();
  prober.join();
  if (!outcome) return std::printf("save failed: %s\n", outcome.error().c_str()), 1;

  const bool complete = outcome->window && outcome->window->index_complete && outcome->window->line_count == lines;
  const double ratio = save_ms / cp_ms;
  const double growth_mib = static_cast<double>(peak_anon - anon_before) / 1024.0;
  std::printf("  file %s, %llu lines, middle line %llu\n", file.filename().c_str(), static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(middle));
  std::printf("  %-38s %10.1f ms   cp + sync %10.1f ms   %.2fx   (<= 1.3x) %s\n", "windowed save, one middle line", save_ms, cp_ms, ratio,
              ratio <= 1.3 ? "ok" : "MISSED");
  std::printf("  %-38s %10.1f ms   (well under 1,000 ms) %s\n", "documents lock, longest wait", longest_wait_ms.load(),
              longest_wait_ms < 1000 ? "ok" : "MISSED");
  std::printf("  %-38s %10.1f MiB  of a %llu MiB file (no second copy) %s\n", "anonymous memory growth, peak", growth_mib,
              static_cast<unsigned long long>(size / kMiB), growth_mib < static_cast<double>(size / kMiB) / 4 ? "ok" : "MISSED");
  std::printf("  %-38s %s\n", "index after the save", complete ? "complete, spliced (same line count)" : "NOT complete");
  return 0;
}
