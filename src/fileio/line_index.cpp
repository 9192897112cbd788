#include "fileio/line_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

#include "fileio/mapped_file.h"
#include "fileio/scan.h"

namespace quorlix::fileio {

namespace {

std::uint64_t read_distance(const std::uint8_t*& p) {
  std::uint64_t x = *p++;
  if (x < 128) return x;
  x &= 127;
  for (unsigned shift = 7;; shift += 7) {
    const std::uint64_t b = *p++;
    x |= (b & 127) << shift;
    if (b < 128) return x;
  }
}

template <class Rel>
PackedStarts pack(const Rel* rel, std::size_t n) {
  PackedStartsWriter w;
  w.reserve(n);
  for (std::size_t i = 0; i < n; ++i) w.push(rel[i]);
  return std::move(w).finish();
}

}  // namespace

std::uint64_t PackedStarts::at(std::size_t j) const {
  const Block& b = blocks_[j / kBlockLines];
  std::uint64_t v = b.first;
  const std::uint8_t* p = bytes_.data() + b.pos;
  for (std::size_t r = j % kBlockLines; r > 0; --r) v += read_distance(p);
  return v;
}

std::size_t PackedStarts::count_at_or_before(std::uint64_t value) const {
  if (count_ == 0 || value < blocks_.front().first) return 0;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), value, [](std::uint64_t v, const Block& b) { return v < b.first; });
  const std::size_t bi = static_cast<std::size_t>(it - blocks_.begin()) - 1;
  const std::size_t begin = bi * kBlockLines;
  const std::size_t in_block = std::min(kBlockLines, count_ - begin);
  std::uint64_t v = blocks_[bi].first;
  const std::uint8_t* p = bytes_.data() + blocks_[bi].pos;
  std::size_t n = 1;
  for (; n < in_block; ++n) {
    v += read_distance(p);
    if (v > value) break;
  }
  return begin + n;
}

std::size_t PackedStarts::memory_bytes() const { return blocks_.capacity() * sizeof(Block) + bytes_.capacity() + sizeof(PackedStarts); }

void PackedStartsWriter::reserve(std::size_t lines) {
  out_.blocks_.reserve(lines / PackedStarts::kBlockLines + 2);
  out_.bytes_.resize(std::max<std::size_t>(lines + lines / 8 + 16, out_.bytes_.size()));
}

void PackedStartsWriter::push_all(std::uint64_t origin, const std::uint32_t* rel, std::size_t n) {
  constexpr std::size_t kMask = PackedStarts::kBlockLines - 1;
  std::size_t i = 0;
  while (i < n) {
    // Block heads and a nearly full list take the general path; runs inside a block the fast one.
    if ((count_ & kMask) == 0 || used_ + 10 * PackedStarts::kBlockLines > out_.bytes_.size()) {
      push(origin + rel[i++]);
      continue;
    }
    const std::size_t run = std::min(n - i, PackedStarts::kBlockLines - (count_ & kMask));
    std::uint8_t* p = out_.bytes_.data() + used_;
    std::uint64_t last = last_;
    for (std::size_t k = 0; k < run; ++k) {
      const std::uint64_t start = origin + rel[i + k];
      std::uint64_t d = start - last;
      last = start;
      while (d >= 128) {
        *p++ = static_cast<std::uint8_t>(d | 128);
        d >>= 7;
      }
      *p++ = static_cast<std::uint8_t>(d);
    }
    used_ = static_cast<std::size_t>(p - out_.bytes_.data());
    last_ = last;
    count_ += run;
    i += run;
  }
}

