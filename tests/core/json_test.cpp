/*
 * Pins the exact text of three number formatters. json_float32 dumps a float with the shortest
 * digits that name it. shortest_f64 writes plain decimals up to sixteen digits and switches to
 * exponents past them. float_text picks the shorter of fixed and exponent form and gives whole
 * numbers a ".0".
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorlix {
namespace {

TEST(Float32, ShortestText) {
  EXPECT_EQ(json_float32(33.333336f).dump(), "33.333336");
  EXPECT_EQ(json_float32(66.66667f).dump(), "66.66667");
  EXPECT_EQ(json_float32(0.85f).dump(), "0.85");
  EXPECT_EQ(json_float32(1.0f).dump(), "1.0");
}

// Plain form holds from 0.00001 up to 1e15, which prints all sixteen digits plus ".0"; 1e16 and
// 0.000001 switch to an exponent with no plus sign and no zero padding.
TEST(ShortestF64, PlainUpToSixteenDigitsThenExponent) {
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.0"},
      {12.5, "12.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-3.25, "-3.25"},
      {123456789.125, "123456789.125"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(shortest_f64(v), text);
}

// Argument faults and session.json name the same numbers differently; each keeps its own form.
TEST(FloatText, ShorterOfFixedAndExponentWithAFractionOnWholeNumbers) {
  // Unlike shortest_f64, exponents here carry a sign and at least two digits ("1e+16", "1e-04"),
  // and a twenty-digit whole number keeps its full fixed form.
  const std::pair<double, std::string> cases[] = {
      {1.5, "1.5"},    {1000.0, "1000.0"}, {18446744073709551616.0, "18446744073709551616.0"},
      {1e16, "1e+16"}, {0.0001, "1e-04"},  {-2.0, "-2.0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(float_text(v), text);
}

}  // namespace
}  // namespace quorlix
