// Reading a command's arguments from a page call, one key at a time, and the records inside them.
//
// Every failure is the whole "invalid args `key` for command `name`: cause" text, ready to
// answer the call with. The causes are worded as the page has always been answered ("invalid
// type: null, expected a string"). Record arguments are read by the record's own parser, which
// reports a bare cause (Fields below helps with that).
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace quorlix::commands {

// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "null", "sequence", "map".
[[nodiscard]] std::string describe_json(const Json& value);
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);
[[nodiscard]] std::string invalid_value(const Json& value, std::string_view expected);

// Bare conversions used by Args and by record parsers; errors are causes.
[[nodiscard]] Result<std::string> json_text(const Json& v);
[[nodiscard]] Result<std::uint64_t> json_u64(const Json& v, std::string_view expected = "usize");
[[nodiscard]] Result<std::uint32_t> json_u32(const Json& v);
[[nodiscard]] Result<bool> json_flag(const Json& v);
[[nodiscard]] Result<double> json_number(const Json& v, std::string_view expected = "f64");
[[nodiscard]] Result<std::vector<std::string>> json_text_list(const Json& v);
// A text that names a file or folder. The system reads a path only up to its first NUL, so one
// holding a NUL would name another file ("a.txt\0.bak" is "a.txt"): refused here, before any
// command touches the disk, with "invalid value: string \"a.txt\\u0000.bak\", expected a path
// without a NUL character".
[[nodiscard]] Result<std::string> json_path(const Json& v);

class Args {
 public:
  Args(std::string_view command, const host::Payload& payload) : command_(command), payload_(&payload) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Every argument that names a file or folder is read through this (json_path).
  Result<std::string> path(std::string_view key) const;
  Result<std::uint64_t> unsigned64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_unsigned64(std::string_view key) const;
  Result<std::uint32_t> unsigned32(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  // The raw JSON value under a required key (absent fails; null is handed on).
  Result<Json> value(std::string_view key) const;

  template <class T>
  Result<T> record(std::string_view key, const std::function<Result<T>(const Json&)>& parse) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto r = parse(**v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::move(*r);
  }
  template <class T>
  Result<std::optional<T>> optional_record(std::string_view key, const std::function<Result<T>(const Json&)>& parse) const {
    auto v = optional(key);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<T>{};
    auto r = parse(**v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

  [[nodiscard]] std::string wrap(std::string_view key, std::string_view cause) const;
  [[nodiscard]] std::string_view command() const { return command_; }

 private:
  // Present and not bytes; null included.
  Result<const Json*> required(std::string_view key) const;
  // nullptr for absent or null.
  Result<const Json*> optional(std::string_view key) const;
  template <class T>
  Result<T> convert(std::string_view key, Result<T> r) const {
    if (!r) return std::unexpected(wrap(key, r.error()));
    return r;
  }

  std::string_view command_;
  const host::Payload* payload_;
};

// Helps record parsers: reads the fields of one JSON object with the same texts
// ("missing field `x`", "unknown field `y`, expected one of `a`, `b`").
class Fields {
 public:
  // Fails when `value` is not an object: "invalid type: ..., expected struct {name}".
  static Result<Fields> of(const Json& value, std::string_view struct_name);

  [[nodiscard]] const Json* find(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<std::uint64_t> u64(std::string_view name) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view name) const;
  Result<bool> flag(std::string_view name) const;
  Result<std::optional<bool>> optional_flag(std::string_view name) const;
  Result<double> number(std::string_view name) const;
  Result<std::vector<std::string>> text_list(std::string_view name) const;
  // Refuses any key outside `known`.
  Result<void> only(std::initializer_list<std::string_view> known) const;

 private:
  explicit Fields(const Json& object) : object_(&object) {}
  Result<const Json*> need(std::string_view name) const;
  const Json* object_;
};

// Which fault a record with several of them reports. The page shows these texts and each record
// has always answered in its own order, so a record names the order it keeps.
enum class ArrayFaults {
  elements_first,  // the elements there are, then too few or too many
  short_first,     // too few before any element, elements left over after them
  length_first,    // too few or too many before any element
};
enum class ObjectFaults {
  values_first,    // every present value in field order, then the first absent key
  absences_first,  // the first absent key, then the values
  by_field,        // field by field, a bad value or an absent key, whichever comes first
};

// A record given as a JSON object (unknown keys ignored) or, field by field in the order of
// `keys`, as a JSON array. An object may leave out the keys in `optional`; an array may stop
// early only where every field after it is optional.
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::span<const std::string_view> optional = {};
  ArrayFaults array = ArrayFaults::elements_first;
  ObjectFaults object = ObjectFaults::values_first;
};

// Called with each given field's index in `keys` and its value (null included); never for an
// absent field.
using RecordField = std::function<Result<void>(std::size_t, const Json&)>;

// Fails with the argument texts: "invalid length 2, expected struct {name} with 3 elements",
// "invalid length 4, expected fewer elements in array", "missing field `k`", "invalid type: ...,
// expected struct {name}", or the first failure of `field`.
Result<void> read_record(const Json& value, const RecordShape& shape, const RecordField& field);

// The record as a T built field by field: `field(record, k, value)` is called as read_record
// calls its field reader, on a record that starts as T{}.
template <class T, class Field>
Result<T> read_record_into(const Json& value, const RecordShape& shape, const Field& field) {
  T record{};
  auto read = read_record(value, shape, [&](std::size_t k, const Json& v) -> Result<void> { return field(record, k, v); });
  if (!read) return std::unexpected(read.error());
  return record;
}

// A record whose N fields (N being the number of keys) all read the same way: their values in
// field order, T{} for an optional field left out.
template <class T, std::size_t N, class Convert>
Result<std::array<T, N>> read_record_values(const Json& value, const RecordShape& shape, const Convert& convert) {
  assert(shape.keys.size() == N);
  return read_record_into<std::array<T, N>>(value, shape, [&](std::array<T, N>& out, std::size_t k, const Json& field) -> Result<void> {
    auto r = convert(field);
    if (!r) return std::unexpected(r.error());
    out[k] = std::move(*r);
    return {};
  });
}

}  // namespace quorlix::commands
