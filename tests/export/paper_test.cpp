// Which paper a PDF export gets: the system's country first, the page's locale when the system
// names none, Letter only for the countries that use it.
#include <gtest/gtest.h>

#include "export/export.h"

namespace quorlix::exporting {
namespace {

// The region is the first later subtag of exactly two letters, uppercased, with script subtags
// skipped; whatever follows "." or "@" is ignored, so "en.US_CA" names none; "es-419", a bare
// language, "us" alone, "en_U1", C and POSIX name none, while the empty subtag in "en__US" is
// passed over.
TEST(Paper, CountryOfALocaleName) {
  struct Case {
    const char* locale;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "US"},
      {"es_MX@euro", "MX"},
      {"en-us", "US"},
      {"zh-Hant-TW", "TW"},
      {"de_DE", "DE"},
      {"en-GB", "GB"},
      {"es-419", {}},
      {"en", {}},
      {"C", {}},
      {"POSIX", {}},
      {"C.UTF-8", {}},
      {"", {}},
      {"us", {}},
      {"en_U1", {}},
      {"en__US", "US"},
      {"sr_RS@latin", "RS"},
      {"x-US.utf8", "US"},
      {"en.US_CA", {}},
      {"fr-ca-x-priv", "CA"},
  };
  for (const auto& c : cases) EXPECT_EQ(country_from_locale(c.locale), c.country) << c.locale;
}

// The first non-empty of LC_ALL, LC_PAPER and LANG governs; if it names no country, as with C or
// POSIX, the result is none and later variables are not consulted.
TEST(Paper, TheSystemCountryComesFromTheLocaleThatGovernsPaper) {
  struct Case {
    const char *lc_all, *lc_paper, *lang;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {}},
      {nullptr, nullptr, "en_US.UTF-8", "US"},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "DE"},
      {"en_CA.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "CA"},
      {"", "", "en_US.UTF-8", "US"},      // empty counts as unset
      {"C", "de_DE.UTF-8", "en_US", {}},  // C governs, and names no country
      {nullptr, "POSIX", "en_US", {}},
      {nullptr, nullptr, "C.UTF-8", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(system_country(c.lc_all, c.lc_paper, c.lang), c.country)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_paper ? c.lc_paper : "-") << " " << (c.lang ? c.lang : "-");
}

// The system country wins over the locale argument and is matched without regard to case, yet only
// as two letters ("USA" gets A4); the locale's country is used only when the system names none,
// and A4 is the default.
TEST(Paper, LetterOnlyForTheCountriesThatUseIt) {
  struct Case {
    std::optional<std::string> system;
    std::optional<std::string> locale;
    PaperSize paper;
  };
  // Short names keep the table below readable.
  const auto L = PaperSize::letter, A = PaperSize::a4;
  const Case cases[] = {
      // The system's country, whatever the locale argument says.
      {"us", "en-GB", L},
      {"US", std::nullopt, L},
      {"GB", "en_US.UTF-8", A},
      {"FR", "en-US", A},
      {"USA", "en-US", A},
      // No system country: the locale argument.
      {{}, "en_US.UTF-8", L},
      {{}, "es_MX@euro", L},
      {{}, "en-us", L},
      {{}, "en-GB", A},
      {{}, "es-419", A},
      {{}, "zh-Hant-TW", A},
      {{}, "en", A},
      {{}, std::nullopt, A},
      // Every country of the table.
      {"CA", {}, L},
      {"MX", {}, L},
      {"PH", {}, L},
      {"CL", {}, L},
      {"CO", {}, L},
      {"VE", {}, L},
      {"CR", {}, L},
      {"GT", {}, L},
      {"PA", {}, L},
      {"SV", {}, L},
      {"DO", {}, L},
      {"PR", {}, L},
      {"BZ", {}, L},
      {"BR", {}, A},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_paper_size(c.system, c.locale), c.paper) << c.system.value_or("-") << " " << c.locale.value_or("-");
}

// Sheet sizes are in points (72 per inch) and view sizes in CSS pixels (96 per inch), so pixels
// are points times 4/3: 612 to 816, 792 to 1056, 595.28 to 793.7066…, 841.89 to 1122.52.
TEST(Paper, Geometry) {
  auto letter = paper_geometry(PaperSize::letter);
  EXPECT_EQ(letter.width_pt, 612);
  EXPECT_EQ(letter.height_pt, 792);
  EXPECT_EQ(letter.view_width, 816);
  EXPECT_EQ(letter.view_height, 1056);
  auto a4 = paper_geometry(PaperSize::a4);
  EXPECT_DOUBLE_EQ(a4.width_pt, 595.28);
  EXPECT_DOUBLE_EQ(a4.height_pt, 841.89);
  EXPECT_DOUBLE_EQ(a4.view_width, 793.7066666666666);
  EXPECT_DOUBLE_EQ(a4.view_height, 1122.52);
  // The margin is 18 mm in points, about 51.02.
  EXPECT_DOUBLE_EQ(kPdfMarginPt, 18 / 25.4 * 72);
}

}  // namespace
}  // namespace quorlix::exporting
