/*
 * Turns a file's status into a FileStamp (size, serial number, modification time) and writes and
 * reads that stamp as text. stamp_of_path is one stat call passed to stamp_of_stat.
 * parse_stamp_text accepts exactly what stamp_text writes, including its counting back from 1970
 * for negative seconds, so a stamp turned into text and parsed again comes back equal.
 */
#include "fileio/file_stamp.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace quorlix::fileio {

FileStamp stamp_of_stat(const struct stat& st) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  // A nanosecond field outside 0..999,999,999 leaves `modified` absent, so an invalid time never
  // reaches the stamp.
  if (st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec < 1'000'000'000)
    stamp.modified = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  return stamp;
}

Result<FileStamp, int> stamp_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return stamp_of_stat(st);
}

std::string stamp_text(const FileStamp& stamp) {
  char time[48] = "none";
  if (stamp.modified) {
    const auto [s, ns] = *stamp.modified;
    if (s >= 0) {
      std::snprintf(time, sizeof time, "%" PRId64 ".%09" PRIu32, s, ns);
    } else {
      // The distance back from 1970: seconds rounded down to -3 with 0.25 s on top is 2.75 s back.
      std::uint64_t back_s = static_cast<std::uint64_t>(-(s + 1));
      // Worked: seconds -3, nanos 250,000,000 gives back_s 2 and back_ns 750,000,000, written as
      // "-2.750000000".
      std::uint32_t back_ns = 1'000'000'000 - ns;
      // Exactly -3 s (nanos 0) would give back_ns 1,000,000,000, so the whole second is carried
      // instead: "-3.000000000".
      if (ns == 0) {
        back_s += 1;
        back_ns = 0;
      }
      std::snprintf(time, sizeof time, "-%" PRIu64 ".%09" PRIu32, back_s, back_ns);
    }
  }
  return std::to_string(stamp.size) + ":" + time + ":" + std::to_string(stamp.inode);
}

namespace {
template <typename T>
std::optional<T> whole_number(std::string_view digits) {
  T value{};
  // A sign is refused here, so only plain digits pass; trailing text and overflow fail in
  // from_chars below.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (fault != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<FileStamp> parse_stamp_text(std::string_view text) {
  const auto first = text.find(':');
  const auto last = text.rfind(':');
  // Two distinct colons are needed; the time is everything between the first and the last, so
  // extra colons land in it and make it fail.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const auto size = whole_number<std::uint64_t>(text.substr(0, first));
  const auto inode = whole_number<std::uint64_t>(text.substr(last + 1));
  if (!size || !inode) return std::nullopt;
  FileStamp stamp{*size, *inode, std::nullopt};
  std::string_view time = text.substr(first + 1, last - first - 1);
  if (time == "none") return stamp;
  const bool back = !time.empty() && time.front() == '-';
  if (back) time.remove_prefix(1);
  const auto dot = time.find('.');
  // Exactly nine fraction digits, as stamp_text always writes them.
  if (dot == std::string_view::npos || time.size() - dot - 1 != 9) return std::nullopt;
  const auto seconds = whole_number<std::uint64_t>(time.substr(0, dot));
  const auto nanos = whole_number<std::uint32_t>(time.substr(dot + 1));
  // Seconds above INT64_MAX are refused, so the cast and the negation below stay in range.
  if (!seconds || !nanos || *seconds > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (!back) {
    stamp.modified = FileTime{static_cast<std::int64_t>(*seconds), *nanos};
  } else if (*nanos == 0) {
    // "-3.000000000" is -3 s exactly.
    stamp.modified = FileTime{-static_cast<std::int64_t>(*seconds), 0};
  } else {
    // 2.75 s back is 0.25 s after -3.
    stamp.modified = FileTime{-static_cast<std::int64_t>(*seconds) - 1, 1'000'000'000 - *nanos};
  }
  return stamp;
}

}  // namespace quorlix::fileio
