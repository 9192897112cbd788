/*
 * Turns the JSON arguments of a command call into typed values, with a fault text when a value has
 * the wrong type or range. The free json_* readers check one value on its own. Args finds a key in
 * the call's payload, which may be JSON or bytes, and passes the reader's result through convert
 * together with the key. Fields reads the members of a nested object and returns the readers'
 * faults as they are. read_record reads a struct given either as an array or as an object, hands
 * each field to a callback, and lets the RecordShape choose which fault is reported first when
 * several apply.
 */
#include "commands/args.h"

#include <algorithm>

namespace quorlix::commands {

// Names the type and, for a scalar, its value, for use in fault texts; -3 gives "integer `-3`" and
// true gives "boolean `true`".
std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    // A string need not be UTF-8 (the session reader keeps a file's bytes): the writer would
    // throw on it, so a fault text shows U+FFFD in place of a bad byte. A long one is shortened.
    case Json::value_t::string:
      return "string " + Json(quoted_input(v.get_ref<const std::string&>())).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // The remaining kinds, binary and discarded, are all reported as "bytes".
    default: return "bytes";
  }
}

// For a value of the wrong kind; invalid_type(true, "a string") gives "invalid type: boolean
// `true`, expected a string".
std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}
// For a value of the right kind that is out of range or not allowed.
std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_json(v) + ", expected " + std::string(expected);
}

Result<std::string> json_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::string> json_path(const Json& v) {
  auto text = json_text(v);
  // A type fault from json_text passes through unchanged; only a string that holds a NUL byte is
  // refused here, as an invalid value.
  if (text && text->find('\0') != std::string::npos) return std::unexpected(invalid_value(v, "a path without a NUL character"));
  return text;
}

// Accepts unsigned integers and signed integers that are not negative: -1 is an invalid value,
// while 3.0 is an invalid type even though it is whole.
Result<std::uint64_t> json_u64(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::unexpected(invalid_value(v, expected));
    return static_cast<std::uint64_t>(i);
  }
  return std::unexpected(invalid_type(v, expected));
}

Result<std::uint32_t> json_u32(const Json& v) {
  auto r = json_u64(v, "u32");
  if (!r) return std::unexpected(r.error());
  // 4294967296 passes json_u64 but is refused here as an invalid value for "u32".
  if (*r > 0xFFFFFFFFull) return std::unexpected(invalid_value(v, "u32"));
  return static_cast<std::uint32_t>(*r);
}

Result<bool> json_flag(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Any number is accepted, integers included, and read as a double.
Result<double> json_number(const Json& v, std::string_view expected) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, expected));
  return v.get<double>();
}

// Stops at the first element that is not a string and returns that element's fault, which does not
// say its index.
Result<std::vector<std::string>> json_text_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v) {
    auto s = json_text(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

std::string Args::wrap(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(cause);
}

// A bytes payload is a fault. A JSON payload that is not an object is reported as a missing key. A
// key that is present with null is returned here, so the reader then reports an invalid type,
// null.
Result<const Json*> Args::required(std::string_view key) const {
  const auto* json = std::get_if<Json>(payload_);
  if (!json)
    return std::unexpected(wrap(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload"));
  if (json->is_object()) {
    auto it = json->find(std::string(key));
    if (it != json->end()) return &*it;
  }
  return std::unexpected(wrap(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
}

// Unlike required, a payload that is not an object, a missing key and a null value all give
// nullptr, meaning absent. Only a bytes payload is a fault.
Result<const Json*> Args::optional(std::string_view key) const {
  const auto* json = std::get_if<Json>(payload_);
  if (!json)
    return std::unexpected(wrap(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload"));
  if (!json->is_object()) return nullptr;
  auto it = json->find(std::string(key));
  if (it == json->end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_text(**v));
}

// An absent key gives an empty optional, not a fault; a present value of the wrong type is still a
// fault.
Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  auto r = convert(key, json_text(**v));
  if (!r) return std::unexpected(r.error());
  return std::optional<std::string>{std::move(*r)};
}

Result<std::string> Args::path(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_path(**v));
}

Result<std::uint64_t> Args::unsigned64(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_u64(**v));
}

Result<std::optional<std::uint64_t>> Args::optional_unsigned64(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::uint64_t>{};
  auto r = convert(key, json_u64(**v));
  if (!r) return std::unexpected(r.error());
  return std::optional<std::uint64_t>{*r};
}

Result<std::uint32_t> Args::unsigned32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_u32(**v));
}

Result<bool> Args::flag(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_flag(**v));
}

Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return convert(key, json_text_list(**v));
}

// Returns a copy of the raw value with no type check, so null is accepted.
Result<Json> Args::value(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return **v;
}

// ---------------------------------------------------------------- Fields

Result<Fields> Fields::of(const Json& value, std::string_view struct_name) {
  // Anything but an object is refused as "invalid type: …, expected struct Name".
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(struct_name)));
  return Fields(value);
}

const Json* Fields::find(std::string_view name) const {
  auto it = object_->find(std::string(name));
  return it == object_->end() ? nullptr : &*it;
}

// The fault names only the field and carries no key or command wrapping, unlike the faults from
// Args.
Result<const Json*> Fields::need(std::string_view name) const {
  if (const Json* v = find(name)) return v;
  return std::unexpected("missing field `" + std::string(name) + "`");
}

Result<std::string> Fields::text(std::string_view name) const {
  auto v = need(name);
  if (!v) return std::unexpected(v.error());
  return json_text(**v);
}

