// Search in a file on disk, beside ripgrep on the same file in the same run.
//
// Targets: a full scan for an absent literal at least 0.8x rg's throughput; an absent
// case-insensitive whole word at least 0.5x; the first page of a frequent literal under 10 ms;
// page 1,000 reached through nextOffset/nextResume as fast as page 1.
//
// Corpora are generated once under bench/out (fixed seed) and kept; the first run pays for it.
// QUORLIX_BENCH_SEARCH_GIB=1 limits the run to the 1 GiB file.
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/search.h"

namespace {

namespace fs = std::filesystem;
using quorlix::search::SearchOptions;
using quorlix::search::SearchRequest;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kPage = 200;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// English-like lines with some accented words and numbers, so every scan meets multi-byte text.
void generate(const fs::path& path, std::uint64_t size) {
  static const char* kWords[] = {"the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are",
                                 "as", "with", "his", "they", "at", "be", "this", "have", "from", "or", "one", "had", "by",
                                 "word", "but", "not", "what", "all", "were", "we", "when", "your", "can", "said", "there",
                                 "café", "naïve", "résumé", "Straße", "12345", "2026", "Holmes", "Watson", "London", "window"};
  std::mt19937_64 rng(20261214);
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  std::uint64_t written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      int n = 4 + static_cast<int>(rng() % 14);
      for (int i = 0; i < n; ++i) {
        if (i) chunk += ' ';
        chunk += kWords[rng() % std::size(kWords)];
      }
      chunk += '\n';
    }
    std::uint64_t take = std::min<std::uint64_t>(chunk.size(), size - written);
    out.write(chunk.data(), static_cast<std::streamsize>(take));
    written += take;
  }
}

fs::path corpus(std::uint64_t gib) {
  fs::path dir = fs::path(QUORLIX_BENCH_OUT);
  fs::create_directories(dir);
  fs::path p = dir / ("search-corpus-" + std::to_string(gib) + "g.txt");
  if (!fs::exists(p) || fs::file_size(p) != gib * kGiB) {
    std::printf("  generating %s ...\n", p.c_str());
    std::fflush(stdout);
    generate(p, gib * kGiB);
  }
  return p;
}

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

void scan_row(const char* name, const fs::path& file, const std::string& query, SearchOptions options, const std::string& rg_flags,
              const std::string& rg_pattern, double target) {
  const double gib = static_cast<double>(fs::file_size(file)) / static_cast<double>(kGiB);
  Timed ours = time_search(file, query, options, 3);
  double rg = time_rg(rg_flags, rg_pattern, file, 3);
  double ratio = rg > 0 ? rg / ours.seconds : 0;
  std::printf("  %-28s %8.3f s %7.2f GiB/s | rg %8.3f s %7.2f GiB/s | %.2fx rg%s  (matches %zu)\n", name, ours.seconds, gib / ours.seconds,
              rg, gib / rg, ratio, target > 0 ? (ratio >= target ? "  ok" : "  BELOW TARGET") : "", ours.matches);
}

void paging_rows(const fs::path& file) {
  SearchOptions literal{false, true, false};
  auto page = [&](std::uint64_t start, std::optional<quorlix::search::TextPosition> resume) {
    auto t = Clock::now();
    auto r = quorlix::search::search_mapped_file(file.string(), SearchRequest{"the", literal, start, kPage, resume});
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
  std::printf("  %-28s %8.3f ms%s\n", "first page of \"the\" (200)", best_first * 1e3, best_first < 0.010 ? "  ok (< 10 ms)" : "  ABOVE TARGET");
  std::printf("  %-28s %8.3f ms (%.2fx page 1)%s\n", "page 1,000 by nextOffset", best_thousandth * 1e3, best_thousandth / best_first,
              best_thousandth <= best_first * 1.5 + 0.0005 ? "  ok" : "  SLOWER THAN PAGE 1");
}

}  // namespace

int main() {
  utsname u{};
  uname(&u);
  std::printf("search_bench  commit %s  machine %s %s, %ld cpus\n", QUORLIX_BENCH_COMMIT, u.sysname, u.machine, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("command: search_mapped_file (the body of search_file) vs rg -c, best of 3, warm page cache\n");
  std::vector<std::uint64_t> sizes = {1, 4};
  if (const char* only = std::getenv("QUORLIX_BENCH_SEARCH_GIB")) sizes = {std::strtoull(only, nullptr, 10)};
  for (std::uint64_t gib : sizes) {
    fs::path file = corpus(gib);
    std::printf("%llu GiB corpus %s\n", static_cast<unsigned long long>(gib), file.c_str());
    // Read it once so both tools start from a warm cache.
    (void)time_rg("", "WarmTheCacheOnly", file, 1);
    scan_row("absent literal", file, "Moriarty", {false, true, false}, "", "Moriarty", 0.8);
    scan_row("absent word, ignoring case", file, "moriarty", {false, false, true}, "-i -w", "moriarty", 0.5);
    scan_row("class regex", file, "[A-Z][a-z]+[0-9]{3}", {true, true, false}, "", "[A-Z][a-z]+[0-9]{3}", 0);
    paging_rows(file);
  }
  return 0;
}
