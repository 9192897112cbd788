// Line numbers to byte offsets: the chunked list of line starts of one mapped file.
//
// A line starts at the BOM end and right after every LF (in the encoding's unit); a final LF
// adds no empty line. Offsets are kept per chunk so that publishing a scanned chunk appends
// without copying what is there (but a short last chunk, which the new one joins); finding a
// line is a binary search over the chunks and a block lookup inside one. A chunk packs its
// starts as small distances in blocks (a little over one byte a line for short lines), while
// every interface speaks 64-bit offsets.
//
// Plain values: callers guard them (the index lock of a document).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "fileio/encoding.h"

namespace quorlix::fileio {

class MappedFile;

// Growing a start list leaves the new slots unwritten: scans fill every slot they keep, and
// zeroing tens of megabytes first would double the cost of fresh memory.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using StartList = std::vector<T, UninitAllocator<T>>;

// The line starts of one run, packed: blocks of kBlockLines starts, each block one 64-bit start
// followed by the distances to the next starts as variable-length integers (one byte below 128,
// a further byte for every seven bits beyond: the escape that long lines take). A start is one
// block lookup plus a scan of fewer than kBlockLines distances; a log of short lines costs a
// little over one byte a line. Never changed once built, so that runs share it.
class PackedStarts {
 public:
  static constexpr std::size_t kBlockLines = 128;
  struct Block {
    std::uint64_t first = 0;  // the block's first start
    std::uint64_t pos = 0;    // where its distances begin in `bytes`
  };

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::uint64_t at(std::size_t j) const;
  // How many starts are <= value.
  [[nodiscard]] std::size_t count_at_or_before(std::uint64_t value) const;
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  friend class PackedStartsWriter;
  StartList<Block> blocks_;
  StartList<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

// Packs starts as they are found; they must increase strictly.
class PackedStartsWriter {
 public:
  // Room for about `lines` starts of short lines, so that a scan grows its lists seldom.
  void reserve(std::size_t lines);
  void push(std::uint64_t start) {
    if ((count_ & (PackedStarts::kBlockLines - 1)) == 0) {
      if (out_.blocks_.size() == out_.blocks_.capacity()) out_.blocks_.reserve(out_.blocks_.size() * 2 + 16);
      out_.blocks_.push_back({start, used_});
    } else {
      std::uint64_t d = start - last_;
      if (used_ + 10 > out_.bytes_.size()) grow();
      std::uint8_t* p = out_.bytes_.data() + used_;
      while (d >= 128) {
        *p++ = static_cast<std::uint8_t>(d | 128);
        d >>= 7;
      }
      *p++ = static_cast<std::uint8_t>(d);
      used_ = static_cast<std::size_t>(p - out_.bytes_.data());
    }
    last_ = start;
    ++count_;
  }
  // push(origin + rel[i]) for each i, with the writer's state held in registers: the scan's path.
  void push_all(std::uint64_t origin, const std::uint32_t* rel, std::size_t n);
  // push(add + list.at(j)) for j in [from, to), read in order; into an empty writer from the
  // list's start, the packed bytes are copied rather than read and written again.
  void push_run(const PackedStarts& list, std::size_t from, std::size_t to, std::uint64_t add);
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] PackedStarts finish() &&;
  // The starts pushed so far, in lists of exactly their size, leaving the writer empty with its
  // room kept: a scan that packs many runs one after another grows its lists once.
  [[nodiscard]] PackedStarts take();
  // Drops the starts pushed so far, keeping the room.
  void clear();

