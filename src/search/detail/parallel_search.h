// How search_with cuts one large UTF-8 file into pieces searched side by side. Private to the
// engine; tests shrink the pieces to put boundaries everywhere.
#pragma once

#include <cstdint>

#include "search/search.h"

namespace quorlix::search::detail {

struct PieceOptions {
  std::uint64_t piece_bytes = 1ull << 20;  // a piece ends at the first line start past this (or here, with none near)
  std::uint64_t min_bytes = 32ull << 20;   // less text than this to search is searched on the calling thread
  unsigned threads = 0;                    // searching threads, the caller's included; 0: every usable core
};

// search_with, searching literal queries in UTF-8 text of at least min_bytes in pieces on up to
// `threads` threads. The result is the single-thread search's, match for match.
[[nodiscard]] Result<SearchResult> search_in_pieces(Matcher& matcher, fileio::ByteView content, const SearchRequest& request,
                                                    const PieceOptions& options);

}  // namespace quorlix::search::detail
