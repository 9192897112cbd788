#include <array>
#include <cstdlib>

#include "export/export.h"

namespace quorlix::exporting {

namespace {

// The countries whose paper is Letter; every other country, and none, gets A4.
constexpr std::array<std::string_view, 14> kLetterCountries = {"US", "CA", "MX", "PH", "CL", "CO", "VE",
                                                               "CR", "GT", "PA", "SV", "DO", "PR", "BZ"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace

PaperGeometry paper_geometry(PaperSize paper) {
  // The view is the paper in CSS pixels (a point is 4/3 of one), so the page lays out at the
  // width it will be printed at.
  if (paper == PaperSize::letter) return {612, 792, 816, 1056};
  return {595.28, 841.89, 595.28 * 4 / 3, 841.89 * 4 / 3};
}

std::optional<std::string> country_from_locale(std::string_view locale) {
  if (auto cut = locale.find_first_of(".@"); cut != std::string_view::npos) locale = locale.substr(0, cut);
  bool language = true;  // the first piece names the language, never the country
  while (true) {
    auto cut = locale.find_first_of("-_");
    auto piece = locale.substr(0, cut);
    if (!language && piece.size() == 2 && is_ascii_letter(piece[0]) && is_ascii_letter(piece[1]))
      return std::string{ascii_upper(piece[0]), ascii_upper(piece[1])};
    language = false;
    if (cut == std::string_view::npos) return std::nullopt;
    locale = locale.substr(cut + 1);
  }
}

std::optional<std::string> system_country(const char* lc_all, const char* lc_paper, const char* lang) {
  // The one locale that governs paper, as the C library chooses it.
  for (const char* value : {lc_all, lc_paper, lang}) {
    if (value && *value) return country_from_locale(value);
  }
  return std::nullopt;
}

std::optional<std::string> system_country_from_environment() {
  return system_country(std::getenv("LC_ALL"), std::getenv("LC_PAPER"), std::getenv("LANG"));
}

PaperSize choose_paper_size(const std::optional<std::string>& system, const std::optional<std::string>& locale_argument) {
  std::optional<std::string> country = system;
  if (!country && locale_argument) country = country_from_locale(*locale_argument);
  if (!country) return PaperSize::a4;
  for (auto letter : kLetterCountries)
    if (equal_ignoring_ascii_case(*country, letter)) return PaperSize::letter;
  return PaperSize::a4;
}

}  // namespace quorlix::exporting
