// File: line_index.h
// Line numbers to byte offsets: the chunked list of line starts of one mapped file.
//
// A line starts at the BOM end and right after every LF (in the encoding's unit); a final LF
// adds no empty line. Offsets are kept per chunk so that publishing a scanned chunk appends
// without copying what is there; lookups are two binary searches. A chunk stores its starts
// as 32-bit distances from its first start whenever its span allows (half the memory and
// bandwidth of 64-bit offsets), while every interface speaks 64-bit offsets.
//
// Plain values: callers guard them (the index lock of a document).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "fileio/encoding.h"

namespace quorlix::fileio {

class MappedFile;

class LineChunk {
 public:
  LineChunk() = default;
  // Compacts to 32-bit distances when the span fits.
  explicit LineChunk(std::vector<std::uint64_t> offsets);
  // Starts base + rel[i]; rel must increase strictly.
  LineChunk(std::uint64_t base, std::vector<std::uint32_t> rel);

  [[nodiscard]] std::size_t size() const { return wide_.empty() ? rel_.size() : wide_.size(); }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] std::uint64_t operator[](std::size_t i) const { return wide_.empty() ? base_ + rel_[i] : wide_[i]; }
  [[nodiscard]] std::uint64_t front() const { return (*this)[0]; }
  [[nodiscard]] std::uint64_t back() const { return (*this)[size() - 1]; }
  // How many starts are <= offset.
  [[nodiscard]] std::size_t count_at_or_before(std::uint64_t offset) const;
  void pop_back();
  void release_spare();
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  std::uint64_t base_ = 0;
  std::vector<std::uint32_t> rel_;
  std::vector<std::uint64_t> wide_;  // used instead of rel_ when the span needs 64 bits
};

struct LineIndex {
  std::vector<LineChunk> chunks;                  // never an empty one
  std::vector<std::uint64_t> chunk_first_lines;   // line number of each chunk's first start
  std::uint64_t total_lines = 0;                  // starts recorded
  std::uint64_t end = 0;                          // every LF before this offset has been seen
};

// Appends one list of starts (they must follow the last recorded one); an empty list is dropped.
void append_chunk(LineIndex& index, LineChunk chunk);
void append_chunk(LineIndex& index, std::vector<std::uint64_t> offsets);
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
[[nodiscard]] std::expected<FirstLines, std::string> index_first_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding);

}  // namespace quorlix::fileio
