// File: args.h
// Reading a command's arguments from a page call, one key at a time, with the host's texts.
//
// Every failure is the whole "invalid args `key` for command `name`: cause" text, ready to
// answer the call with. The causes follow the JSON reader's wording ("invalid type: null,
// expected a string"). Record arguments are read by the record's own parser, which reports a
// bare cause (Fields below helps with that).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace quorlix::host {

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

class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(&payload) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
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
  const Payload* payload_;
};

// Helps record parsers: reads the fields of one JSON object with the JSON reader's texts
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

}  // namespace quorlix::host

namespace quorlix::host {
// A 32-bit float as JSON, written as the shortest decimal that reads back as the same float
// (33.333336, not 33.333335876464844).
[[nodiscard]] Json json_float32(float value);
}  // namespace quorlix::host
