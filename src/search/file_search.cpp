#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "fileio/detail/mapped_guard.h"
#include "fileio/detail/newline_scan.h"
#include "fileio/line_seek.h"
#include "search/detail/parallel_search.h"
#include "search/search.h"

namespace quorlix::search {

namespace {
using fileio::ByteView;
using fileio::TextEncoding;

// Decoded windows: at least this much of the file each, so that a window usually ends at a
// line start found in the next few MiB; at most twice as much, so memory stays bounded for a
// file without line feeds.
constexpr std::uint64_t kWindowMin = 0x400000;
constexpr std::uint64_t kWindowMax = 0x800000;
// Raw bytes before a window that are decoded as context only, so that \b, lookbehind and ^ at
// the window's start see the text before it, as they do in the byte search.
constexpr std::uint64_t kWindowContext = 256;

// Line feeds in a stretch of text and the UTF-16 units after the last one: what moving a
// position over the stretch does, measured where the text was searched.
struct Stretch {
  std::uint64_t lines = 0;
  std::uint64_t tail_units = 0;
};

Stretch measure(std::string_view text) {
  Stretch out;
  out.lines = fileio::detail::count_newlines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const void* last = out.lines ? ::memrchr(text.data(), '\n', text.size()) : nullptr;
  const std::size_t tail = last ? static_cast<std::size_t>(static_cast<const char*>(last) - text.data()) + 1 : 0;
  out.tail_units = utf16_units(text.substr(tail));
  return out;
}

// Collects one page of matches and the continuation, and moves the position along the text.
class Page {
 public:
  Page(std::uint64_t max_matches, TextPosition start) : max_(std::max<std::uint64_t>(max_matches, 1)), pos_(start) {}

  // Moves the position over `gap` (the text before the match) and records the match, or holds
  // it back as the continuation once the page is full.
  Step take(std::string_view gap, std::string_view match_text, std::uint64_t start, std::uint64_t end) {
    advance_line_column(pos_, gap);
    if (result_.matches.size() >= max_) {
      result_.next_offset = start;
      result_.next_resume = pos_;
      return Step::Stop;
    }
    result_.matches.push_back({start, end, pos_.line, pos_.column, utf16_units(match_text)});
    advance_line_column(pos_, match_text);
    return Step::Continue;
  }

  void pass_over(std::string_view text) { advance_line_column(pos_, text); }
  void pass_over(const Stretch& s) {
    if (s.lines > 0) {
      pos_.line += s.lines;
      pos_.column = s.tail_units;
    } else {
      pos_.column += s.tail_units;
    }
  }
  [[nodiscard]] bool full() const { return result_.next_offset.has_value(); }
  SearchResult take_result() { return std::move(result_); }

 private:
  std::uint64_t max_;
  TextPosition pos_;
  SearchResult result_;
};

Result<SearchResult> search_bytes(Matcher& matcher, ByteView content, std::uint64_t bom, const SearchRequest& req) {
  const std::uint64_t len = content.size;
  const std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  // The subject starts after the BOM, not at `s`, so assertions at `s` see the text before it
  // and a resumed page finds exactly what a single search would.
  const std::string_view subject = content.sub(bom, len).chars();
  TextPosition start_pos;
  if (req.resume) {
    start_pos = *req.resume;
  } else {
    advance_line_column(start_pos, subject.substr(0, s - bom));
  }
  Page page(req.max_matches, start_pos);
  std::size_t prev = s - bom;
  auto done = for_each_match(matcher, subject, s - bom, SubjectEnd::EndOfText, [&](Span m) {
    Step step = page.take(subject.substr(prev, m.start - prev), subject.substr(m.start, m.end - m.start), bom + m.start, bom + m.end);
    prev = m.end;
    return step;
  });
  if (!done) return std::unexpected(std::move(done).error());
  return page.take_result();
}

// ---- One file in pieces, side by side.
//
// The text after the start is cut into pieces of about a mebibyte, each ending at a line start
// when one is near. Each piece is searched on its own (its subject runs on past its end far
// enough for any match that starts inside it: a literal matches as many characters as it has,
// each at most four bytes), and its matches are handed to the page strictly in order. A piece's
// own search starts at its first byte, while the single-thread search starts where the last
// match ended: those agree unless a match ran over the cut, and then that one piece is searched
// again from the match's end. Pieces with no match hand over their line count instead, so the
// page's positions never need a pass over the text between them.
//
// Threads: the calling thread hands out the matches and searches any piece no worker has taken
// yet (so a search without workers still finishes); workers start after the first piece. Workers take pieces in order, at most a few dozen ahead of the page, and stop
// after the piece they are on once the page is full: a mebibyte of work. The mutex guards
// `consumed` and the waits; a piece's state is written under it too, its results before that.
// Each thread reads the map under a guard of its own; a truncated file ends the pieces and the
// caller falls back to the single-thread search, which reports it.

enum PieceState : int { kOpen, kTaken, kDone, kFailed, kTruncated };

struct Piece {
  std::uint64_t lo = 0, hi = 0;  // in the subject (after the BOM)
  std::vector<Span> matches;
  Stretch stretch;  // of [lo, hi) when no match was found
  std::string error;
};

class PieceSearch {
 public:
  PieceSearch(std::string_view text, std::uint64_t from, std::uint64_t piece_bytes, std::uint64_t margin, std::uint64_t limit, SearchRequest req)
      : text_(text), from_(from), piece_bytes_(piece_bytes), margin_(margin), limit_(limit), request_(std::move(req)),
        count_(static_cast<std::size_t>((text.size() - from + piece_bytes - 1) / piece_bytes)), pieces_(count_),
        states_(std::make_unique<std::atomic<int>[]>(count_)) {
    for (std::size_t k = 0; k < count_; ++k) states_[k].store(kOpen, std::memory_order_relaxed);
  }