void PackedStartsWriter::push_run(const PackedStarts& list, std::size_t from, std::size_t to, std::uint64_t add) {
  constexpr std::size_t kLines = PackedStarts::kBlockLines;
  to = std::min(to, list.size());
  if (from >= to) return;
  if (count_ == 0 && from == 0) {
    // The blocks as they are, moved by `add`, the last one cut after start to - 1: the distances
    // do not change, so the bytes are copied whole.
    const std::size_t blocks = (to - 1) / kLines + 1;
    out_.blocks_.assign(list.blocks_.begin(), list.blocks_.begin() + static_cast<std::ptrdiff_t>(blocks));
    for (auto& b : out_.blocks_) b.first += add;
    const PackedStarts::Block& tail = list.blocks_[blocks - 1];
    const std::uint8_t* p = list.bytes_.data() + tail.pos;
    std::uint64_t v = tail.first;
    for (std::size_t r = (to - 1) % kLines; r > 0; --r) v += read_distance(p);
    used_ = static_cast<std::size_t>(p - list.bytes_.data());
    if (out_.bytes_.size() < used_ + 10) out_.bytes_.resize(used_ + used_ / 8 + 64);
    if (used_ > 0) std::memcpy(out_.bytes_.data(), list.bytes_.data(), used_);
    count_ = to;
    last_ = v + add;
    return;
  }
  const PackedStarts::Block* b = &list.blocks_[from / kLines];
  std::uint64_t v = b->first;
  const std::uint8_t* p = list.bytes_.data() + b->pos;
  for (std::size_t r = from % kLines; r > 0; --r) v += read_distance(p);
  for (std::size_t j = from;;) {
    push(v + add);
    if (++j == to) return;
    if (j % kLines == 0) {
      b = &list.blocks_[j / kLines];
      v = b->first;
      p = list.bytes_.data() + b->pos;
    } else {
      v += read_distance(p);
    }
  }
}

void PackedStartsWriter::grow() { out_.bytes_.resize(out_.bytes_.size() * 2 + 64); }

PackedStarts PackedStartsWriter::finish() && {
  // The packed list is small beside the scan that made it, so its spare room is given back
  // whenever it is more than a few percent: that room would count for as long as the index lives.
  out_.bytes_.resize(used_);
  if (out_.bytes_.capacity() > used_ + used_ / 32 + 4096) out_.bytes_.shrink_to_fit();
  if (out_.blocks_.capacity() > out_.blocks_.size() + out_.blocks_.size() / 32 + 256) out_.blocks_.shrink_to_fit();
  out_.count_ = count_;
  PackedStarts out = std::move(out_);
  *this = PackedStartsWriter{};
  return out;
}

