/*
 * Reads SemVer 2.0.0 text into a SemVer and orders two versions by precedence. parse_semver works
 * from the right: build metadata after the first '+', then pre-release identifiers after the first
 * '-' of what is left, then exactly three dot-separated numbers. semver_precedence compares the
 * numbers and the pre-release lists and ignores build.
 */
#include "updater/detail/semver.h"

#include <algorithm>

namespace quorlix::updater::detail {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

std::optional<std::uint64_t> numeric(std::string_view s) {
  // Empty text, non-digits and leading zeros are rejected: "0" passes, "01" fails.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Stops before value*10+digit would pass UINT64_MAX, so 18446744073709551615 is read and
    // 18446744073709551616 fails.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits at '.'; every identifier non-empty and of the allowed characters.
std::optional<std::vector<std::string>> identifiers(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    auto id = s.substr(0, dot);
    // Empty pieces fail, so "alpha..1", a trailing dot and an empty suffix such as "1.0.0-" are
    // all refused.
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}
}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build is cut off first, so a '-' inside it, as in "1.0.0+build-7", is not taken for a
  // pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1));
    if (!build) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // Dashes after the first one stay in the pre-release: "1.0.0-rc-1" holds the single identifier
  // "rc-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    // Numeric pre-release identifiers carry no leading zero either.
    for (const auto& id : *pre)
      if (all_digits(id) && !numeric(id)) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto n = numeric(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return v;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its own pre-releases: 1.0.0 ranks above 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numbers compare by value, so rc.2 ranks below rc.10.
      if (auto c = *numeric(x) <=> *numeric(y); c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quorlix::updater::detail
