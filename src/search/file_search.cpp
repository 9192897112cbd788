#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "fileio/line_seek.h"
#include "fileio/scan.h"
#include "search/detail/parallel_search.h"
#include "search/detail/pcre2_matcher.h"
#include "search/search.h"

namespace quorlix::search {

namespace {
using fileio::ByteView;
using fileio::TextEncoding;

// Decoded windows hold at least this much of the file (see WindowSize).
constexpr std::uint64_t kWindowMin = detail::PieceOptions{}.window_bytes;
// Raw bytes before a window that are decoded as context only, so that \b, lookbehind and ^ at
// the window's start see the text before it, as they do in the byte search.
constexpr std::uint64_t kWindowContext = 256;
// The smallest window a test may ask for: a window cut before a surrogate pair still holds text.
constexpr std::uint64_t kMinWindowBytes = 16;
// A literal piece starts at the first line start this close past its plain cut, if any.
constexpr std::uint64_t kLineLook = 4096;

// Line feeds in a stretch of text and the UTF-16 units after the last one: what moving a
// position over the stretch does, measured where the text was searched.
struct Stretch {
  std::uint64_t lines = 0;
  std::uint64_t tail_units = 0;
};

Stretch measure(std::string_view text) {
  Stretch out;
  out.lines = fileio::count_newlines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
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

  // The same with the gap and the match measured beforehand.
  Step take(const Stretch& gap, const Stretch& match_text, std::uint64_t units, std::uint64_t start, std::uint64_t end) {
    pass_over(gap);
    if (result_.matches.size() >= max_) {
      result_.next_offset = start;
      result_.next_resume = pos_;
      return Step::Stop;
    }
    result_.matches.push_back({start, end, pos_.line, pos_.column, units});
    pass_over(match_text);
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

// ---- Pieces searched side by side.
//
// The text after the start is cut into pieces, each searched on its own, and the calling thread
// hands their matches to the page strictly in order. Two kinds of text are cut:
// - UTF-8 text, searched in place, into pieces of about a mebibyte (TextPieces);
// - text decoded window by window (UTF-16, Windows-1252): each window the single search would
//   decode is one piece (WindowPieces), so the pieces find what it finds by construction.
//
// Threads: the calling thread hands out the matches and searches any piece no worker has taken
// yet (so a search without workers still finishes); workers start after the first piece. Workers
// take pieces in order, at most a few dozen ahead of the page, and stop after the piece they are
// on once the page is full. The queue's mutex guards `consumed_` and the waits; a piece's state
// is written under it too, its results before that. Each thread reads the map under a guard of
// its own; a truncated file ends the pieces and the caller falls back to the single-thread
// search, which reports it.

enum PieceState : int { kOpen, kTaken, kDone, kFailed, kTruncated };

class PieceQueue {
 public:
  // Searches piece k with the given matcher and the calling thread's scratch buffer (kept from
  // piece to piece); called once per piece, on any thread.
  using Run = std::function<PieceState(Matcher&, std::string&, std::size_t)>;

  PieceQueue(std::size_t count, SearchRequest request)
      : count_(count), request_(std::move(request)), states_(std::make_unique<std::atomic<int>[]>(count)) {
    for (std::size_t k = 0; k < count_; ++k) states_[k].store(kOpen, std::memory_order_relaxed);
  }

  void set_run(Run run) { run_ = std::move(run); }
  [[nodiscard]] std::size_t count() const { return count_; }
  [[nodiscard]] bool stopping() const { return stop_.load(); }

  void work(std::size_t window) {
    auto matcher = compile_matcher(request_.query, request_.options);
    if (!matcher) return;  // the caller searches every piece left open itself
    std::string buffer;
    while (!stop_.load()) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= count_) return;
      if (!wait([&] { return k < consumed_ + window; })) return;
      int open = kOpen;
      if (!states_[k].compare_exchange_strong(open, kTaken)) continue;
      finish(k, run_(**matcher, buffer, k));
    }
  }

  // Piece k, searched here when no worker has taken it, else once its worker is done.
  PieceState take(Matcher& matcher, std::size_t k) {
    int open = kOpen;
    if (states_[k].compare_exchange_strong(open, kTaken)) {
      finish(k, run_(matcher, caller_buffer_, k));
    } else {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return states_[k].load() >= kDone; });
    }
    return static_cast<PieceState>(states_[k].load());
  }