PackedStarts PackedStartsWriter::take() {
  PackedStarts out;
  out.blocks_.assign(out_.blocks_.begin(), out_.blocks_.end());
  out.bytes_.assign(out_.bytes_.begin(), out_.bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
  out.count_ = count_;
  clear();
  return out;
}

void PackedStartsWriter::clear() {
  out_.blocks_.clear();
  used_ = 0;
  count_ = 0;
  last_ = 0;
}

LineChunk::LineChunk(std::vector<std::uint64_t> offsets) {
  if (offsets.empty()) return;
  const std::uint64_t base = offsets.front();
  for (auto& o : offsets) o -= base;
  *this = LineChunk(base, pack(offsets.data(), offsets.size()));
}

LineChunk::LineChunk(std::uint64_t base, StartList<std::uint32_t> rel) : LineChunk(base, pack(rel.data(), rel.size())) {}

LineChunk::LineChunk(std::uint64_t base, StartList<std::uint64_t> rel) : LineChunk(base, pack(rel.data(), rel.size())) {}

LineChunk::LineChunk(std::uint64_t base, PackedStarts starts) : base_(base), size_(starts.size()) {
  if (size_ == 0) return;
  first_ = starts.at(0);
  list_ = std::make_shared<const PackedStarts>(std::move(starts));
}

std::size_t LineChunk::count_at_or_before(std::uint64_t offset) const {
  if (size_ == 0 || offset < front()) return 0;
  // offset - base is at least the first start, even when the base wrapped below zero.
  const std::size_t all = list_->count_at_or_before(offset - base_);
  return std::min(all, from_ + size_) - from_;
}

LineChunk LineChunk::slice(std::size_t from, std::size_t to, std::int64_t shift) const {
  LineChunk out = *this;
  to = std::min(to, size_);
  from = std::min(from, to);
  out.base_ = base_ + static_cast<std::uint64_t>(shift);
  out.from_ = from_ + from;
  out.size_ = to - from;
  if (out.size_ > 0) out.first_ = list_->at(out.from_);
  return out;
}

void LineChunk::pack_into(PackedStartsWriter& out, std::uint64_t base) const {
  if (size_ > 0) out.push_run(*list_, from_, from_ + size_, base_ - base);
}

std::size_t LineChunk::memory_bytes() const { return (list_ ? list_->memory_bytes() : 0) + sizeof(LineChunk); }

void append_chunk(LineIndex& index, LineChunk chunk) {
  if (chunk.empty()) return;
  index.chunk_first_lines.push_back(index.total_lines);
  index.total_lines += chunk.size();
  index.chunks.push_back(std::move(chunk));
}

void append_chunk(LineIndex& index, std::vector<std::uint64_t> offsets) { append_chunk(index, LineChunk(std::move(offsets))); }

void append_joined(LineIndex& index, LineChunk chunk) {
  if (chunk.empty()) return;
  if (index.chunks.empty() || index.chunks.back().size() + chunk.size() > kJoinedRunLines) return append_chunk(index, std::move(chunk));
  LineChunk& last = index.chunks.back();
  const std::uint64_t base = last.front();
  PackedStartsWriter joined;
  joined.reserve(last.size() + chunk.size());
  last.pack_into(joined, base);
  chunk.pack_into(joined, base);
  last = LineChunk(base, std::move(joined).finish());
  index.total_lines += chunk.size();
}

void finish_line_index(LineIndex& index) {
  if (index.total_lines < 2 || index.chunks.empty()) return;
  if (index.chunks.back().back() < index.end) return;
  index.chunks.back().pop_back();
  index.total_lines -= 1;
  if (index.chunks.back().empty()) {
    index.chunks.pop_back();
    index.chunk_first_lines.pop_back();
  }
}

std::optional<std::uint64_t> line_start_offset(const LineIndex& index, std::uint64_t line) {
  if (line >= index.total_lines) return std::nullopt;
  // The last chunk whose first line is <= line.
  auto it = std::upper_bound(index.chunk_first_lines.begin(), index.chunk_first_lines.end(), line);
  const std::size_t c = static_cast<std::size_t>(it - index.chunk_first_lines.begin()) - 1;
  return index.chunks[c][static_cast<std::size_t>(line - index.chunk_first_lines[c])];
}

std::optional<std::uint64_t> line_at_offset(const LineIndex& index, std::uint64_t offset) {
  if (index.chunks.empty() || offset < index.chunks.front().front()) return std::nullopt;
  auto it = std::upper_bound(index.chunks.begin(), index.chunks.end(), offset,
                             [](std::uint64_t off, const LineChunk& c) { return off < c.front(); });
  const std::size_t c = static_cast<std::size_t>(it - index.chunks.begin()) - 1;
  return index.chunk_first_lines[c] + index.chunks[c].count_at_or_before(offset) - 1;
}

std::size_t line_index_memory(const LineIndex& index) {
  std::size_t total = index.chunk_first_lines.capacity() * sizeof(std::uint64_t);
  std::unordered_set<const void*> counted;  // chunks that share a list count it once
  for (const auto& c : index.chunks) total += counted.insert(c.storage()).second ? c.memory_bytes() : sizeof(LineChunk);
  return total;
}

namespace {

// Fills `starts` (owned by the caller, so that a guarded scan can be cut short safely) and
// says whether the scan reached the end.
bool scan_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding, std::vector<std::uint64_t>& starts) {
  const std::uint64_t b = bom_len(encoding, length);
  starts.push_back(b);
  LineCursor cursor{bytes, b, std::min<std::uint64_t>(length, bytes.size), line_unit(encoding)};
  for (std::uint64_t found = 0; found < n; ++found) {
    auto next = next_line_start(cursor);
    if (!next) return true;
    starts.push_back(*next);
  }
  return false;
}

FirstLines build_first_lines(std::vector<std::uint64_t> starts, std::uint64_t length, bool reached_end) {
  FirstLines out;
  const std::uint64_t last = starts.back();
  append_chunk(out.index, std::move(starts));
  if (reached_end) {
    out.index.end = length;
    finish_line_index(out.index);
    out.complete = true;
  } else {
    out.index.end = last;
  }
  return out;
}

// A scan that ran out at `scanned`, short of the file's end, before finding n line breaks.
FirstLines build_head_lines(std::vector<std::uint64_t> starts, std::uint64_t scanned) {
  FirstLines out;
  append_chunk(out.index, std::move(starts));
  out.index.end = scanned;
  return out;
}

// The first read of a head: 2,000 lines of up to 64 characters.
constexpr std::uint64_t kFirstLinesRead = 128 * 1024;
constexpr std::uint64_t kFirstLinesReadLimit = kFirstLinesHead;

// A guess of at most a full head's lines: both the count asked for and the length may be far
// beyond what the scan finds (a request names any count; a sparse file has any length).
std::size_t first_lines_reserve(std::uint64_t length, std::uint64_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::min(length, kFirstLinesReadLimit) / 20 + 1, n) + 1);
}

}  // namespace

