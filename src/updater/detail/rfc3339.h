// RFC 3339 date-times (the release document's `pub_date`): read strictly, written back in one
// normal form with the offset the text gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlix::updater::detail {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;  // second 60 only at 23:59 (a leap second)
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; -00:00 reads as 0
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", with "t" and "z" accepted for "T" and
// "Z". The date must exist (leap years included); hours 0-23, minutes 0-59, offsets below 24
// hours; a fraction has 1 to 9 digits. Anything else, also around it, is refused.
[[nodiscard]] std::optional<DateTime> parse_rfc3339(std::string_view text);

// "2024-02-29T23:05:07Z", "2024-02-29T23:05:07.5+05:30": upper-case "T", the fraction without
// trailing zeros (none when it is zero), and "Z" for a zero offset.
[[nodiscard]] std::string format_rfc3339(const DateTime& t);

}  // namespace quorlix::updater::detail
