#include "fileio/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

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

namespace {
std::atomic<std::uint64_t> g_kept_descriptors{0};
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
  if (!guard_mapped_reads([&] { std::memcpy(dst, src, n); })) return std::unexpected(truncated_text(path_));
  return out;
}

bool MappedFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (!descriptor_.valid()) {
    if (offset > size_ || n > size_ - offset) return false;
    return n == 0 || guard_mapped_reads([&] { std::memcpy(out, data_ + offset, n); });
  }
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(descriptor_.get(), out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Result<Bytes> MappedFile::read_bytes(std::uint64_t from, std::uint64_t to) const {
  to = std::min(to, size_);
  from = std::min(from, to);
  Bytes out(static_cast<std::size_t>(to - from));
  if (!out.empty() && !read(from, out.data(), out.size())) return std::unexpected(truncated_text(path_));
  return out;
}

Result<void> MappedFile::check_unchanged() const {
  struct stat st {};
  if (descriptor_.valid()) {
    if (::fstat(descriptor_.get(), &st) != 0) return std::unexpected(changed_text(path_));
  } else {
    // A map that kept no descriptor asks the path, which tells only while it still names this
    // file: a path that names another file now, or none, leaves the mapped version whole.
    if (::stat(path_.c_str(), &st) != 0) return {};
    if (static_cast<std::uint64_t>(st.st_dev) != device_ || static_cast<std::uint64_t>(st.st_ino) != stamp_.inode) return {};
  }
  const FileStamp now = stamp_of_stat(st);
  if (now == stamp_) return {};
  return std::unexpected(now.size < stamp_.size ? truncated_text(path_) : changed_text(path_));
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
  return std::shared_ptr<const MappedFile>(std::move(file));
}

std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool reads) {
  // Only a map nobody else holds may change: it was made (not const) by map_file.
  if (!file || file.use_count() != 1 || !file->descriptor_.valid() || file->counted_) return file;
  auto& settled = const_cast<MappedFile&>(*file);
  if (reads) {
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