FirstLines index_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding) {
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(length, n));
  const bool reached_end = scan_first_lines(bytes, length, n, encoding, starts);
  return build_first_lines(std::move(starts), length, reached_end);
}

namespace {

// The bytes of a head read at open. Each thread that opens files keeps one of the usual size:
// a buffer made per open was zero-filled before the read overwrote it, and freeing it gave the
// heap's top back to the system, so the next open faulted its pages in again. On a small file
// that cost more than the scan. Longer heads (rare) are made for the one open and given back.
class HeadBuffer {
 public:
  // Room for `size` bytes, keeping the first `kept` bytes already read.
  std::uint8_t* reserve(std::size_t size, std::size_t kept) {
    if (size > capacity_) {
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      if (kept) std::memcpy(bigger.get(), bytes_.get(), kept);
      bytes_ = std::move(bigger);
      capacity_ = size;
    }
    return bytes_.get();
  }
  // Gives back a buffer grown past the usual head.
  void trim() {
    if (capacity_ > kKept) {
      bytes_.reset();
      capacity_ = 0;
    }
  }

 private:
  static constexpr std::size_t kKept = 512 * 1024;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

HeadBuffer& thread_head_buffer() {
  thread_local HeadBuffer buffer;
  return buffer;
}

// The scan of a mapped file stops at `limit` bytes.
Result<FirstLines> index_mapped_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding, std::uint64_t limit) {
  const std::uint64_t length = file.size();
  const std::uint64_t span = std::min(length, limit);
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(span, n));
  // Through read calls: opening then takes no page faults on the map (on some virtual machines
  // they cost more than the whole scan). A head too short for n lines is read again four times as
  // long, up to a few mebibytes; longer heads (with no limit at the head) are scanned in the map
  // rather than copied.
  HeadBuffer& head = thread_head_buffer();
  struct Trim {
    HeadBuffer& head;
    ~Trim() { head.trim(); }
  } trim{head};
  std::size_t read = 0;
  for (std::uint64_t have = std::min(span, kFirstLinesRead); have <= kFirstLinesReadLimit; have = std::min(span, have * 4)) {
    std::uint8_t* bytes = head.reserve(static_cast<std::size_t>(have), read);
    if (have > read && !file.read(read, bytes + read, static_cast<std::size_t>(have) - read))  // only the new part is read
      return std::unexpected(file.read_fault(errno == 0 ? EIO : errno));
    read = static_cast<std::size_t>(have);
    starts.clear();
    const bool reached_end = scan_first_lines(ByteView(bytes, read), have, n, encoding, starts);
    if (!reached_end || have == length) return build_first_lines(std::move(starts), length, reached_end);
    if (have == span) return build_head_lines(std::move(starts), span);
  }
  starts.clear();
  bool reached_end = false;
  const ByteView whole = file.bytes();
  const ByteView bytes = whole.sub(0, static_cast<std::size_t>(std::min<std::uint64_t>(whole.size, span)));
  if (!guard_mapped_reads([&] { reached_end = scan_first_lines(bytes, length, n, encoding, starts); }))
    return std::unexpected(file.read_fault(EIO));
  if (reached_end && span < length) return build_head_lines(std::move(starts), span);
  return build_first_lines(std::move(starts), length, reached_end);
}

}  // namespace

Result<FirstLines> index_first_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding) {
  return index_mapped_lines(file, n, encoding, std::numeric_limits<std::uint64_t>::max());
}

Result<FirstLines> index_head_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding) {
  return index_mapped_lines(file, n, encoding, kFirstLinesHead);
}

}  // namespace quorlix::fileio
