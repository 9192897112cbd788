#include "fileio/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <sodium.h>

#include "core/descriptor.h"
#include "core/descriptor_limit.h"
#include "fileio/scan.h"

namespace quorlix::fileio {

std::string not_regular_text(const std::string& path) {
  return "cannot open " + quoted_input(path) + ": it is not a regular file (a pipe, socket or device)";
}

std::string open_fault_text(const std::string& path, const OpenFault& fault) {
  return fault.step == OpenStep::Special ? not_regular_text(path) : os_error_text(fault.error);
}

std::string truncated_text(const std::string& path) {
  return quoted_input(path) + " was truncated by another program while it was open; open it again";
}

std::string changed_text(const std::string& path) {
  return quoted_input(path) + " was changed by another program while it was open; open it again";
}

std::string overwritten_text(const std::string& path) {
  return quoted_input(path) + " was overwritten by an export from Quorlix while it was open; open it again";
}

std::string read_fault_text(const std::string& path, int error) {
  return "cannot read " + quoted_input(path) + ": " + os_error_text(error);
}

namespace {
std::atomic<std::uint64_t> g_kept_descriptors{0};

// Where the sampled blocks of a version of `length` bytes lie: spread evenly from the first
// block to the one that ends at the end (one block for a short file; they may overlap).
std::uint64_t sample_offset(std::uint64_t length, std::size_t k) {
  if (length <= kAppendSampleBytes) return 0;
  return (length - kAppendSampleBytes) * k / (kAppendSampleBlocks - 1);
}

// The key of the sums, drawn once per process: they never leave it, so no other program can
// choose a rewrite that keeps them. (SipHash, not BLAKE2b: every open and every growth sums the
// blocks, and BLAKE2b takes several times as long over them.)
const unsigned char* sample_key() {
  static const auto key = [] {
    std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() >= 0) randombytes_buf(k.data(), k.size());
    return k;
  }();
  return key.data();
}

// The sums of the sampled blocks of a version of `length` bytes, read by `read` (offset, out, n);
// nothing when a block cannot be read.
template <class Read>
std::optional<AppendSamples> take_samples(std::uint64_t length, Read&& read) {
  AppendSamples samples;
  std::array<std::uint8_t, kAppendSampleBytes> block;
  const std::size_t n = static_cast<std::size_t>(std::min(length, kAppendSampleBytes));
  for (std::size_t k = 0; k < kAppendSampleBlocks; ++k) {
    if (n > 0 && !read(sample_offset(length, k), block.data(), n)) return std::nullopt;
    std::array<unsigned char, crypto_shorthash_BYTES> sum;
    crypto_shorthash(sum.data(), block.data(), n, sample_key());
    std::memcpy(&samples.sums[k], sum.data(), sum.size());
  }
  samples.taken = true;
  return samples;
}
}  // namespace

MappedFile::~MappedFile() {
  if (data_ && size_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
  if (counted_) g_kept_descriptors.fetch_sub(1);
}

Result<Bytes> MappedFile::copy_bytes(std::uint64_t from, std::uint64_t to) const {
  to = std::min(to, size_);
  from = std::min(from, to);
  Bytes out(static_cast<std::size_t>(to - from));
  const std::uint8_t* src = data_ + from;
  std::uint8_t* dst = out.data();
  const std::size_t n = out.size();
  if (n == 0) return out;
  if (!guard_mapped_reads([&] { std::memcpy(dst, src, n); })) return std::unexpected(read_fault(EIO));
  return out;
}

bool MappedFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (!descriptor_.valid()) {
    if (offset > size_ || n > size_ - offset) {
      errno = 0;
      return false;
    }
    if (n == 0 || guard_mapped_reads([&] { std::memcpy(out, data_ + offset, n); })) return true;
    errno = EIO;
    return false;
  }
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(descriptor_.get(), out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;  // a short read: the file ends sooner than the map
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Result<Bytes> MappedFile::read_bytes(std::uint64_t from, std::uint64_t to) const {
  to = std::min(to, size_);
  from = std::min(from, to);
  Bytes out(static_cast<std::size_t>(to - from));
  if (!out.empty() && !read(from, out.data(), out.size())) return std::unexpected(read_fault(errno == 0 ? EIO : errno));
  return out;
}

std::string MappedFile::read_fault(int error) const {
  struct stat st {};
  if (!status(st)) return read_fault_text(path_, errno);
  if (overwritten_by_export_.load()) return overwritten_text(path_);
  if (static_cast<std::uint64_t>(st.st_size) < size_) return truncated_text(path_);
  const bool same_file = static_cast<std::uint64_t>(st.st_dev) == device_ && static_cast<std::uint64_t>(st.st_ino) == stamp_.inode;
  if (!same_file || stamp_of_stat(st) != stamp_) {
    // Longer or touched is another version unless the sampled blocks say it only grew.
    if (same_file && static_cast<std::uint64_t>(st.st_size) > size_ && holds_version(*this)) return read_fault_text(path_, error);
    return changed_text(path_);
  }
  return read_fault_text(path_, error);
}

AppendSamples sample_bytes(ByteView bytes) {
  auto samples = take_samples(bytes.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::memcpy(out, bytes.data + offset, n);
    return true;
  });
  return *samples;
}

bool MappedFile::holds_version(const SampledVersion& older) const {
  if (!older.samples.taken || device_ != older.device || stamp_.inode != older.inode || size_ < older.size) return false;
  auto now = take_samples(older.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) { return read(offset, out, n); });
  return now && now->sums == older.samples.sums;
}