  [[nodiscard]] std::size_t count() const { return count_; }
  [[nodiscard]] std::string_view text() const { return text_; }

  void work(std::size_t window) {
    auto matcher = compile_matcher(request_.query, request_.options);
    if (!matcher) return;  // the caller searches every piece left open itself
    while (!stop_.load()) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= count_) return;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stop_.load() || k < consumed_ + window; });
        if (stop_.load()) return;
      }
      int open = kOpen;
      if (!states_[k].compare_exchange_strong(open, kTaken)) continue;
      finish(k, run(**matcher, k));
    }
  }

  // Piece k, searched here when no worker has taken it, else once its worker is done.
  Piece& take(Matcher& matcher, std::size_t k, PieceState& state) {
    int open = kOpen;
    if (states_[k].compare_exchange_strong(open, kTaken)) {
      finish(k, run(matcher, k));
    } else {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return states_[k].load() >= kDone; });
    }
    state = static_cast<PieceState>(states_[k].load());
    return pieces_[k];
  }

  void consumed(std::size_t k) {
    {
      std::lock_guard lock(mutex_);
      consumed_ = k + 1;
    }
    ready_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_.store(true);
    }
    ready_.notify_all();
  }

  // The matches of the text from `from` (inside piece k) to the piece's end.
  PieceState search_from(Matcher& matcher, std::size_t k, std::uint64_t from) {
    Piece& piece = pieces_[k];
    piece.matches.clear();
    return collect(matcher, piece, from);
  }

 private:
  // The end of piece k - 1 and start of piece k: the first line start in the half piece after
  // the plain cut, else the plain cut. Reads the map.
  [[nodiscard]] std::uint64_t bound(std::size_t k) const {
    if (k == 0) return from_;
    if (k >= count_) return text_.size();
    const std::uint64_t cut = from_ + k * piece_bytes_;
    const std::uint64_t look = std::min<std::uint64_t>({piece_bytes_ / 2, 4096, text_.size() - cut});
    const void* lf = std::memchr(text_.data() + cut, '\n', static_cast<std::size_t>(look));
    return lf ? static_cast<std::uint64_t>(static_cast<const char*>(lf) - text_.data()) + 1 : cut;
  }

  PieceState collect(Matcher& matcher, Piece& piece, std::uint64_t from) {
    PieceState state = kDone;
    const bool read = fileio::detail::guard_mapped_reads([&] {
      const std::uint64_t ext = std::min<std::uint64_t>(text_.size(), piece.hi + margin_);
      const std::string_view subject = text_.substr(0, static_cast<std::size_t>(ext));
      auto done = for_each_match(matcher, subject, static_cast<std::size_t>(from), ext == text_.size() ? SubjectEnd::EndOfText : SubjectEnd::Cut,
                                 [&](Span m) {
                                   if (m.start >= piece.hi) return Step::Stop;
                                   piece.matches.push_back(m);
                                   return piece.matches.size() >= limit_ ? Step::Stop : Step::Continue;
                                 });
      if (!done) {
        piece.error = std::move(done).error();
        state = kFailed;
      } else if (piece.matches.empty() && from == piece.lo) {
        piece.stretch = measure(text_.substr(static_cast<std::size_t>(piece.lo), static_cast<std::size_t>(piece.hi - piece.lo)));
      }
    });
    return read ? state : kTruncated;
  }

  PieceState run(Matcher& matcher, std::size_t k) {
    Piece& piece = pieces_[k];
    if (!fileio::detail::guard_mapped_reads([&] {
          piece.lo = bound(k);
          piece.hi = bound(k + 1);
        }))
      return kTruncated;
    return collect(matcher, piece, piece.lo);
  }

  void finish(std::size_t k, PieceState state) {
    {
      std::lock_guard lock(mutex_);
      states_[k].store(state);
    }
    ready_.notify_all();
  }

  const std::string_view text_;
  const std::uint64_t from_, piece_bytes_, margin_, limit_;
  const SearchRequest request_;
  const std::size_t count_;
  std::vector<Piece> pieces_;
  std::unique_ptr<std::atomic<int>[]> states_;
  std::atomic<std::size_t> next_{1};  // piece 0 is the caller's
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t consumed_ = 0;
};

