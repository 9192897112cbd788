// JSON as the program writes it: the one JSON type, and the float writers whose texts the page
// and session.json depend on. Pure: safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorlix {

// Objects keep their keys in insertion order, so replies list keys in the documented order.
using Json = nlohmann::ordered_json;

// A 32-bit float as JSON, written as the shortest decimal that reads back as the same float
// (33.333336, not 33.333335876464844).
[[nodiscard]] Json json_float32(float value);

// A 64-bit float in its shortest form that reads back the same, always with a fraction or an
// exponent: 0.0, 12.5, 1e16, 1.5e-7; "null" for NaN and the infinities.
[[nodiscard]] std::string shortest_f64(double value);

// A 64-bit float as argument faults name it: the shortest digits, fixed or with an exponent
// (whichever is shorter), and ".0" after a whole number: 1.5, 3.0, 1e+16.
[[nodiscard]] std::string float_text(double value);

}  // namespace quorlix
