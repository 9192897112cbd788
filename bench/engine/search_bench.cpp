// Search in a file on disk, beside ripgrep on the same file in the same run.
//
// Targets (8 cores): a full scan for an absent literal at least 2.5x faster than rg; an absent
// case-insensitive whole word (literal or regular expression) at least 2x; the first page of a
// frequent literal or regular expression under 10 ms, and no slower than a build of a commit
// that searched on one thread (run both on the same fixtures); page 1,000 reached through
// nextOffset/nextResume as fast as page 1.
//
// Beside the absent literal, the file read with memchr on one core and on every core: no search
// of an absent literal can beat the all-core read, so that figure over rg's says how far the
// machine's memory lets the ratio go in this run.
//
// The files are engine_bench's fixtures under bench/out/engine (random short lines); a missing
// one is reported and skipped. QUORLIX_BENCH_SEARCH_ONLY=utf8-1g limits the run to one file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "search/search.h"

namespace {

namespace fs = std::filesystem;
using quorlix::search::SearchOptions;
using quorlix::search::SearchRequest;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kPage = 200;
// Two letters of the fixtures' random text: a match every few KiB.
constexpr const char* kFrequent = "ab";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The engine benchmark's fixtures: one home for the multi-gigabyte files (bench/run runs
// engine_bench first, which generates them from a fixed seed).
fs::path fixture(const std::string& name) { return fs::path(QUORLIX_BENCH_OUT) / name; }

// Best of `runs` wall times of ripgrep counting the matches; rg's own file reading (memory map
// for a single file) is what it would do for a user.
double time_rg(const std::string& flags, const std::string& pattern, const fs::path& file, int runs) {
  double best = 1e9;
  std::string cmd = "rg " + flags + " -c -- '" + pattern + "' '" + file.string() + "' > /dev/null";
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = seconds_since(t);
    if (rc == -1) return -1;
    best = std::min(best, s);
  }
  return best;
}

struct Timed {
  double seconds = 1e9;
  std::size_t matches = 0;
};

Timed time_search(const fs::path& file, const std::string& query, SearchOptions options, int runs) {
  Timed best;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    auto r = quorlix::search::search_mapped_file(file.string(), SearchRequest{query, options, 0, ~0ull, std::nullopt});
    double s = seconds_since(t);
    if (!r) {
      std::printf("  search failed: %s\n", r.error().c_str());
      return best;
    }
    best.seconds = std::min(best.seconds, s);
    best.matches = r->matches.size();
  }
  return best;
}

// rg's time, for rows that compare against it.
double scan_row(const char* name, const fs::path& file, const std::string& query, SearchOptions options, const std::string& rg_flags,
                const std::string& rg_pattern, double target) {
  const double gib = static_cast<double>(fs::file_size(file)) / static_cast<double>(kGiB);
  Timed ours = time_search(file, query, options, 3);
  double rg = time_rg(rg_flags, rg_pattern, file, 3);
  double ratio = rg > 0 ? rg / ours.seconds : 0;
  std::printf("  %-28s %8.3f s %7.2f GiB/s | rg %8.3f s %7.2f GiB/s | %.2fx rg%s  (matches %zu)\n", name, ours.seconds, gib / ours.seconds,
              rg, gib / rg, ratio, target > 0 ? (ratio >= target ? "  ok" : "  BELOW TARGET") : "", ours.matches);
  return rg;
}

// What memory lets any search reach here: the file's map read by memchr for a byte it lacks, on
// one core and on every core. An absent literal cannot be found faster than every core can read
// the file, so the all-core figure over rg's time bounds the ratio above.
void memory_ceiling_row(const fs::path& file, double rg_seconds) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::size_t n = fs::file_size(file);
  void* map = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  const auto* bytes = static_cast<const unsigned char*>(map);
  auto read_all = [&](unsigned threads) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto t = Clock::now();
      std::vector<std::jthread> workers;
      for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back([=] {
          const std::size_t lo = n / threads * i, hi = i + 1 == threads ? n : n / threads * (i + 1);
          const void* volatile found = std::memchr(bytes + lo, 1, hi - lo);
          (void)found;
        });
      workers.clear();  // joins
      best = std::min(best, seconds_since(t));
    }
    return static_cast<double>(n) / static_cast<double>(kGiB) / best;
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double one = read_all(1), all = read_all(cores);
  const double rg_rate = static_cast<double>(n) / static_cast<double>(kGiB) / rg_seconds;
  std::printf("  %-28s %7.2f GiB/s on %u cores, %.2f on one | rg %7.2f GiB/s | at most %.2fx rg for any search\n",
              "memory ceiling (memchr)", all, cores, one, rg_rate, all / rg_rate);
  ::munmap(map, n);
}