bool MappedFile::path_names_another_file() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) != device_ || static_cast<std::uint64_t>(st.st_ino) != stamp_.inode;
}

std::string MappedFile::replaced_text() const { return overwritten_by_export_.load() ? overwritten_text(path_) : changed_text(path_); }

bool MappedFile::status(struct stat& st) const {
  const auto once = [&] { return descriptor_.valid() ? ::fstat(descriptor_.get(), &st) == 0 : ::stat(path_.c_str(), &st) == 0; };
  if (!once()) return false;
  // A write stamps the file's time before it copies the bytes in and moves the length on: a
  // status taken in between shows this version's length with a new time, which is an append
  // under way, not a rewrite. Asked again until the length moves; a length that stays put
  // (a touch, a rewrite at the same size) is what it looks like. The copy of a page takes
  // microseconds, so the waits (about 20 ms in all) are spent only where nothing is being appended.
  std::chrono::microseconds pause{20};
  for (int tries = 0; tries < 10; ++tries) {
    const bool same_file = static_cast<std::uint64_t>(st.st_dev) == device_ && static_cast<std::uint64_t>(st.st_ino) == stamp_.inode;
    if (!same_file || static_cast<std::uint64_t>(st.st_size) != size_ || stamp_of_stat(st) == stamp_) return true;
    std::this_thread::sleep_for(pause);
    pause *= 2;
    if (!once()) return false;
  }
  return true;
}

Result<FileVersion> MappedFile::check_unchanged() const {
  struct stat st {};
  if (descriptor_.valid()) {
    if (!status(st)) return std::unexpected(read_fault_text(path_, errno));
  } else {
    // A map that kept no descriptor asks the path, which tells only while it still names this
    // file; once it names another file, or none, this version can no longer be checked, and its
    // bytes (the map follows the file, whatever is written into it) are not to be trusted.
    if (!status(st)) return std::unexpected(changed_text(path_));
    if (static_cast<std::uint64_t>(st.st_dev) != device_ || static_cast<std::uint64_t>(st.st_ino) != stamp_.inode)
      return std::unexpected(replaced_text());
  }
  const FileStamp now = stamp_of_stat(st);
  if (now == stamp_) return FileVersion::Same;
  if (now.size > stamp_.size && holds_version(*this)) return FileVersion::Grown;
  if (overwritten_by_export_.load()) return std::unexpected(overwritten_text(path_));
  return std::unexpected(now.size < stamp_.size ? truncated_text(path_) : changed_text(path_));
}

std::optional<std::uint64_t> bytes_appended(const std::string& path, const SampledVersion& version) {
  auto now = map_file(path);
  if (!now || (*now)->size() <= version.size || !(*now)->holds_version(version)) return std::nullopt;
  return (*now)->size() - version.size;
}

Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the main thread in open().
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(open_fault_text(path, opened.error()));
  const struct stat& st = opened->status;

  std::shared_ptr<MappedFile> file(new MappedFile());
  file->path_ = path;
  file->stamp_ = stamp_of_stat(st);
  file->size_ = static_cast<std::uint64_t>(st.st_size);
  file->device_ = static_cast<std::uint64_t>(st.st_dev);
  if (file->size_ > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(file->size_), PROT_READ, MAP_SHARED, opened->descriptor.get(), 0);
    if (p == MAP_FAILED) {
      file->size_ = 0;
      return std::unexpected(os_error_text(errno));
    }
    file->data_ = static_cast<const std::uint8_t*>(p);
  }
  file->descriptor_ = std::move(opened->descriptor);
  // Within the length the status gave: an append meanwhile does not move them.
  if (auto samples =
          take_samples(file->size_, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) { return file->read(offset, out, n); }))
    file->samples_ = *samples;
  return std::shared_ptr<const MappedFile>(std::move(file));
}

std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool keep) {
  // Only a map nobody else holds may change: it was made (not const) by map_file.
  if (!file || file.use_count() != 1 || !file->descriptor_.valid() || file->counted_) return file;
  auto& settled = const_cast<MappedFile&>(*file);
  if (keep) {
    const std::uint64_t limit = descriptor_limit();
    const std::uint64_t budget = limit - std::min(kDescriptorReserve, limit / 2);
    if (g_kept_descriptors.fetch_add(1) < budget) {
      settled.counted_ = true;
      return file;
    }
    g_kept_descriptors.fetch_sub(1);
  }
  settled.descriptor_.reset();
  return file;
}

std::uint64_t kept_document_descriptors() { return g_kept_descriptors.load(); }

}  // namespace quorlix::fileio
