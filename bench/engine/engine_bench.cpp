// The document engine on multi-gigabyte files, each figure beside a baseline measured on the
// same file in the same run (warm page cache).
//
// Targets (8 cores):
// - open_file of the 4 GiB file within 1.2x of the 1 MiB file's time, and under 10 ms;
// - without a line feed, open_file and get_line_range of every line on 64 GiB within 1.2x of a
//   17 MiB file's time (both read only a bounded head);
// - background indexing at least as fast as `wc -l` on the same file;
// - get_line_range of the last 50 lines of the 4 GiB file with only 2,000 lines indexed: at
//   most 0.5x `wc -l`; a second request nearby under 5 ms; after the index completes, under
//   1 ms plus decoding;
// - (a figure) get_line_range from a line past the end of an unindexed 8 GiB file, which counts it
//   through, beside `wc -l` of the same file;
// - index memory in bytes per line (anonymous memory growth / lines);
// - the indexer notices a cancel within about 1 MiB of work;
// - (a figure) one read of 50 indexed lines, beside one status call of the file; the same read of
//   a file grown by an append since it was mapped (the append check), beside it.
// - a release_document costs the same with 5,000 documents open as with 50 (within 1.5x and
//   20 us), as the page releases every small file right after reading it.
// - (figures) get_line_range of 50 indexed lines and search_file naming the version first opened,
//   on a log that took in 100,000 appends one by one, beside the same bytes opened at once;
// - taking in one of those appends costs the same for the last 10,000 as for the first (within
//   1.5x), and that log's line index keeps within 1.5x of the memory of the one opened at once.
//
// `engine_bench release` and `engine_bench growths` run those figures alone (they need none of
// the large fixtures).
//
// Fixtures are generated once into bench/out/engine (git-ignored) from a fixed seed: a 64 MiB
// tile of random short lines, repeated.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/files.h"
#include "commands/search.h"
#include "fileio/background_index.h"
#include "fileio/document.h"
#include "fileio/document_growth.h"
#include "fileio/document_registry.h"
#include "fileio/line_seek.h"
#include "host/headless/headless_host.h"

extern char** environ;

