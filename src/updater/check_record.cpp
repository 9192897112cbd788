#include "updater/check_record.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/bounded_json.h"
#include "core/descriptor.h"
#include "core/utf8.h"

namespace quorlix::updater {

namespace {
// The record is a few dozen bytes; anything much larger is not one.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

std::string join(const std::string& folder, const char* name) { return folder + (folder.ends_with('/') ? "" : "/") + name; }

std::optional<std::string> read_small_regular_file(const std::string& path) {
  // A FIFO in its place cannot hold the check up: it is refused without blocking.
  auto file = open_regular_file(path);
  if (!file || static_cast<std::uint64_t>(file->status.st_size) > kMaxRecordBytes) return std::nullopt;
  // One byte past the cap tells a file that grew since it was measured.
  auto bytes = read_up_to(file->descriptor.get(), kMaxRecordBytes + 1, static_cast<std::uint64_t>(file->status.st_size));
  if (!bytes || bytes->size() > kMaxRecordBytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}
}  // namespace

std::uint64_t unix_now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<std::uint64_t> read_check_record(const std::string& folder) {
  auto text = read_small_regular_file(join(folder, kCheckRecordName));
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto parsed = parse_bounded_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("lastCheck");
  if (it == parsed->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

bool check_is_throttled(std::optional<std::uint64_t> last_check, std::uint64_t now) {
  return last_check && *last_check <= now && now - *last_check < kCheckIntervalSeconds;
}

Result<void> write_check_record(const std::string& folder, std::uint64_t t) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  const std::string target = join(folder, kCheckRecordName);
  const std::string temp = target + ".tmp";
  auto file = AtomicFile::create(temp, target);
  if (!file && file.error() == EEXIST) {
    // Left by a check that ended before its rename; the name is ours alone.
    ::unlink(temp.c_str());
    file = AtomicFile::create(temp, target);
  }
  if (!file) return std::unexpected(os_error_text(file.error()));
  const std::string text = R"({"lastCheck":)" + std::to_string(t) + "}";
  if (int e = file->write(text.data(), text.size())) return std::unexpected(os_error_text(e));
  if (int e = std::move(*file).commit()) return std::unexpected(os_error_text(e));
  return {};
}

}  // namespace quorlix::updater