  void consumed(std::size_t k) {
    publish([&] { consumed_ = k + 1; });
  }

  void stop() {
    publish([&] { stop_.store(true); });
  }

  // Waits until `ready()` holds (false: the search is stopping). `ready` reads only what
  // publish() writes.
  template <class Ready>
  bool wait(Ready&& ready) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return stop_.load() || ready(); });
    return !stop_.load();
  }

  // Writes what a waiter waits for, and wakes the waiters.
  template <class Write>
  void publish(Write&& write) {
    {
      std::lock_guard lock(mutex_);
      write();
    }
    ready_.notify_all();
  }

 private:
  void finish(std::size_t k, PieceState state) {
    publish([&] { states_[k].store(state); });
  }

  const std::size_t count_;
  const SearchRequest request_;
  Run run_;
  std::string caller_buffer_;  // take()'s, on the calling thread only
  std::unique_ptr<std::atomic<int>[]> states_;
  std::atomic<std::size_t> next_{1};  // piece 0 is the caller's
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t consumed_ = 0;
};

// Runs the workers of a queue: started on demand, stopped and joined however the search ends.
class Workers {
 public:
  Workers(PieceQueue& queue, unsigned threads) : queue_(queue), threads_(threads) {}
  ~Workers() {
    queue_.stop();
    workers_.clear();
  }