void paging_rows(const fs::path& file, const char* name, const std::string& query, SearchOptions options) {
  auto page = [&](std::uint64_t start, std::optional<quorlix::search::TextPosition> resume) {
    auto t = Clock::now();
    auto r = quorlix::search::search_mapped_file(file.string(), SearchRequest{query, options, start, kPage, resume});
    return std::pair{seconds_since(t), std::move(r)};
  };
  auto [first_s, first] = page(0, std::nullopt);
  double best_first = first_s;
  for (int i = 0; i < 5; ++i) best_first = std::min(best_first, page(0, std::nullopt).first);
  std::uint64_t start = 0;
  std::optional<quorlix::search::TextPosition> resume;
  for (int i = 1; i < 1000 && first; ++i) {
    auto [s, r] = page(start, resume);
    if (!r || !r->next_offset) break;
    start = *r->next_offset;
    resume = r->next_resume;
  }
  double best_thousandth = 1e9;
  for (int i = 0; i < 5; ++i) best_thousandth = std::min(best_thousandth, page(start, resume).first);
  std::printf("  %-28s %8.3f ms%s\n", (std::string("first page of ") + name + " (200)").c_str(), best_first * 1e3,
              best_first < 0.010 ? "  ok (< 10 ms)" : "  ABOVE TARGET");
  std::printf("  %-28s %8.3f ms (%.2fx page 1)%s\n", "page 1,000 by nextOffset", best_thousandth * 1e3, best_thousandth / best_first,
              best_thousandth <= best_first * 1.5 + 0.0005 ? "  ok" : "  SLOWER THAN PAGE 1");
}

}  // namespace

int main() {
  utsname u{};
  uname(&u);
  std::printf("search_bench  commit %s  machine %s %s, %ld cpus\n", QUORLIX_BENCH_COMMIT, u.sysname, u.machine,
              sysconf(_SC_NPROCESSORS_ONLN));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
  std::printf("command: search_mapped_file (the body of search_file) vs rg -c on the same file, best of 3, warm page cache\n");
  std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::vector<std::string> names = {"utf8-1g", "utf8-4g", "utf16le-1g"};
  if (const char* only = std::getenv("QUORLIX_BENCH_SEARCH_ONLY")) names = {only};
  for (const auto& name : names) {
    fs::path file = fixture(name + ".txt");
    if (!fs::exists(file)) {
      std::printf("%s: missing (engine_bench generates it)\n", file.c_str());
      continue;
    }
    std::printf("%s (%.2f GiB)\n", file.c_str(), static_cast<double>(fs::file_size(file)) / static_cast<double>(kGiB));
    // Read it once so both tools start from a warm cache.
    (void)time_rg("", "WarmTheCacheOnly", file, 1);
    const double rg_absent = scan_row("absent literal", file, "Moriarty", {false, true, false}, "", "Moriarty", 2.5);
    if (rg_absent > 0) memory_ceiling_row(file, rg_absent);
    scan_row("absent word, ignoring case", file, "moriarty", {false, false, true}, "-i -w", "moriarty", 2.0);
    scan_row("absent word regex, any case", file, "moriart[a-z]", {true, false, true}, "-i -w", "moriart[a-z]", 2.0);
    scan_row("class regex", file, "[0-9]{3}[A-Z][a-z]{4}[0-9]", {true, true, false}, "", "[0-9]{3}[A-Z][a-z]{4}[0-9]", 0);
    paging_rows(file, "\"ab\"", kFrequent, {false, true, false});
    paging_rows(file, "/a[bc]/i", "a[bc]", {true, false, false});
  }
  return 0;
}