namespace {

namespace fio = quorlix::fileio;
using Clock = std::chrono::steady_clock;
using quorlix::Json;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint64_t kTile = 64 * kMiB;
constexpr std::uint32_t kSeed = 20261214;

enum class Kind { Utf8Lf, Utf8Crlf, Utf16Le };

struct Fixture {
  const char* name;
  Kind kind;
  std::uint64_t size;
  std::string path;
  std::uint64_t lines = 0;  // line count of the file
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Random short lines (10 to 70 characters, a few accented letters), the tile ending with a
// line break exactly at its end.
std::string make_tile(bool crlf) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> len(10, 70), ch(0, 63);
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz      ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;";
  std::string tile;
  tile.reserve(kTile);
  const std::size_t brk = crlf ? 2 : 1;
  while (true) {
    int n = len(rng);
    if (tile.size() + n + brk + 80 > kTile) {
      tile.append(kTile - tile.size() - brk, 'z');
      break;
    }
    for (int i = 0; i < n; ++i) tile.push_back(ch(rng) == 0 ? 'e' : alphabet[ch(rng) % 70]);
    tile += crlf ? "\r\n" : "\n";
  }
  tile += crlf ? "\r\n" : "\n";
  return tile;
}

void ensure_fixture(Fixture& f) {
  const bool utf16 = f.kind == Kind::Utf16Le;
  std::string tile = make_tile(f.kind == Kind::Utf8Crlf);
  const std::uint64_t tile_lines = static_cast<std::uint64_t>(std::count(tile.begin(), tile.end(), '\n'));
  std::string bytes = tile;
  if (utf16) {
    // ASCII only, so each byte becomes one little-endian unit; half a tile per 64 MiB written.
    tile.resize(tile.rfind('\n', kTile / 2 - 1) + 1);
    bytes.clear();
    for (char c : tile) {
      bytes.push_back(c);
      bytes.push_back('\0');
    }
  }
  const std::uint64_t chunk_lines = utf16 ? static_cast<std::uint64_t>(std::count(tile.begin(), tile.end(), '\n')) : tile_lines;
  const std::uint64_t copies = f.size / bytes.size();
  f.lines = copies * chunk_lines;
  const std::uint64_t want = copies * bytes.size() + (utf16 ? 2 : 0);
  if (std::filesystem::exists(f.path) && std::filesystem::file_size(f.path) == want) return;
  std::printf("generating %s (%llu MiB)...\n", f.path.c_str(), static_cast<unsigned long long>(want / kMiB));
  std::fflush(stdout);
  std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
  if (utf16) out.write("\xFF\xFE", 2);
  for (std::uint64_t i = 0; i < copies; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `wc -l` on the file, wall time in ms.
double time_wc(const std::string& path) {
  const char* argv[] = {"wc", "-l", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto t = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "wc", &actions, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return ms_since(t);
}

double wc_ms(const std::string& path) {
  time_wc(path);  // warm the page cache
  return median({time_wc(path), time_wc(path), time_wc(path)});
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return 0;
}

struct Commands {
  quorlix::host::HeadlessHost host;
  std::shared_ptr<fio::Documents> documents = std::make_shared<fio::Documents>();
  Commands() { host.manage(documents); }

  quorlix::Result<Json> call(const std::string& name, Json args, quorlix::commands::CommandBody body) {
    quorlix::host::CommandCall call{name, std::move(args), "main", {}};
    quorlix::commands::Invocation inv(host, call);
    return body(inv);
  }
  void settle() {
    while (host.busy() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

void row(const char* figure, const char* file, double value, const char* unit, double baseline, const char* base_name, const char* target,
         bool ok) {
  std::printf("%-34s %-10s %10.3f %-5s | %-14s %10.3f | %s %s\n", figure, file, value, unit, base_name, baseline, ok ? "PASS" : "MISS",
              target);
}

fio::OpenDocument open_with_first_lines(const std::string& path) {
  auto file = fio::map_file(path);
  auto head = fio::read_file_head(**file);
  auto first = fio::index_first_lines(**file, fio::kFirstLines, head->encoding);
  return fio::new_open_document(*file, head->encoding, std::move(first->index), first->complete);
}

// ---- release_document with many documents open: the time of one release, averaged over
// kReleases releases made with about `open` documents open, in the order the page makes them.
// Small files, as the page releases them after reading them whole.
double release_us(const std::string& dir, std::size_t open) {
  constexpr std::size_t kReleases = 200;
  Commands cmd;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < open; ++i) {
    paths.push_back(dir + "/doc-" + std::to_string(i) + ".txt");
    if (!std::filesystem::exists(paths.back())) std::ofstream(paths.back(), std::ios::binary) << "document " << i << "\n";
    auto r = cmd.call("open_file", Json{{"path", paths.back()}}, quorlix::commands::cmd_open_file);
    if (!r) std::printf("open_file failed: %s\n", r.error().c_str());
  }
  std::vector<double> runs;
  for (std::size_t i = 0; i < kReleases; ++i) {
    // Opened again at once, so that each release meets `open` documents.
    auto t = Clock::now();
    (void)cmd.call("release_document", Json{{"path", paths[i % open]}}, quorlix::commands::cmd_release_document);
    runs.push_back(ms_since(t) * 1000);
    (void)cmd.call("open_file", Json{{"path", paths[i % open]}}, quorlix::commands::cmd_open_file);
  }
  return median(runs);
}

void release_rows(const std::string& out) {
  const std::string dir = out + "/release";
  std::filesystem::create_directories(dir);
  const double few = release_us(dir, 50);
  const double many = release_us(dir, 5'000);
  row("release_document, 5,000 open", "1-line", many, "us", few, "50 open", "(<= 1.5x + 20 us)", many <= 1.5 * few + 20);
}

// ---- A log followed for a long time: 100,000 appends taken in one by one, each checked as an
// append and carried into the next version's index, beside the same bytes opened at once. The
// reads and searches go through the commands, the searches naming the version first opened, as a
// page that has not heard of the appends does.
std::string log_line(std::uint64_t n) {
  char line[96];
  std::snprintf(line, sizeof line, "2026-12-17T10:00:00.000 INFO svc=orders seq=%010llu served\n", static_cast<unsigned long long>(n));
  return line;
}

void growth_rows(const std::string& out) {
  constexpr std::uint64_t kGrowths = 100'000;
  const std::string dir = out + "/growths";
  std::filesystem::create_directories(dir);
  const std::string grown = dir + "/grown.log", whole = dir + "/whole.log";
  std::ofstream(grown, std::ios::binary | std::ios::trunc) << log_line(0);
  Commands cmd;
  const auto anon_before = status_kib("RssAnon:");
  auto first = cmd.call("open_file", Json{{"path", grown}}, quorlix::commands::cmd_open_file);
  if (!first) return (void)std::printf("open_file failed: %s\n", first.error().c_str());
  const Json first_baseline = (*first)["baseline"];
  std::string all = log_line(0);
  double taking_ms = 0;
  // The first and the last 10,000 growths: taking one in must cost the same however many came before.
  constexpr std::uint64_t kEnds = 10'000;
  double first_ms = 0, last_ms = 0;
  {
    std::ofstream append(grown, std::ios::binary | std::ios::app);
    for (std::uint64_t n = 1; n <= kGrowths; ++n) {
      append << log_line(n) << std::flush;
      all += log_line(n);
      fio::OpenDocument seen;
      {
        auto documents = cmd.documents->lock();
        seen = *fio::find_document(**documents, grown, "main");
      }
      const auto t = Clock::now();
      auto taken = fio::take_in_growth(*cmd.documents, grown, "main", seen);
      if (!taken) return (void)std::printf("take_in_growth failed: %s\n", taken.error().c_str());
      fio::run_background_index(taken->document, {}, fio::IndexFrom::IndexEnd);
      const double took = ms_since(t);
      taking_ms += took;
      if (n <= kEnds) first_ms += took;
      if (n > kGrowths - kEnds) last_ms += took;
      if (n % 10'000 == 0)
        std::fprintf(stderr, "  %llu growths taken in, %.1f us each so far\n", static_cast<unsigned long long>(n), taking_ms * 1000 / n);
    }
  }
  const double anon_kb = static_cast<double>(status_kib("RssAnon:") - anon_before);
  std::ofstream(whole, std::ios::binary | std::ios::trunc) << all;
  auto opened = cmd.call("open_file", Json{{"path", whole}}, quorlix::commands::cmd_open_file);
  if (!opened) return (void)std::printf("open_file failed: %s\n", opened.error().c_str());
  cmd.settle();
  const Json whole_baseline = (*opened)["baseline"];
  // The index each document keeps, and its runs.
  auto index_of = [&](const std::string& path) {
    fio::OpenDocument document;
    {
      auto documents = cmd.documents->lock();
      document = *fio::find_document(**documents, path, "main");
    }
    auto state = document.state->lock(fio::kIndexPoisoned);
    return std::pair{static_cast<double>(fio::line_index_memory((*state)->index)) / 1024, (*state)->index.chunks.size()};
  };
  const auto [grown_index_kib, grown_runs] = index_of(grown);
  const auto [whole_index_kib, whole_runs] = index_of(whole);

  constexpr int kReads = 2'000;
  auto reads_us = [&](const std::string& path) {
    std::vector<double> runs;
    for (int i = 0; i < kReads; ++i) {
      const std::uint64_t at = (static_cast<std::uint64_t>(i) * 7919) % (kGrowths - 50);
      const auto t = Clock::now();
      auto r =
          cmd.call("get_line_range", Json{{"path", path}, {"startLine", at}, {"endLine", at + 50}}, quorlix::commands::cmd_get_line_range);
      runs.push_back(ms_since(t) * 1000);
      if (!r || (*r)["lines"].size() != 50 || (*r)["lines"][0].get<std::string>() != log_line(at).substr(0, log_line(at).size() - 1))
        std::printf("  !! a read of %s at line %llu answered wrong\n", path.c_str(), static_cast<unsigned long long>(at));
    }
    return median(runs);
  };
  // A line in the middle (found after half the file), and one no line holds (the whole file).
  auto search_ms = [&](const std::string& path, const Json& baseline, const std::string& query, std::size_t want) {
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
      const auto t = Clock::now();
      auto r = cmd.call("search_file",
                        Json{{"path", path},
                             {"query", query},
                             {"options", Json{{"isRegex", false}, {"caseSensitive", true}, {"wholeWord", false}}},
                             {"startOffset", 0},
                             {"maxMatches", 5},
                             {"expectedBaseline", baseline}},
                        quorlix::commands::cmd_search_file);
      runs.push_back(ms_since(t));
      if (!r || (*r)["matches"].size() != want)
        std::printf("  !! search_file of %s answered %s\n", path.c_str(), r ? "other matches" : r.error().c_str());
    }
    return median(runs);
  };
  const std::string middle = "seq=" + log_line(kGrowths / 2).substr(44, 10) + " ";
  const double grown_read = reads_us(grown), whole_read = reads_us(whole);
  const double grown_find = search_ms(grown, first_baseline, middle, 1), whole_find = search_ms(whole, whole_baseline, middle, 1);
  const double grown_scan = search_ms(grown, first_baseline, "no such line", 0),
               whole_scan = search_ms(whole, whole_baseline, "no such line", 0);
  std::printf(
      "growths: %llu appends of one line taken in, %.2f us each (check, map, carried index); anonymous memory "
      "%.0f KiB after them (the index of the lines and the maps; what a document keeps of the versions it grew "
      "from is %zu bytes, whatever their count)\n",
      static_cast<unsigned long long>(kGrowths), taking_ms * 1000 / kGrowths, anon_kb, sizeof(fio::AppendChain));
  row("take in a growth", "last 10k", last_ms * 1000 / kEnds, "us", first_ms * 1000 / kEnds, "first 10k", "(<= 1.5x)",
      last_ms <= 1.5 * first_ms);
  std::printf("line index: %zu runs after the growths, %zu opened at once\n", grown_runs, whole_runs);
  row("line index memory", "100k grown", grown_index_kib, "KiB", whole_index_kib, "no growths", "(<= 1.5x)",
      grown_index_kib <= 1.5 * whole_index_kib);
  row("get_line_range 50 indexed lines", "100k grown", grown_read, "us", whole_read, "no growths", "(figure)", true);
  row("search_file, match mid-file", "100k grown", grown_find, "ms", whole_find, "no growths", "(figure)", true);
  row("search_file, no match (whole)", "100k grown", grown_scan, "ms", whole_scan, "no growths", "(figure)", true);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = QUORLIX_BENCH_OUT;
  if (argc == 2 && std::string(argv[1]) == "release") {
    std::filesystem::create_directories(out);
    release_rows(out);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "growths") {
    std::filesystem::create_directories(out);
    growth_rows(out);
    return 0;
  }
  std::filesystem::create_directories(out);
  std::vector<Fixture> fixtures = {
      {"utf8-1g", Kind::Utf8Lf, 1 * kGiB, out + "/utf8-1g.txt"},
      {"utf8-4g", Kind::Utf8Lf, 4 * kGiB, out + "/utf8-4g.txt"},
      {"utf16le-1g", Kind::Utf16Le, 1 * kGiB, out + "/utf16le-1g.txt"},
      {"crlf-1g", Kind::Utf8Crlf, 1 * kGiB, out + "/crlf-1g.txt"},
  };
  for (auto& f : fixtures) ensure_fixture(f);
  const std::string small = out + "/utf8-1m.txt";
  {
    std::string tile = make_tile(false);
    tile.resize(tile.rfind('\n', kMiB - 1) + 1);
    std::ofstream(small, std::ios::binary | std::ios::trunc) << tile;
  }

  std::printf("engine_bench  commit %s  cores online %ld  cores usable %u (seek threads)  seed %u\n", QUORLIX_BENCH_COMMIT,
              sysconf(_SC_NPROCESSORS_ONLN), fio::seek_thread_count(), kSeed);
  std::printf("%-34s %-10s %16s | %-25s | verdict\n", "figure", "file", "value", "baseline");

  {
    // What fresh memory costs here: an index is new memory, wc -l's buffer is not.
    const std::size_t n = 128 * kMiB;
    auto t = Clock::now();
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (std::size_t i = 0; i < n; i += 4096) static_cast<volatile char*>(p)[i] = 1;
    const double ms = ms_since(t);
    munmap(p, n);
    std::printf("context: first touch of 128 MiB of fresh memory takes %.1f ms here (%.1f us per 4 KiB page)\n", ms,
                ms * 1000 / (n / 4096.0));
  }

  Commands cmd;
  const Fixture& big = fixtures[1];

  // ---- open_file latency: flat in file size.
  auto open_ms = [&](const std::string& path) {
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
      auto t = Clock::now();
      auto r = cmd.call("open_file", Json{{"path", path}}, quorlix::commands::cmd_open_file);
      runs.push_back(ms_since(t));
      if (!r) std::printf("open_file failed: %s\n", r.error().c_str());
      (void)cmd.call("release_document", Json{{"path", path}}, quorlix::commands::cmd_release_document);
      cmd.settle();
    }
    return median(runs);
  };
  const double open_small = open_ms(small);
  const double open_big = open_ms(big.path);
  row("open_file", "4 GiB", open_big, "ms", open_small, "1 MiB file", "(<= 1.2x + 0.05 ms, < 10 ms)",
      open_big <= 1.2 * open_small + 0.05 && open_big < 10);  // 50 us of timer noise allowed

  // ---- Hostile lengths: without a line feed, opening reads the head and a reply its 16 MiB,
  // whatever lies beyond; the baseline is a file just past both bounds. Sparse, so no disk.
  {
    const std::string huge = out + "/nolf-64g.bin", near = out + "/nolf-17m.bin";
    for (const auto& [path, size] : {std::pair{huge, 64 * kGiB}, std::pair{near, 17 * kMiB}}) {
      std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
      std::filesystem::resize_file(path, size);
    }
    const double open_huge = open_ms(huge), open_near = open_ms(near);
    row("open_file, no line feed", "64 GiB", open_huge, "ms", open_near, "17 MiB file", "(<= 1.2x + 0.05 ms)",
        open_huge <= 1.2 * open_near + 0.05);
    auto every_line_ms = [&](const std::string& path) {
      auto t = Clock::now();
      auto r = cmd.call("get_line_range", Json{{"path", path}, {"startLine", 0}, {"endLine", UINT64_MAX}},
                        quorlix::commands::cmd_get_line_range);
      const double ms = ms_since(t);
      if (!r) std::printf("get_line_range failed: %s\n", r.error().c_str());
      (void)cmd.call("release_document", Json{{"path", path}}, quorlix::commands::cmd_release_document);
      return ms;
    };
    std::vector<double> huge_runs, near_runs;
    for (int i = 0; i < 11; ++i) {  // taken in turns, so that drift meets both alike
      huge_runs.push_back(every_line_ms(huge));
      near_runs.push_back(every_line_ms(near));
    }
    const double every_huge = median(huge_runs), every_near = median(near_runs);
    row("get_line_range 0..2^64-1, unindexed", "64 GiB", every_huge, "ms", every_near, "17 MiB file", "(<= 1.2x)",
        every_huge <= 1.2 * every_near);
    std::filesystem::remove(huge);
    std::filesystem::remove(near);
  }
  // A start past the last line of a file not yet indexed counts the file through to its end to
  // know that the line is not there: the program runs it as a task, off the main thread, and this
  // is what that task costs, beside `wc -l` reading the same bytes. Sparse: 100 lines, then zeros.
  {
    const std::string sparse = out + "/lines-then-zeros-8g.bin";
    {
      std::ofstream f(sparse, std::ios::binary | std::ios::trunc);
      f << std::string(100, '\n');
    }
    std::filesystem::resize_file(sparse, 8 * kGiB);
    std::vector<double> runs, wc_runs;
    for (int i = 0; i < 3; ++i) {  // taken in turns, so that drift meets both alike
      wc_runs.push_back(time_wc(sparse));
      auto t = Clock::now();
      auto r =
          cmd.call("get_line_range", Json{{"path", sparse}, {"startLine", 1000}, {"endLine", 1010}}, quorlix::commands::cmd_get_line_range);
      runs.push_back(ms_since(t));
      if (!r || !(*r)["lines"].empty()) std::printf("  !! get_line_range past the last line failed\n");
      (void)cmd.call("release_document", Json{{"path", sparse}}, quorlix::commands::cmd_release_document);
      cmd.settle();
    }
    const double past = median(runs), wc = median(wc_runs);
    row("get_line_range past the last line", "8 GiB", past, "ms", wc, "wc -l", "(figure; a task)", true);
    std::filesystem::remove(sparse);
  }

  // ---- Background indexing throughput against wc -l; index memory on the 4 GiB file.
  for (const auto& f : fixtures) {
    time_wc(f.path);  // warm the page cache
    std::vector<double> runs, wc_runs;
    for (int i = 0; i < 5; ++i) {  // taken in turns, so that drift meets both alike
      wc_runs.push_back(time_wc(f.path));
      auto doc = open_with_first_lines(f.path);
      auto t = Clock::now();
      fio::run_background_index(doc, {});
      runs.push_back(ms_since(t));
      if (fio::index_status(doc)->total_lines != f.lines)
        std::printf("  !! %s: %llu lines indexed, %llu expected\n", f.name,
                    static_cast<unsigned long long>(fio::index_status(doc)->total_lines), static_cast<unsigned long long>(f.lines));
    }
    const double ms = median(runs), wc = median(wc_runs);
    char name[64];
    std::snprintf(name, sizeof name, "indexing (%.0f MB/s)", static_cast<double>(f.size) / 1e3 / ms);
    row(name, f.name, ms, "ms", wc, "wc -l", "(>= 1.0x wc -l)", ms <= wc);
  }
  {
    const long before = status_kib("RssAnon:");
    std::atomic<bool> done{false};
    long peak = before;
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, status_kib("RssAnon:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto doc = open_with_first_lines(big.path);
    fio::run_background_index(doc, {});
    const long after = status_kib("RssAnon:");
    done = true;
    sampler.join();
    peak = std::max(peak, after);
    std::uint64_t structure = 0;
    {
      auto s = doc.state->lock();
      structure = fio::line_index_memory((*s)->index);
    }
    const double lines = static_cast<double>(big.lines);
    std::printf("%-34s %-10s %10.3f B/line | peak growth %.3f B/line, index structure %.3f B/line (%llu lines)\n", "index memory (kept)",
                big.name, static_cast<double>(after - before) * 1024 / lines, static_cast<double>(peak - before) * 1024 / lines,
                static_cast<double>(structure) / lines, static_cast<unsigned long long>(big.lines));
    // Beside the layout before packed blocks: one 32-bit distance a line (4.2 to 4.6 B/line
    // measured with its chunk overhead and spare room).
    const double per_line = static_cast<double>(structure) / lines;
    row("index structure", big.name, per_line, "B/ln", 4.0, "32-bit runs >=", "(<= 2.0 B/line)", per_line <= 2.0);
    // Lines of 100 bytes, packed the way the indexer packs them.
    {
      fio::PackedStartsWriter w;
      const std::size_t n = 10'000'000;
      w.reserve(n);
      for (std::size_t i = 0; i < n; ++i) w.push(i * 100);
      const double hundred = static_cast<double>(fio::LineChunk(0, std::move(w).finish()).memory_bytes()) / static_cast<double>(n);
      row("index structure, 100-byte lines", "synthetic", hundred, "B/ln", 4.0, "32-bit runs >=", "(<= 2.0 B/line)", hundred <= 2.0);
    }
    const double lines_100g = 100e9 / 40;
    std::printf("%-34s %-10s %10.2f GiB  | %-14s %10.2f | (a 100 GB log of 40-byte lines, from the measured B/line)\n",
                "index for 100 GB, 40-byte lines", "projected", lines_100g * per_line / kGiB, "32-bit runs >=", lines_100g * 4.0 / kGiB);
  }

  // ---- get_line_range far beyond the index (parallel seek), then nearby, then indexed.
  {
    const double wc = wc_ms(big.path);
    auto doc = std::make_shared<fio::OpenDocument>(open_with_first_lines(big.path));
    {
      auto documents = cmd.documents->lock();
      fio::insert_document(**documents, big.path, doc);
    }
    auto range_ms = [&](std::uint64_t start, std::uint64_t end) {
      auto t = Clock::now();
      auto r = cmd.call("get_line_range", Json{{"path", big.path}, {"startLine", start}, {"endLine", end}},
                        quorlix::commands::cmd_get_line_range);
      const double ms = ms_since(t);
      if (!r || (*r)["lines"].size() != end - start)
        std::printf("  !! get_line_range %llu..%llu failed\n", (unsigned long long)start, (unsigned long long)end);
      return ms;
    };
    const std::uint64_t n = big.lines;
    const double far = range_ms(n - 50, n);
    row("get_line_range last 50, seek", big.name, far, "ms", wc, "wc -l", "(<= 0.5x wc -l)", far <= 0.5 * wc);
    const double near = range_ms(n - 5000, n - 4950);
    row("get_line_range nearby, seek", big.name, near, "ms", 5, "target", "(< 5 ms)", near < 5);
    fio::run_background_index(*doc, {});
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) runs.push_back(range_ms(n - 50, n));
    const double indexed = median(runs);
    auto range = fio::byte_range_for_lines(*doc, n - 50, n);
    auto t = Clock::now();
    auto bytes = doc->file->copy_bytes(range->first, range->second);
    auto lines = fio::split_lines(fio::decode_text(fio::ByteView(*bytes), doc->encoding));
    const double decoding = ms_since(t);
    row("get_line_range last 50, indexed", big.name, indexed, "ms", decoding, "decoding", "(< 1 ms + decoding)", indexed < 1 + decoding);
    // What a page scrolling through the file pays for each range of lines, the check that the
    // file is still the mapped version included, beside that check's one status call alone.
    {
      constexpr int kReads = 20'000;
      const std::uint64_t mid = n / 2;
      std::uint64_t got = 0;
      auto t = Clock::now();
      for (int i = 0; i < kReads; ++i) {
        auto r = fio::read_bounded_lines(*doc, mid + i % 1000, mid + i % 1000 + 50);
        got += r ? r->lines.size() : 0;
      }
      const double per_read = ms_since(t) * 1000 / kReads;
      if (got != 50ull * kReads) std::printf("  !! a read of 50 indexed lines failed\n");
      struct stat st {};
      t = Clock::now();
      for (int i = 0; i < kReads; ++i) got += ::fstat(doc->file->descriptor(), &st);
      const double per_stat = ms_since(t) * 1000 / kReads;
      row("read 50 indexed lines, each", big.name, per_read, "us", per_stat, "one fstat", "(figure)", true);
      // The same read of a file another program has appended to since it was mapped: the check
      // reads the sampled blocks again to tell the append from a rewrite (the read that finds it
      // moves the document; here it stays, so that every read pays the check).
      const std::string grown = std::string(QUORLIX_BENCH_OUT) + "/grown.txt";
      {
        std::ifstream in(big.path, std::ios::binary);
        // Small, so that writing it leaves little for the disk to flush under the figures after it;
        // the check reads the same few blocks whatever the length.
        std::string head(4 * kMiB, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(head.rfind('\n') + 1);
        std::ofstream(grown, std::ios::binary | std::ios::trunc) << head;
      }
      auto grown_doc = open_with_first_lines(grown);
      std::ofstream(grown, std::ios::binary | std::ios::app) << "appended line\n";
      t = Clock::now();
      std::uint64_t grown_reads = 0;
      for (int i = 0; i < kReads; ++i) {
        auto r = fio::read_bounded_lines(grown_doc, 1000 + i % 1000, 1000 + i % 1000 + 50);
        grown_reads += r && r->grown ? 1 : 0;
      }
      const double per_grown_read = ms_since(t) * 1000 / kReads;
      if (grown_reads != kReads) std::printf("  !! a read of a grown file was not told an append\n");
      row("read 50 lines of a grown file, each", "4 MiB", per_grown_read, "us", per_read, "unchanged read", "(figure)", true);
      std::filesystem::remove(grown);
    }
    auto documents = cmd.documents->lock();
    fio::remove_document(**documents, big.path);
  }

  // ---- Cancellation latency of a running indexer.
  {
    auto doc = open_with_first_lines(big.path);
    std::atomic<bool> started{false};
    std::thread indexer([&] {
      started = true;
      fio::run_background_index(doc, {});
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto t = Clock::now();
    fio::cancel_document(doc);
    indexer.join();
    const double ms = ms_since(t);
    row("cancel noticed after", big.name, ms, "ms", 1.0 * fio::kCancelCheckBytes / kMiB, "MiB slice", "(about one 1 MiB slice)", ms < 5);
  }
  release_rows(out);
  growth_rows(out);
  return 0;
}