 private:
  void grow();
  PackedStarts out_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
  std::uint64_t last_ = 0;
};

// A run of line starts: base + the packed list's [from, from + size), over a list that is never
// changed once built, so that copies and slices share it. Carrying an index over a save shares
// every untouched run and moves the ones behind the edit by changing only their base.
class LineChunk {
 public:
  LineChunk() = default;
  explicit LineChunk(std::vector<std::uint64_t> offsets);
  // Starts base + rel[i]; rel must increase strictly.
  LineChunk(std::uint64_t base, StartList<std::uint32_t> rel);
  LineChunk(std::uint64_t base, StartList<std::uint64_t> rel);
  LineChunk(std::uint64_t base, PackedStarts starts);

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  // Unsigned arithmetic wraps, so a base moved below zero by a shift still adds up.
  [[nodiscard]] std::uint64_t operator[](std::size_t i) const { return i == 0 ? front() : base_ + list_->at(from_ + i); }
  [[nodiscard]] std::uint64_t front() const { return base_ + first_; }
  [[nodiscard]] std::uint64_t back() const { return (*this)[size_ - 1]; }
  // How many starts are <= offset.
  [[nodiscard]] std::size_t count_at_or_before(std::uint64_t offset) const;
  void pop_back() { size_ -= size_ > 0; }
  // Starts [from, to) each moved by `shift` (which may be negative), sharing the list.
  [[nodiscard]] LineChunk slice(std::size_t from, std::size_t to, std::int64_t shift) const;
  // Pushes every start of this run, less `base`, onto `out`.
  void pack_into(PackedStartsWriter& out, std::uint64_t base) const;
  // The list this run reads (shared runs name the same one), and its size in bytes.
  [[nodiscard]] const void* storage() const { return list_.get(); }
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  std::uint64_t base_ = 0;
  std::uint64_t first_ = 0;  // the list's start at from_ (before base_), read often by lookups
  std::size_t from_ = 0;
  std::size_t size_ = 0;
  std::shared_ptr<const PackedStarts> list_;
};

struct LineIndex {
  std::vector<LineChunk> chunks;                 // never an empty one
  std::vector<std::uint64_t> chunk_first_lines;  // line number of each chunk's first start
  std::uint64_t total_lines = 0;                 // starts recorded
  std::uint64_t end = 0;                         // every LF before this offset has been seen
};

// Appends one list of starts (they must follow the last recorded one); an empty list is dropped.
void append_chunk(LineIndex& index, LineChunk chunk);
void append_chunk(LineIndex& index, std::vector<std::uint64_t> offsets);

// The most starts append_joined packs into one run: about what the scan finds in a piece of
// ordinary lines, so that a followed log's runs are the size of its scanned ones.
inline constexpr std::size_t kJoinedRunLines = 16'384;
// append_chunk, except that when the last run and `chunk` hold kJoinedRunLines starts or fewer
// together they become one new list in its place. A log that takes in a few lines at a time, a
// million times over, then keeps about one run per kJoinedRunLines lines (no two neighbours
// fit together), not one per append: the index a version copies, the memory it keeps and the
// runs a lookup searches stay what a fresh index of the same lines has. The old lists are left
// as they were, for the versions that still read them.
void append_joined(LineIndex& index, LineChunk chunk);
// Drops the empty line after a final LF: when there are at least two starts and the last is
// at or past `end`.
void finish_line_index(LineIndex& index);
// The start of a line; nothing when line >= total_lines.
[[nodiscard]] std::optional<std::uint64_t> line_start_offset(const LineIndex& index, std::uint64_t line);
// The line whose start is the greatest start <= offset (the number of LFs before the offset);
// nothing when the index is empty or the offset lies before the first start.
[[nodiscard]] std::optional<std::uint64_t> line_at_offset(const LineIndex& index, std::uint64_t offset);
[[nodiscard]] std::size_t line_index_memory(const LineIndex& index);

struct FirstLines {
  LineIndex index;
  bool complete = false;
};

// Scans from the start for the first `n` line breaks. With n of them found before the end the
// index holds n + 1 starts and is incomplete (even when no LF follows); otherwise its end is
// the length, the final-LF rule applied, and it is complete. Reads only `bytes` (pure).
[[nodiscard]] FirstLines index_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding);
// The same over a mapped file, guarded: fails with truncated_text when the file was shortened.
[[nodiscard]] Result<FirstLines> index_first_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding);

// What opening a file reads at most for its first lines, so that opening costs the same at any
// size (a file of gigabytes without a line feed included); the rest is the background index's.
inline constexpr std::uint64_t kFirstLinesHead = 8 * 1024 * 1024;
// index_first_lines within the first kFirstLinesHead bytes. When n line breaks do not fit there,
// the index is incomplete and ends where the head ends (every LF before it recorded). The same
// failures.
[[nodiscard]] Result<FirstLines> index_head_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding);

}  // namespace quorlix::fileio
