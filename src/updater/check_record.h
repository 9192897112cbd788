// The check record, "updater.json" in the application data folder: {"lastCheck": t}, the end of
// the last successful check in whole seconds since 1970 (UTC). Automatic checks within a day of
// it are skipped. Any thread; two writers may race on the shared temporary name, and then one
// of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorlix::updater {

inline constexpr std::uint64_t kCheckIntervalSeconds = 86'400;
inline constexpr const char* kCheckRecordName = "updater.json";

// The real-time clock in whole seconds since 1970 (fractions cut off); 0 before 1970.
[[nodiscard]] std::uint64_t unix_now_secs();

// The recorded time, or none: a file that is missing, unreadable, not a regular file, not UTF-8,
// not one JSON object (nothing after it), or whose `lastCheck` is absent, null, negative,
// fractional or beyond 64 bits counts as no record. Other keys are ignored.
[[nodiscard]] std::optional<std::uint64_t> read_check_record(const std::string& folder);

// True when an automatic check at `now` is skipped: the record is at most `now` and less than a
// day before it. A record in the future (a clock set back) does not hold checks back.
[[nodiscard]] bool check_is_throttled(std::optional<std::uint64_t> last_check, std::uint64_t now);

// Creates the folder (and its parents), writes {"lastCheck":t} compactly to "updater.json.tmp"
// in it and renames that over "updater.json". Fails with the system's text.
[[nodiscard]] Result<void> write_check_record(const std::string& folder, std::uint64_t t);

}  // namespace quorlix::updater
