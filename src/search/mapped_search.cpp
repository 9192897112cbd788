#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "fileio/mapped_file.h"
#include "fileio/scan.h"
#include "search/detail/parallel_search.h"
#include "search/search.h"

namespace quorlix::search {

namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it and the search faults pages in itself
#endif

// A scan of a mapped file spends much of its time taking page faults, one small group of pages
// at a time. A second thread maps the pages in ahead of the scan, in steps small enough that it
// stops within a fraction of a millisecond when the search ends. It starts only after a short
// delay, so that a page of results found near the start costs no extra work.
constexpr std::uint64_t kPrefaultStep = 2ull << 20;
constexpr std::chrono::milliseconds kPrefaultDelay{2};
// Files smaller than this are scanned before a thread would have started.
constexpr std::uint64_t kPrefaultMin = 64ull << 20;

class Prefault {
 public:
  Prefault(std::shared_ptr<const fileio::MappedFile> file, std::uint64_t from) {
    if (file->size() < kPrefaultMin || from >= file->size()) return;
    worker_ = std::jthread([file = std::move(file), from](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any wake;
      std::unique_lock lock(m);
      (void)wake.wait_for(lock, stop, kPrefaultDelay, [] { return false; });
      if (stop.stop_requested()) return;
      const auto* base = file->bytes().data;
      const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
      for (std::uint64_t at = from; at < file->size() && !stop.stop_requested(); at += kPrefaultStep) {
        const std::uint64_t aligned = at - at % page;
        const std::uint64_t len = std::min(kPrefaultStep, file->size() - aligned);
        // A refusal (an old kernel, a file shortened meanwhile) only ends the help.
        if (::madvise(const_cast<std::uint8_t*>(base + aligned), len, MADV_POPULATE_READ) != 0) return;
      }
    });
  }

 private:
  std::jthread worker_;
};

// The search of the first `length` bytes of one mapped version, whoever mapped it.
Result<SearchResult> search_map(const std::shared_ptr<const fileio::MappedFile>& file, std::uint64_t length, const SearchRequest& request) {
  if (request.query.empty()) return SearchResult{};
  const fileio::ByteView content = file->bytes().sub(0, static_cast<std::size_t>(std::min(length, file->size())));
  auto matcher = compile_matcher(request.query, request.options);
  if (!matcher) return std::unexpected(std::move(matcher).error());
  // Searching threads fault their own pieces in, side by side; a helper populating the map from
  // the start would only compete with them for the map's lock.
  bool side_by_side = false;
  if (!fileio::guard_mapped_reads([&] { side_by_side = detail::searches_side_by_side(content, request, detail::PieceOptions{}); }))
    return std::unexpected(file->read_fault(EIO));
  std::optional<Prefault> prefault;
  if (!side_by_side) prefault.emplace(file, request.start_offset);
  // Workers read their pieces through a descriptor rather than the map (see PieceOptions).
  detail::PieceOptions options;
  options.read_fd = side_by_side ? file->descriptor() : -1;
  // Another program may shorten the file under the map. Everything that owns memory is made
  // outside the guard, so a read fault inside it costs at most the window being decoded.
  Result<SearchResult> result = SearchResult{};
  if (!fileio::guard_mapped_reads([&] { result = detail::search_in_pieces(**matcher, content, request, options); }))
    return std::unexpected(file->read_fault(EIO));
  return result;
}

}  // namespace

Result<SearchResult> search_mapped_file(const std::string& path, const SearchRequest& request) {
  auto file = fileio::map_file(path);
  if (!file) return std::unexpected(std::move(file).error());
  return search_map(*file, (*file)->size(), request);
}

Result<SearchResult> search_file_version(const std::shared_ptr<const fileio::MappedFile>& file, const SearchRequest& request) {
  return search_file_start(file, file->size(), request);
}

Result<SearchResult> search_file_start(const std::shared_ptr<const fileio::MappedFile>& file, std::uint64_t length,
                                       const SearchRequest& request) {
  // Before, so that a changed file is not scanned for nothing; after, so that matches found in a
  // rewrite under way are not given as the document's.
  if (auto same = file->check_unchanged(); !same) return std::unexpected(same.error());
  auto result = search_map(file, length, request);
  if (auto same = file->check_unchanged(); !same) return std::unexpected(same.error());
  return result;
}

}  // namespace quorlix::search
