#include "fileio/detail/mapped_guard.h"
#include "fileio/mapped_file.h"
#include "search/search.h"

namespace quorlix::search {

Result<SearchResult> search_mapped_file(const std::string& path, const SearchRequest& request) {
  auto file = fileio::map_file(path);
  if (!file) return std::unexpected(std::move(file).error());
  if (request.query.empty()) return SearchResult{};
  auto matcher = compile_matcher(request.query, request.options);
  if (!matcher) return std::unexpected(std::move(matcher).error());
  // Another program may shorten the file under the map. Everything that owns memory is made
  // outside the guard, so a read fault inside it costs at most the window being decoded.
  Result<SearchResult> result = SearchResult{};
  if (!fileio::detail::guard_mapped_reads([&] { result = search_with(**matcher, (*file)->bytes(), request); }))
    return std::unexpected(fileio::truncated_text(path));
  return result;
}

}  // namespace quorlix::search
