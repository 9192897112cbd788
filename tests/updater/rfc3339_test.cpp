/*
 * Runs each text in a table through parse_rfc3339 and, when it parses, through format_rfc3339, so
 * reading and writing are tested together. Accepted texts must write back in one form: lower-case
 * t and z become upper case, a zero offset of either sign becomes Z, other offsets are kept, and
 * fraction digits lose trailing zeros and vanish when all are zero. Leap days follow the Gregorian
 * rule (2000 and 2024 pass, 1900 and 2023 fail). Second 60 passes at 23:59:60 but not at 12:00:60,
 * and any space, missing part, short field or offset without a colon is refused.
 */
#include "updater/detail/rfc3339.h"

#include <gtest/gtest.h>

namespace quorlix::updater::detail {
namespace {

TEST(Rfc3339, ReadsAndWritesInOneForm) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  } cases[] = {
      {"2025-01-31T12:00:00Z", "2025-01-31T12:00:00Z"},
      {"2025-01-31t12:00:00z", "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00+00:00", "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00-00:00", "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00+05:30", "2025-01-31T12:00:00+05:30"},
      {"2025-01-31T12:00:00-08:00", "2025-01-31T12:00:00-08:00"},
      {"2025-01-31T12:00:00.500Z", "2025-01-31T12:00:00.5Z"},
      {"2025-01-31T12:00:00.000000000Z", "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00.123456789+01:00", "2025-01-31T12:00:00.123456789+01:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"1900-02-29T00:00:00Z", nullptr},
      {"2025-04-31T00:00:00Z", nullptr},
      {"2025-13-01T00:00:00Z", nullptr},
      {"2025-00-01T00:00:00Z", nullptr},
      {"2025-01-00T00:00:00Z", nullptr},
      {"2025-01-01T24:00:00Z", nullptr},
      {"2025-01-01T23:60:00Z", nullptr},
      {"2025-01-01T12:00:60Z", nullptr},
      {"2025-01-01 12:00:00Z", nullptr},
      {"2025-01-01T12:00:00", nullptr},
      {"2025-01-01T12:00Z", nullptr},
      {"2025-01-01T12:00:00.Z", nullptr},
      {"2025-01-01T12:00:00.1234567890Z", nullptr},
      {"2025-01-01T12:00:00+0100", nullptr},
      {"2025-01-01T12:00:00+24:00", nullptr},
      {"2025-01-01T12:00:00+01:60", nullptr},
      {"2025-01-01T12:00:00Z ", nullptr},
      {" 2025-01-01T12:00:00Z", nullptr},
      {"25-01-01T12:00:00Z", nullptr},
      {"2025-1-01T12:00:00Z", nullptr},
      {"", nullptr},
  };
  // The text is streamed into every failure message so a failing row can be found in the table.
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    if (!c.written) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    // ASSERT ends the test on a failed parse, so *t below is only read when a value exists.
    ASSERT_TRUE(t) << c.text;
    // Formatting the parsed value, not the input, shows the canonical form: "12:00:00.500Z" must
    // come back as "12:00:00.5Z".
    EXPECT_EQ(format_rfc3339(*t), c.written) << c.text;
  }
}

}  // namespace
}  // namespace quorlix::updater::detail