// Stops the workers before they are joined, however the search ends.
struct StopOnExit {
  PieceSearch& search;
  ~StopOnExit() { search.stop(); }
};

// Nothing when the file was truncated during the search.
std::optional<Result<SearchResult>> search_pieces(Matcher& matcher, ByteView content, std::uint64_t bom, const SearchRequest& req,
                                                  const detail::PieceOptions& options, unsigned threads) {
  const std::uint64_t len = content.size;
  const std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  const std::string_view text = content.sub(bom, len).chars();
  TextPosition start_pos;
  if (req.resume) {
    start_pos = *req.resume;
  } else if (!fileio::detail::guard_mapped_reads([&] { advance_line_column(start_pos, text.substr(0, s - bom)); })) {
    return std::nullopt;
  }
  const std::uint64_t max = std::max<std::uint64_t>(req.max_matches, 1);
  const std::uint64_t limit = max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
  const std::uint64_t margin = 4 * utf16_units(req.query) + 16;  // units >= characters; at most 4 bytes a character
  PieceSearch search(text, s - bom, std::max<std::uint64_t>(options.piece_bytes, 2), margin, limit, req);
  Page page(req.max_matches, start_pos);
  std::vector<std::jthread> workers;
  StopOnExit stop{search};  // destroyed before the workers are joined
  // Workers start once the first piece has not filled the page: a page of a common word then
  // costs what the single search costs, with no threads to start and no pieces run ahead.
  auto start_workers = [&] {
    const std::size_t window = 4 * threads;
    for (unsigned i = 1; i < threads && i < search.count(); ++i) {
      try {
        workers.emplace_back([&search, window] { search.work(window); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the caller searches the pieces it would have
      }
    }
  };
  std::uint64_t prev = s - bom;       // where the page's position stands
  std::uint64_t next_from = s - bom;  // where the single-thread search would look next
  for (std::size_t k = 0; k < search.count() && !page.full(); ++k) {
    PieceState state = kDone;
    Piece& piece = search.take(matcher, k, state);
    if (state == kDone && next_from > piece.lo) state = search.search_from(matcher, k, next_from);
    if (state == kTruncated) return std::nullopt;
    if (state == kFailed) return Result<SearchResult>(std::unexpected(piece.error));
    const bool read = fileio::detail::guard_mapped_reads([&] {
      for (const Span& m : piece.matches) {
        const Step step = page.take(text.substr(prev, m.start - prev), text.substr(m.start, m.end - m.start), bom + m.start, bom + m.end);
        prev = m.end;
        next_from = m.end;
        if (step == Step::Stop) return;
      }
      if (!piece.matches.empty() || prev >= piece.hi) return;
      if (prev == piece.lo) {
        page.pass_over(piece.stretch);
      } else {
        page.pass_over(text.substr(prev, piece.hi - prev));
      }
      prev = piece.hi;
    });
    if (!read) return std::nullopt;
    // Matches are kept only until the page has them.
    piece.matches = {};
    search.consumed(k);
    if (k == 0 && !page.full()) start_workers();
  }
  return Result<SearchResult>(page.take_result());
}

bool is_utf16(TextEncoding e) { return e != TextEncoding::Windows1252; }

std::uint16_t unit_at(ByteView content, std::uint64_t at, fileio::LineUnit unit) {
  std::uint16_t a = content[at], b = content[at + 1];
  return unit == fileio::LineUnit::Utf16Le ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b);
}

// The end of the window that starts at `s`.
std::uint64_t window_end(ByteView content, std::uint64_t s, TextEncoding encoding) {
  const std::uint64_t len = content.size;
  if (s + kWindowMin >= len) return len;
  fileio::LineCursor cursor{content, s + kWindowMin, std::min(len, s + kWindowMax), fileio::line_unit(encoding)};
  if (auto line_start = fileio::next_line_start(cursor)) return *line_start;
  if (len <= s + kWindowMax) return len;
  std::uint64_t e = s + kWindowMin;
  if (is_utf16(encoding)) {
    std::uint16_t last = unit_at(content, e - 2, fileio::line_unit(encoding));
    if (last >= 0xD800 && last <= 0xDBFF) e -= 2;  // keep the surrogate pair whole
  }
  return e;
}

// The editor position of `s` counted from the text's start: line feeds in [bom, s), and the
// units from the last line start to `s`.
TextPosition position_of_offset(ByteView content, std::uint64_t bom, std::uint64_t s, TextEncoding encoding) {
  fileio::LineCursor cursor{content, bom, s, fileio::line_unit(encoding)};
  TextPosition pos;
  std::uint64_t line_start = bom;
  while (auto next = fileio::next_line_start(cursor)) {
    ++pos.line;
    line_start = *next;
  }
  pos.column = (s - line_start) / (is_utf16(encoding) ? 2 : 1);
  return pos;
}

Result<SearchResult> search_decoded(Matcher& matcher, ByteView content, TextEncoding encoding, std::uint64_t bom,
                                    const SearchRequest& req) {
  const std::uint64_t len = content.size;
  const std::uint64_t width = is_utf16(encoding) ? 2 : 1;
  std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  if ((s - bom) % width != 0) --s;
  Page page(req.max_matches, req.resume ? *req.resume : position_of_offset(content, bom, s, encoding));

  // An empty match can sit at the very end of the file, so a search that starts there still
  // looks once, at an empty window.
  for (bool first = true; (first || s < len) && !page.full(); first = false) {
    const std::uint64_t e = window_end(content, s, encoding);
    std::uint64_t context_start = s - std::min(s - bom, kWindowContext);
    std::string text = fileio::decode_text(content.sub(context_start, s), encoding);
    const std::size_t from = text.size();
    text += fileio::decode_text(content.sub(s, e), encoding);
    const std::string_view window(text);

    std::size_t prev = from;
    std::uint64_t units_before_prev = 0;  // UTF-16 units of the window's text before `prev`
    auto offset_of = [&](std::uint64_t units) { return std::min(len, s + units * width); };
    auto done = for_each_match(matcher, window, from, e == len ? SubjectEnd::EndOfText : SubjectEnd::Cut, [&](Span m) {
      std::string_view gap = window.substr(prev, m.start - prev);
      std::string_view match_text = window.substr(m.start, m.end - m.start);
      std::uint64_t start_units = units_before_prev + utf16_units(gap);
      std::uint64_t end_units = start_units + utf16_units(match_text);
      Step step = page.take(gap, match_text, offset_of(start_units), offset_of(end_units));
      prev = m.end;
      units_before_prev = end_units;
      return step;
    });
    if (!done) return std::unexpected(std::move(done).error());
    if (!page.full()) page.pass_over(window.substr(prev));
    s = e;
  }
  return page.take_result();
}
}  // namespace