// The optional readers treat a missing field and a null field alike, as absent.
Result<std::optional<std::string>> Fields::optional_text(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto r = json_text(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<std::string>{std::move(*r)};
}

Result<std::uint64_t> Fields::u64(std::string_view name) const {
  auto v = need(name);
  if (!v) return std::unexpected(v.error());
  return json_u64(**v, "u64");
}

Result<std::optional<std::uint64_t>> Fields::optional_u64(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  auto r = json_u64(*v, "u64");
  if (!r) return std::unexpected(r.error());
  return std::optional<std::uint64_t>{*r};
}

Result<bool> Fields::flag(std::string_view name) const {
  auto v = need(name);
  if (!v) return std::unexpected(v.error());
  return json_flag(**v);
}

Result<std::optional<bool>> Fields::optional_flag(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::optional<bool>{};
  auto r = json_flag(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<bool>{*r};
}

Result<double> Fields::number(std::string_view name) const {
  auto v = need(name);
  if (!v) return std::unexpected(v.error());
  return json_number(**v);
}

Result<std::vector<std::string>> Fields::text_list(std::string_view name) const {
  auto v = need(name);
  if (!v) return std::unexpected(v.error());
  return json_text_list(**v);
}

// Reports only the first key that is not known. The list is built from known in its given order:
// {"a", "b"} gives "`a`, `b`".
Result<void> Fields::only(std::initializer_list<std::string_view> known) const {
  for (const auto& [key, _] : object_->items()) {
    bool ok = false;
    for (auto k : known) ok = ok || k == key;
    if (ok) continue;
    std::string list;
    for (auto k : known) list += (list.empty() ? "`" : ", `") + std::string(k) + "`";
    return std::unexpected("unknown field `" + quoted_input(key) + "`, expected one of " + list);
  }
  return {};
}

// ---------------------------------------------------------------- records

namespace {
// Runs the checks in turn and stops at the first that fails.
template <class... Check>
Result<void> first_fault(const Check&... check) {
  // The comma operator assigns each result and then tests it, and && stops at the first failure.
  // With no checks, r stays the default success.
  Result<void> r;
  (void)((r = check(), r.has_value()) && ...);
  return r;
}

bool optional_field(const RecordShape& shape, std::size_t k) {
  return std::find(shape.optional.begin(), shape.optional.end(), shape.keys[k]) != shape.optional.end();
}

// An array may leave out only optional fields at its end.
std::size_t fewest_elements(const RecordShape& shape) {
  // Keys {a, b, c} with c optional give 2. With only b optional the result is 3, because b is not
  // at the end.
  std::size_t n = shape.keys.size();
  while (n > 0 && optional_field(shape, n - 1)) --n;
  return n;
}

// Checks for too few elements, too many elements and bad element values; shape.array decides which
// of these faults is reported when more than one applies.
Result<void> read_array(const Json& value, const RecordShape& shape, const RecordField& field) {
  const std::size_t size = value.size();
  const std::size_t count = shape.keys.size();
  auto too_short = [&]() -> Result<void> {
    if (size >= fewest_elements(shape)) return {};
    return std::unexpected("invalid length " + std::to_string(size) + ", expected struct " + std::string(shape.name) + " with " +
                           std::to_string(count) + " elements");
  };
  auto too_long = [&]() -> Result<void> {
    if (size <= count) return {};
    return std::unexpected("invalid length " + std::to_string(size) + ", expected fewer elements in array");
  };
  auto elements = [&]() -> Result<void> {
    // Only indexes present in both the array and the shape reach field, so extra elements are
    // never read.
    for (std::size_t k = 0; k < count && k < size; ++k)
      if (auto r = field(k, value[k]); !r) return r;
    return {};
  };
  switch (shape.array) {
    case ArrayFaults::elements_first: return first_fault(elements, too_short, too_long);
    case ArrayFaults::short_first: return first_fault(too_short, elements, too_long);
    // length_first, like any other value, uses the order below: the length checks, then the
    // elements.
    case ArrayFaults::length_first: break;
  }
  return first_fault(too_short, too_long, elements);
}

// Keys that are not in the shape are ignored here.
Result<void> read_object(const Json& value, const RecordShape& shape, const RecordField& field) {
  auto find = [&](std::size_t k) -> const Json* {
    auto it = value.find(std::string(shape.keys[k]));
    return it == value.end() ? nullptr : &*it;
  };
  auto absent = [&](std::size_t k) -> Result<void> {
    if (find(k) || optional_field(shape, k)) return {};
    return std::unexpected("missing field `" + std::string(shape.keys[k]) + "`");
  };
  auto present = [&](std::size_t k) -> Result<void> {
    const Json* v = find(k);
    // field is called only for keys that are present, and a present null is passed to it.
    return v ? field(k, *v) : Result<void>{};
  };
  auto each = [&](const auto& check) -> Result<void> {
    for (std::size_t k = 0; k < shape.keys.size(); ++k)
      if (auto r = check(k); !r) return r;
    return {};
  };
  auto values = [&] { return each(present); };
  auto absences = [&] { return each(absent); };
  switch (shape.object) {
    case ObjectFaults::values_first: return first_fault(values, absences);
    case ObjectFaults::absences_first: return first_fault(absences, values);
    case ObjectFaults::by_field: break;
  }
  // By field: for each key in shape order, absence is checked before its value. With keys {a, b},
  // a of the wrong type and b missing, this reports a's fault, while absences_first reports that b
  // is missing.
  return each([&](std::size_t k) { return first_fault([&] { return absent(k); }, [&] { return present(k); }); });
}
}  // namespace

Result<void> read_record(const Json& value, const RecordShape& shape, const RecordField& field) {
  if (value.is_array()) return read_array(value, shape, field);
  if (value.is_object()) return read_object(value, shape, field);
  // A string, number, boolean or null is refused as an invalid type, "struct Name".
  return std::unexpected(invalid_type(value, "struct " + std::string(shape.name)));
}

}  // namespace quorlix::commands
