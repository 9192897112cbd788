// How search_with cuts one large file into pieces searched side by side. Private to the
// engine; tests shrink the pieces and the decoded windows to put boundaries everywhere.
#pragma once

#include <cstdint>

#include "search/search.h"

namespace quorlix::search::detail {

struct PieceOptions {
  std::uint64_t piece_bytes = 1ull << 20;  // a piece ends at the first line start past this (or here, with none near)
  std::uint64_t min_bytes = 32ull << 20;   // less text than this to search is searched on the calling thread
  unsigned threads = 0;                    // searching threads, the caller's included; 0: every usable core
  // UTF-16 and Windows-1252 text is decoded in windows of at least this many bytes of the file
  // (at most twice as many; at least 16); a match never spans two windows.
  std::uint64_t window_bytes = 4ull << 20;
  // The content's own file, open for reading (byte i of the content at offset i), or -1. Workers
  // then read their pieces of a literal search through it instead of the map: the kernel's work
  // of filling and dropping a large fresh map's page tables costs about as much as the scan.
  int read_fd = -1;
};

// search_with: a file with at least min_bytes to search is searched in pieces on up to `threads`
// threads (UTF-8 text for literal queries and for regular expressions that keep to one line;
// decoded text a window a piece); the rest on the calling thread. The result is the
// single-thread search's, match for match, for the same window size.
// Whether search_in_pieces would search this request on more than one thread (once the first
// piece leaves the page short). Reads the head of the content to find its encoding.
[[nodiscard]] bool searches_side_by_side(fileio::ByteView content, const SearchRequest& request, const PieceOptions& options);

[[nodiscard]] Result<SearchResult> search_in_pieces(Matcher& matcher, fileio::ByteView content, const SearchRequest& request,
                                                    const PieceOptions& options);

}  // namespace quorlix::search::detail
