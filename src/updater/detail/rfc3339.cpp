/*
 * Reads an RFC 3339 date-time by fixed positions into a DateTime and writes it back in one form.
 * The date and time fill offsets 0 to 18. An optional fraction follows, then Z or a ±HH:MM offset,
 * and the text must end right after that. Nothing is converted to UTC: the offset is only carried
 * through to format_rfc3339.
 */
#include "updater/detail/rfc3339.h"

#include <cstdio>

namespace quorlix::updater::detail {

namespace {
// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t width) {
  // A text that is too short fails here instead of being read past its end; at most four digits
  // are read, so value cannot overflow.
  if (pos + width > s.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m is 1 to 12 here because parse_rfc3339 checks the month before calling; February gives 29 in
  // 2024 and 2000, and 28 in 1900.
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

bool at(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }
}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view s) {
  DateTime t;
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  if (!year || !at(s, 4, '-') || !month || !at(s, 7, '-') || !day) return std::nullopt;
  if (!(at(s, 10, 'T') || at(s, 10, 't'))) return std::nullopt;
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!hour || !at(s, 13, ':') || !minute || !at(s, 16, ':') || !second) return std::nullopt;
  t.year = *year, t.month = *month, t.day = *day, t.hour = *hour, t.minute = *minute, t.second = *second;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  // A leap second is accepted only as 23:59:60 in the given offset, so 12:00:60 fails.
  if (t.second == 60 && (t.hour != 23 || t.minute != 59)) return std::nullopt;

  std::size_t pos = 19;
  if (at(s, pos, '.')) {
    std::size_t start = ++pos;
    std::uint32_t nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // A tenth digit is refused, which keeps nanos below one billion and inside uint32_t.
      if (pos - start == 9) return std::nullopt;
      nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales the digits read up to nanoseconds: ".5" reads 5, which becomes 500000000.
    for (auto n = pos - start; n < 9; ++n) nanos *= 10;
    t.nanosecond = nanos;
  }

  if (at(s, pos, 'Z') || at(s, pos, 'z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    // Offsets reach at most ±23:59; "-00:00" gives 0, the same as Z.
    if (!oh || !at(s, pos + 3, ':') || !om || *oh > 23 || *om > 59) return std::nullopt;
    t.offset_minutes = sign * (*oh * 60 + *om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return t;
}

std::string format_rfc3339(const DateTime& t) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (t.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", t.nanosecond);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  // Because of this, an input of -00:00 comes back as Z; -90 minutes prints "-01:30".
  if (t.offset_minutes == 0) return out + "Z";
  int magnitude = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return out + buf;
}

}  // namespace quorlix::updater::detail