namespace detail {

Result<SearchResult> search_in_pieces(Matcher& matcher, ByteView content, const SearchRequest& request, const PieceOptions& options) {
  const TextEncoding encoding = fileio::detect_encoding(content);
  const std::uint64_t bom = fileio::bom_len(encoding, content.size);
  if (encoding != TextEncoding::Utf8 && encoding != TextEncoding::Utf8Bom) return search_decoded(matcher, content, encoding, bom, request);
  const std::uint64_t s = std::min(std::max(request.start_offset, bom), content.size);
  const unsigned threads = options.threads ? options.threads : fileio::seek_thread_count();
  // Only a literal is known to match within a few bytes of where it starts; a regular
  // expression may reach any distance, so it keeps the single search.
  if (!request.options.is_regex && threads > 1 && content.size - s >= std::max<std::uint64_t>(options.min_bytes, 1)) {
    if (auto result = search_pieces(matcher, content, bom, request, options, threads)) return std::move(*result);
    // Truncated under the pieces: the single search meets the fault again and reports it.
  }
  return search_bytes(matcher, content, bom, request);
}

}  // namespace detail

Result<SearchResult> search_with(Matcher& matcher, ByteView content, const SearchRequest& request) {
  return detail::search_in_pieces(matcher, content, request, detail::PieceOptions{});
}

Result<SearchResult> search_file_content(ByteView content, const SearchRequest& request) {
  if (request.query.empty()) return SearchResult{};
  auto matcher = compile_matcher(request.query, request.options);
  if (!matcher) return std::unexpected(std::move(matcher).error());
  return search_with(**matcher, content, request);
}

}  // namespace quorlix::search