  void start() {
    const std::size_t window = 4 * threads_;
    for (unsigned i = 1; i < threads_ && i < queue_.count(); ++i) {
      try {
        workers_.emplace_back([this, window] { queue_.work(window); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the caller searches the pieces it would have
      }
    }
  }

 private:
  PieceQueue& queue_;
  const unsigned threads_;
  std::vector<std::jthread> workers_;
};

// -- UTF-8 text in place.
//
// Pieces of about a mebibyte. A literal piece ends at a line start when one is near, else at the
// plain cut; its subject runs on past its end far enough for any match that starts inside it (a
// literal matches as many characters as it has, each at most four bytes). A piece's own search
// starts at its first byte, while the single-thread search starts where the last match ended:
// those agree unless a match ran over the cut, and then that one piece is searched again from the
// match's end.
//
// A regular expression is cut only at line starts that start a character, and only when
// pcre2_pattern_stays_in_line says no attempt of it reads past the line feed that ends its line:
// then every subject starts at the text's start (so ^, \b and lookbehind see what they see in
// the single search), ends at the piece's end, and the piece owns the matches that start inside
// it (the last piece also the text's end). An attempt at a given place depends only on the text
// around it, so the piece's search from its first byte meets the same matches as the single
// search from wherever its last match ended: no match can run over the cut (it would hold the
// line feed), and an empty match at the cut belongs to the next piece. A piece without such a
// line start of its own joins the piece before it, so a very long line is one piece (and the
// workers stop only after it).
//
// Pieces with no match hand over their line count instead, so the page's positions never need a
// pass over the text between them.

struct TextPiece {
  std::uint64_t lo = 0, hi = 0;  // in the subject (after the BOM); lo == hi: joined to the piece before
  std::vector<Span> matches;
  Stretch stretch;  // of [lo, hi) when no match was found
  std::string error;
};

class TextPieces {
 public:
  // `fd`: the text's file (byte i of the text at offset `file_offset` + i), or -1.
  TextPieces(std::string_view text, std::uint64_t from, std::uint64_t piece_bytes, bool line_cuts, std::uint64_t margin,
             std::uint64_t limit, int fd, std::uint64_t file_offset, const SearchRequest& req)
      : text_(text),
        from_(from),
        piece_bytes_(piece_bytes),
        line_cuts_(line_cuts),
        margin_(margin),
        limit_(limit),
        fd_(fd),
        file_offset_(file_offset),
        queue_(static_cast<std::size_t>((text.size() - from + piece_bytes - 1) / piece_bytes), req),
        pieces_(queue_.count()) {
    queue_.set_run([this](Matcher& matcher, std::string& buffer, std::size_t k) { return run(matcher, buffer, k); });
  }

  PieceQueue& queue() { return queue_; }
  TextPiece& piece(std::size_t k) { return pieces_[k]; }

  // The matches of the text from `from` (inside piece k) to the piece's end.
  PieceState search_from(Matcher& matcher, std::size_t k, std::uint64_t from) {
    TextPiece& piece = pieces_[k];
    piece.matches.clear();
    return collect(matcher, piece, from);
  }

 private:
  [[nodiscard]] std::uint64_t cut(std::size_t k) const { return std::min<std::uint64_t>(text_.size(), from_ + k * piece_bytes_); }

  // The first line start in [at, end). Reads the map.
  [[nodiscard]] std::optional<std::uint64_t> line_start_in(std::uint64_t at, std::uint64_t end) const {
    const void* lf = std::memchr(text_.data() + at, '\n', static_cast<std::size_t>(end - at));
    if (!lf) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<const char*>(lf) - text_.data()) + 1;
  }

  // Whether a well-formed UTF-8 character starts at `at`. The engine never tries a match inside
  // stray bytes while it moves on by itself, but does when a search starts there, so a regular
  // expression's piece must start at a character (the single search may or may not try there,
  // depending on the match before). Reads the map.
  [[nodiscard]] bool starts_character(std::uint64_t at) const {
    const auto byte = [&](std::uint64_t i) { return static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) return true;
    if (b0 < 0xC2 || b0 > 0xF4) return false;
    const std::uint64_t len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (at + len > text_.size()) return false;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (byte(at + 1) < low || byte(at + 1) > high) return false;
    for (std::uint64_t i = 2; i < len; ++i)
      if ((byte(at + i) & 0xC0) != 0x80) return false;
    return true;
  }

  // The start of piece k: for a literal, the first line start in the half piece after the plain
  // cut, else the plain cut; for a regular expression, the first line start before the next cut
  // where a character starts, else none (the piece joins the one before). Reads the map.
  [[nodiscard]] std::optional<std::uint64_t> bound(std::size_t k) const {
    if (k == 0) return from_;
    if (k >= queue_.count()) return text_.size();
    const std::uint64_t c = cut(k);
    if (line_cuts_) {
      for (std::uint64_t at = c; at < cut(k + 1);) {
        const auto start = line_start_in(at, cut(k + 1));
        // A line feed that ends the text starts no line of its own.
        if (!start || *start == text_.size()) return start;
        if (starts_character(*start)) return start;
        at = *start;
      }
      return std::nullopt;
    }
    return line_start_in(c, c + literal_look(c)).value_or(c);
  }

  // How far past a literal piece's plain cut `c` its start may be looked for.
  [[nodiscard]] std::uint64_t literal_look(std::uint64_t c) const {
    return std::min<std::uint64_t>({piece_bytes_ / 2, kLineLook, text_.size() - c});
  }

  // Reads [lo, hi) of the text into `buffer` through the descriptor. False on an error or a
  // short read (the file was shortened): the caller treats it as a truncated map.
  [[nodiscard]] bool read(std::string& buffer, std::uint64_t lo, std::uint64_t hi) const {
    const auto n = static_cast<std::size_t>(hi - lo);
    if (buffer.size() < n) buffer.resize(n);
    for (std::size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, n - done, static_cast<off_t>(file_offset_ + lo + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  // A literal piece after the first, read into `buffer` and searched there: bounds, matches and
  // stretch exactly as run() finds them in the map. The piece's subject starts at the line feed
  // before it, not at the text's start: a literal's pattern looks back at most one character
  // (\b of a whole word), and that line feed stops the look back (and the engine's check of the
  // text before the start) exactly where it stops in the whole text. Nothing when the piece has
  // no line start near its cut: that rare piece keeps the map.
  std::optional<PieceState> run_read(Matcher& matcher, std::string& buffer, std::size_t k) {
    TextPiece& piece = pieces_[k];
    const std::uint64_t size = text_.size();
    const std::uint64_t c = cut(k), next = cut(k + 1);
    // Enough for both bounds (each within kLineLook of its cut) and the margin past the end.
    const std::uint64_t end = std::min<std::uint64_t>(size, next + kLineLook + margin_);
    if (!read(buffer, c, end)) return kTruncated;
    const auto line_start = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
      const void* lf = std::memchr(buffer.data() + (at - c), '\n', static_cast<std::size_t>(literal_look(at)));
      if (!lf) return std::nullopt;
      return c + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
    };
    const auto lo = line_start(c);
    if (!lo) return std::nullopt;
    piece.lo = *lo;
    piece.hi = k + 1 >= queue_.count() ? size : line_start(next).value_or(next);
    const std::uint64_t base = piece.lo - 1;  // the line feed
    const std::uint64_t ext = std::min<std::uint64_t>(size, piece.hi + margin_);
    const std::string_view subject(buffer.data() + (base - c), static_cast<std::size_t>(ext - base));
    auto done = for_each_match(matcher, subject, 1, ext == size ? SubjectEnd::EndOfText : SubjectEnd::Cut, [&](Span m) {
      m.start += base;
      m.end += base;
      if (m.start >= piece.hi && piece.hi < size) return Step::Stop;
      piece.matches.push_back(m);
      return piece.matches.size() >= limit_ ? Step::Stop : Step::Continue;
    });
    if (!done) {
      piece.error = std::move(done).error();
      return kFailed;
    }
    if (piece.matches.empty()) piece.stretch = measure(subject.substr(1, static_cast<std::size_t>(piece.hi - piece.lo)));
    return kDone;
  }

  PieceState collect(Matcher& matcher, TextPiece& piece, std::uint64_t from) {
    PieceState state = kDone;
    const bool read = fileio::guard_mapped_reads([&] {
      const std::uint64_t ext = std::min<std::uint64_t>(text_.size(), piece.hi + margin_);
      const std::string_view subject = text_.substr(0, static_cast<std::size_t>(ext));
      auto done = for_each_match(matcher, subject, static_cast<std::size_t>(from),
                                 ext == text_.size() ? SubjectEnd::EndOfText : SubjectEnd::Cut, [&](Span m) {
                                   // The last piece also owns an empty match at the text's end.
                                   if (m.start >= piece.hi && piece.hi < text_.size()) return Step::Stop;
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

  PieceState run(Matcher& matcher, std::string& buffer, std::size_t k) {
    if (fd_ >= 0 && !line_cuts_ && k > 0) {
      if (auto state = run_read(matcher, buffer, k)) return *state;
    }
    TextPiece& piece = pieces_[k];
    bool joined = false;
    if (!fileio::guard_mapped_reads([&] {
          const auto lo = bound(k);
          if (!lo) {
            joined = true;
            return;
          }
          piece.lo = *lo;
          std::optional<std::uint64_t> hi;
          for (std::size_t j = k + 1; !hi; ++j) hi = bound(j);
          piece.hi = *hi;
        }))
      return kTruncated;
    if (joined) return kDone;  // lo == hi: nothing of its own
    return collect(matcher, piece, piece.lo);
  }

  const std::string_view text_;
  const std::uint64_t from_, piece_bytes_;
  const bool line_cuts_;
  const std::uint64_t margin_, limit_;
  const int fd_;
  const std::uint64_t file_offset_;
  PieceQueue queue_;
  std::vector<TextPiece> pieces_;
};

// Nothing when the file was truncated during the search.
std::optional<Result<SearchResult>> search_text_pieces(Matcher& matcher, ByteView content, std::uint64_t bom, const SearchRequest& req,
                                                       const detail::PieceOptions& options, unsigned threads) {
  const std::uint64_t len = content.size;
  const std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  const std::string_view text = content.sub(bom, len).chars();
  TextPosition start_pos;
  if (req.resume) {
    start_pos = *req.resume;
  } else if (!fileio::guard_mapped_reads([&] { advance_line_column(start_pos, text.substr(0, s - bom)); })) {
    return std::nullopt;
  }
  const std::uint64_t max = std::max<std::uint64_t>(req.max_matches, 1);
  const std::uint64_t limit = max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
  const bool line_cuts = req.options.is_regex;
  // A literal: units >= characters, at most 4 bytes a character. A regular expression's subject
  // ends where its piece does.
  const std::uint64_t margin = line_cuts ? 0 : 4 * utf16_units(req.query) + 16;
  TextPieces pieces(text, s - bom, std::max<std::uint64_t>(options.piece_bytes, 2), line_cuts, margin, limit, options.read_fd, bom, req);
  PieceQueue& queue = pieces.queue();
  Page page(req.max_matches, start_pos);
  Workers workers(queue, threads);    // stopped and joined before the pieces go
  std::uint64_t prev = s - bom;       // where the page's position stands
  std::uint64_t next_from = s - bom;  // where the single-thread search would look next
  for (std::size_t k = 0; k < queue.count() && !page.full(); ++k) {
    PieceState state = queue.take(matcher, k);
    TextPiece& piece = pieces.piece(k);
    if (state == kDone && piece.lo == piece.hi) {
      queue.consumed(k);
      continue;
    }
    if (state == kDone && next_from > piece.lo) state = pieces.search_from(matcher, k, next_from);
    if (state == kTruncated) return std::nullopt;
    if (state == kFailed) return Result<SearchResult>(std::unexpected(piece.error));
    const bool read = fileio::guard_mapped_reads([&] {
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
    queue.consumed(k);
    // Workers start once the first piece has not filled the page: a page of a common word then
    // costs what the single search costs, with no threads to start and no pieces run ahead.
    if (k == 0 && !page.full()) workers.start();
  }
  return Result<SearchResult>(page.take_result());
}

bool is_utf16(TextEncoding e) { return e != TextEncoding::Windows1252; }

std::uint16_t unit_at(ByteView content, std::uint64_t at, fileio::LineUnit unit) {
  std::uint16_t a = content[at], b = content[at + 1];
  return unit == fileio::LineUnit::Utf16Le ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b);
}

// Decoded windows: at least `min` bytes of the file each, so that a window usually ends at a
// line start found soon after; at most twice as much, so memory stays bounded for a file
// without line feeds.
struct WindowSize {
  std::uint64_t min = kWindowMin;
  [[nodiscard]] std::uint64_t max() const { return 2 * min; }
};

// The end of the window that starts at `s`. Reads the map.
std::uint64_t window_end(ByteView content, std::uint64_t s, TextEncoding encoding, WindowSize size) {
  const std::uint64_t len = content.size;
  if (s + size.min >= len) return len;
  fileio::LineCursor cursor{content, s + size.min, std::min(len, s + size.max()), fileio::line_unit(encoding)};
  if (auto line_start = fileio::next_line_start(cursor)) return *line_start;
  if (len <= s + size.max()) return len;
  std::uint64_t e = s + size.min;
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

// One decoded window's matches, measured where the window was searched, so that the page can
// take them in order without the text.
struct WindowMatch {
  std::uint64_t start = 0, end = 0;  // in the file
  Stretch gap;                       // the text from the previous match's end (or the window's start)
  Stretch text;                      // the match's text
  std::uint64_t units = 0;           // UTF-16 units of the match's text
};

struct Window {
  std::uint64_t lo = 0, hi = 0;  // in the file
  std::vector<WindowMatch> matches;
  Stretch tail;  // the text after the last match, when fewer than the limit were found
  std::string error;
};

// Decoding a window stops to ask whether the search still wants it after about this many bytes.
constexpr std::uint64_t kDecodeStep = 1ull << 20;

// The text of window [lo, hi) with the raw context before it decoded in front; `from` is where
// the window's own text starts. Decodes in steps of about `step` bytes cut on character
// boundaries (the same text as one step), and gives up between steps when `stopping()`. Reads
// the map.
template <class Stopping>
void decode_window(ByteView content, TextEncoding encoding, std::uint64_t bom, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                   std::string& text, std::size_t& from, Stopping&& stopping) {
  const std::uint64_t context_start = lo - std::min(lo - bom, kWindowContext);
  // One buffer for the whole window: a UTF-16 unit of two bytes becomes at most three, a
  // Windows-1252 byte at most three. Growing it step by step would map and unmap memory, which
  // waits on the page faults of the file's map.
  text.clear();
  text.reserve(static_cast<std::size_t>(3 * (hi - context_start) + 4));
  fileio::decode_text_append(content.sub(context_start, lo), encoding, text);
  from = text.size();
  for (std::uint64_t at = lo; at < hi && !stopping();) {
    std::uint64_t step_end = at + step >= hi ? hi : at + step;
    if (step_end < hi && is_utf16(encoding)) {
      const std::uint16_t last = unit_at(content, step_end - 2, fileio::line_unit(encoding));
      if (last >= 0xD800 && last <= 0xDBFF) step_end -= 2;  // a pair decodes in one step
    }
    fileio::decode_text_append(content.sub(at, step_end), encoding, text);
    at = step_end;
  }
}

// The matches of a decoded window (at most `limit`), as search_decoded has always found them:
// from the window's own start, assertions seeing the context, `$` at the window's end only when
// it is the file's.
Result<void> collect_window(Matcher& matcher, std::string_view window, std::size_t from, std::uint64_t len, TextEncoding encoding,
                            std::uint64_t limit, Window& w) {
  const std::uint64_t width = is_utf16(encoding) ? 2 : 1;
  std::size_t prev = from;
  std::uint64_t units_before_prev = 0;  // UTF-16 units of the window's text before `prev`
  auto offset_of = [&](std::uint64_t units) { return std::min(len, w.lo + units * width); };
  const bool cut = w.hi != len;
  auto done = for_each_match(matcher, window, from, cut ? SubjectEnd::Cut : SubjectEnd::EndOfText, [&](Span m) {
    // An empty match where a window is cut (`^` after its last line break) is the next window's.
    if (cut && m.start == window.size()) return Step::Stop;
    const std::string_view gap = window.substr(prev, m.start - prev);
    const std::string_view match_text = window.substr(m.start, m.end - m.start);
    const std::uint64_t units = utf16_units(match_text);
    const std::uint64_t start_units = units_before_prev + utf16_units(gap);
    const std::uint64_t end_units = start_units + units;
    w.matches.push_back({offset_of(start_units), offset_of(end_units), measure(gap), measure(match_text), units});
    prev = m.end;
    units_before_prev = end_units;
    return w.matches.size() >= limit ? Step::Stop : Step::Continue;
  });
  if (!done) return std::unexpected(std::move(done).error());
  if (w.matches.size() < limit) w.tail = measure(window.substr(prev));
  return {};
}

// Hands a searched window to the page.
void take_window(Page& page, const Window& w) {
  for (const WindowMatch& m : w.matches)
    if (page.take(m.gap, m.text, m.units, m.start, m.end) == Step::Stop) return;
  page.pass_over(w.tail);
}

std::uint64_t match_limit(std::uint64_t max_matches) {
  const std::uint64_t max = std::max<std::uint64_t>(max_matches, 1);
  return max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
}

// The window search on the calling thread. A match never spans two windows.
Result<SearchResult> search_decoded(Matcher& matcher, ByteView content, TextEncoding encoding, std::uint64_t bom, const SearchRequest& req,
                                    WindowSize size) {
  const std::uint64_t len = content.size;
  const std::uint64_t width = is_utf16(encoding) ? 2 : 1;
  std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  if ((s - bom) % width != 0) --s;
  Page page(req.max_matches, req.resume ? *req.resume : position_of_offset(content, bom, s, encoding));

  // An empty match can sit at the very end of the file, so a search that starts there still
  // looks once, at an empty window.
  for (bool first = true; (first || s < len) && !page.full(); first = false) {
    Window w;
    w.lo = s;
    w.hi = window_end(content, s, encoding, size);
    std::string text;
    std::size_t from = 0;
    decode_window(content, encoding, bom, w.lo, w.hi, w.hi - w.lo, text, from, [] { return false; });
    auto done = collect_window(matcher, text, from, len, encoding, match_limit(req.max_matches), w);
    if (!done) return std::unexpected(std::move(done).error());
    take_window(page, w);
    s = w.hi;
  }
  return page.take_result();
}

// -- Decoded windows side by side.
//
// The pieces are the single search's own windows, so they find what it finds whatever the
// pattern. A window's end is found from its start, so each window's searcher first publishes
// where the next one starts (a short scan for a line start), then decodes and searches. Once
// the search is stopping, a window's decoding stops within a mebibyte and its text is not
// searched; a search of decoded text already under way runs to the window's end.

class WindowPieces {
 public:
  WindowPieces(ByteView content, TextEncoding encoding, std::uint64_t bom, std::uint64_t s, WindowSize size, std::uint64_t limit,
               const SearchRequest& req)
      : content_(content),
        encoding_(encoding),
        bom_(bom),
        size_(size),
        limit_(limit),
        // Every window but the last holds at least min - 2 bytes.
        queue_(static_cast<std::size_t>((content.size - s) / (size.min - 2) + 2), req),
        windows_(queue_.count()),
        starts_(std::make_unique<std::atomic<std::uint64_t>[]>(queue_.count() + 1)) {
    for (std::size_t k = 0; k <= queue_.count(); ++k) starts_[k].store(kUnknown, std::memory_order_relaxed);
    starts_[0].store(s, std::memory_order_relaxed);
    queue_.set_run([this](Matcher& matcher, std::string&, std::size_t k) { return run(matcher, k); });
  }

  PieceQueue& queue() { return queue_; }
  Window& window(std::size_t k) { return windows_[k]; }

 private:
  static constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t kUnreadable = kUnknown - 1;  // the window before met a truncated file

  void set_start(std::size_t k, std::uint64_t at) {
    queue_.publish([&] { starts_[k].store(at); });
  }

  PieceState run(Matcher& matcher, std::size_t k) {
    const std::uint64_t len = content_.size;
    if (!queue_.wait([&] { return starts_[k].load() != kUnknown; })) return kDone;  // stopping: never handed out
    const std::uint64_t lo = starts_[k].load();
    if (lo == kUnreadable) {
      set_start(k + 1, kUnreadable);
      return kTruncated;
    }
    Window& w = windows_[k];
    w.lo = w.hi = lo;
    if (k > 0 && lo >= len) {  // past the last window
      set_start(k + 1, lo);
      return kDone;
    }
    std::uint64_t hi = 0;
    const bool ended = fileio::guard_mapped_reads([&] { hi = window_end(content_, lo, encoding_, size_); });
    set_start(k + 1, ended ? hi : kUnreadable);
    if (!ended) return kTruncated;
    w.hi = hi;
    std::string text;
    std::size_t from = 0;
    if (!fileio::guard_mapped_reads(
            [&] { decode_window(content_, encoding_, bom_, lo, hi, kDecodeStep, text, from, [&] { return queue_.stopping(); }); }))
      return kTruncated;
    if (queue_.stopping()) return kDone;  // cut short, and never handed out
    auto done = collect_window(matcher, text, from, len, encoding_, limit_, w);
    if (!done) {
      w.error = std::move(done).error();
      return kFailed;
    }
    return kDone;
  }

  const ByteView content_;
  const TextEncoding encoding_;
  const std::uint64_t bom_;
  const WindowSize size_;
  const std::uint64_t limit_;
  PieceQueue queue_;
  std::vector<Window> windows_;
  // Where window k starts: set by whoever searches window k - 1, read under the queue's mutex.
  std::unique_ptr<std::atomic<std::uint64_t>[]> starts_;
};

// Nothing when the file was truncated during the search.
std::optional<Result<SearchResult>> search_window_pieces(Matcher& matcher, ByteView content, TextEncoding encoding, std::uint64_t bom,
                                                         const SearchRequest& req, WindowSize size, unsigned threads) {
  const std::uint64_t len = content.size;
  const std::uint64_t width = is_utf16(encoding) ? 2 : 1;
  std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  if ((s - bom) % width != 0) --s;
  TextPosition start_pos;
  if (req.resume) {
    start_pos = *req.resume;
  } else if (!fileio::guard_mapped_reads([&] { start_pos = position_of_offset(content, bom, s, encoding); })) {
    return std::nullopt;
  }
  WindowPieces pieces(content, encoding, bom, s, size, match_limit(req.max_matches), req);
  PieceQueue& queue = pieces.queue();
  Page page(req.max_matches, start_pos);
  Workers workers(queue, threads);  // stopped and joined before the windows go
  for (std::size_t k = 0; k < queue.count() && !page.full(); ++k) {
    const PieceState state = queue.take(matcher, k);
    Window& w = pieces.window(k);
    if (state == kTruncated) return std::nullopt;
    if (state == kFailed) return Result<SearchResult>(std::unexpected(w.error));
    take_window(page, w);
    // Matches are kept only until the page has them.
    w.matches = {};
    queue.consumed(k);
    if (w.hi >= len) break;
    if (k == 0 && !page.full()) workers.start();
  }
  return Result<SearchResult>(page.take_result());
}
}  // namespace

namespace detail {

namespace {
bool is_decoded(TextEncoding e) { return e != TextEncoding::Utf8 && e != TextEncoding::Utf8Bom; }

// A regular expression that may read past the end of a line keeps the single search in UTF-8
// text: a match of it could reach any distance past a cut. (Decoded windows are cut where the
// single search cuts them, so any pattern goes there.)
bool cuttable_in_place(const SearchRequest& request) {
  return !request.options.is_regex || pcre2_pattern_stays_in_line(build_search_pattern(request.query, true, request.options.whole_word));
}

unsigned thread_count(const PieceOptions& options) { return options.threads ? options.threads : fileio::seek_thread_count(); }

bool worth_pieces(ByteView content, const SearchRequest& request, const PieceOptions& options, unsigned threads, std::uint64_t bom) {
  const std::uint64_t s = std::min(std::max(request.start_offset, bom), content.size);
  return threads > 1 && content.size - s >= std::max<std::uint64_t>(options.min_bytes, 1);
}

// The length of the byte order mark the content starts with, as bom_len(detect_encoding(...))
// gives it (an encoding without a mark has none), without detection's scan of the head.
std::uint64_t bom_length(ByteView content) {
  for (const TextEncoding e : {TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
    const std::string_view bom = fileio::bom_bytes(e);
    if (content.size >= bom.size() && content.sub(0, bom.size()).chars() == bom) return bom.size();
  }
  return 0;
}
}  // namespace

bool searches_side_by_side(ByteView content, const SearchRequest& request, const PieceOptions& options) {
  if (!worth_pieces(content, request, options, thread_count(options), bom_length(content))) return false;
  return cuttable_in_place(request) || is_decoded(fileio::detect_encoding(content));
}

namespace {

// The runs of line breaks in content[start, end) (see SearchMatch::line_breaks), read in place.
// A CRLF is one break, whichever half of it the match holds.
std::string line_breaks_of(ByteView content, TextEncoding encoding, std::uint64_t start, std::uint64_t end) {
  const fileio::LineUnit unit = fileio::line_unit(encoding);
  const std::uint64_t width = unit == fileio::LineUnit::Byte ? 1 : 2;
  auto at = [&](std::uint64_t i) -> std::uint16_t { return width == 1 ? content[i] : unit_at(content, i, unit); };
  std::string runs;
  char kind = 0;
  std::uint64_t count = 0;
  auto close_run = [&] {
    if (count == 0) return;
    runs += count > 1 ? "0," + std::to_string(count) : "0";
    runs += kind;
    count = 0;
  };
  for (std::uint64_t i = start; i + width <= end; i += width) {
    const std::uint16_t c = at(i);
    char here = 0;
    if (c == '\n') {
      // Begun on the LF of a CRLF, the match takes in that CRLF.
      here = i == start && i >= width && at(i - width) == '\r' ? 'C' : 'L';
    } else if (c == '\r') {
      here = i + 2 * width <= content.size && at(i + width) == '\n' ? 'C' : 'R';
      if (here == 'C') i += width;
    } else {
      continue;
    }
    if (here != kind) close_run();
    kind = here;
    ++count;
  }
  close_run();
  return runs;
}

bool takes_in_a_break(ByteView content, std::uint64_t start, std::uint64_t end) {
  const auto* from = content.data + start;
  const auto n = static_cast<std::size_t>(end - start);
  return std::memchr(from, '\n', n) != nullptr || std::memchr(from, '\r', n) != nullptr;
}

Result<SearchResult> search_pieces(Matcher& matcher, ByteView content, const SearchRequest& request, const PieceOptions& options) {
  const TextEncoding encoding = fileio::detect_encoding(content);
  const std::uint64_t bom = fileio::bom_len(encoding, content.size);
  const unsigned threads = thread_count(options);
  const bool worth = worth_pieces(content, request, options, threads, bom);
  if (is_decoded(encoding)) {
    const WindowSize size{std::max(options.window_bytes, kMinWindowBytes)};
    if (worth) {
      if (auto result = search_window_pieces(matcher, content, encoding, bom, request, size, threads)) return std::move(*result);
    }
    return search_decoded(matcher, content, encoding, bom, request, size);
  }
  if (worth && cuttable_in_place(request)) {
    if (auto result = search_text_pieces(matcher, content, bom, request, options, threads)) return std::move(*result);
    // Truncated under the pieces: the single search meets the fault again and reports it.
  }
  return search_bytes(matcher, content, bom, request);
}

}  // namespace

// Each match names the line breaks it takes in: a page that holds lines without their breaks (a
// window of a large file) learns their kinds from it.
Result<SearchResult> search_in_pieces(Matcher& matcher, ByteView content, const SearchRequest& request, const PieceOptions& options) {
  auto result = search_pieces(matcher, content, request, options);
  if (!result) return result;
  const TextEncoding encoding = fileio::detect_encoding(content);
  for (auto& m : result->matches) {
    // A CR or LF code unit of UTF-16 always holds a byte of that value, so one look finds the matches worth reading.
    if (m.end > m.start && takes_in_a_break(content, m.start, m.end)) m.line_breaks = line_breaks_of(content, encoding, m.start, m.end);
  }
  return result;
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
