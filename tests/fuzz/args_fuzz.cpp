// The argument reader: any JSON value as a command's arguments, read by every Args reader under
// every key it holds (and a few it does not), and as a record in every shape and fault order.
//
// Checks: nothing crashes; every Args failure is the whole "invalid args `key` for command
// `name`: cause" text; a record's reader is called only for given fields, in range.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/args.h"
#include "core/bounded_json.h"
#include "fuzz_support.h"

namespace host = quorlix::host;
namespace commands = quorlix::commands;
namespace fuzz = quorlix::fuzz;
using quorlix::Json;

namespace {

// The command name is given to every Args, and expect_wrapped checks for it in each failure text.
constexpr std::string_view kCommand = "fuzz_command";

// A success passes as it is. A failure must start with the exact key-and-command prefix and carry
// a non-empty cause after it.
template <class T>
void expect_wrapped(std::string_view key, const quorlix::Result<T>& r) {
  if (r) return;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
  fuzz::check(r.error().starts_with(prefix) && r.error().size() > prefix.size(), "an Args failure names its key and command");
}

// Every reader is tried under the same key, whatever the value's type, so every failure path of
// each reader is wrapped.
void read_every_way(const commands::Args& args, std::string_view key) {
  expect_wrapped(key, args.text(key));
  expect_wrapped(key, args.optional_text(key));
  expect_wrapped(key, args.unsigned64(key));
  expect_wrapped(key, args.optional_unsigned64(key));
  expect_wrapped(key, args.unsigned32(key));
  expect_wrapped(key, args.flag(key));
  expect_wrapped(key, args.text_list(key));
  expect_wrapped(key, args.value(key));
  // The record readers take a std::function, so json_text_list is wrapped once here.
  const std::function<quorlix::Result<std::vector<std::string>>(const Json&)> list = commands::json_text_list;
  expect_wrapped(key, args.record<std::vector<std::string>>(key, list));
  expect_wrapped(key, args.optional_record<std::vector<std::string>>(key, list));
}

// A record field's index into this array picks its reader in read_field. Index 4, "extra", falls
// to the default case.
constexpr std::string_view kKeys[] = {"path", "line", "flag", "mode", "extra"};

// Only success or the error is kept, so that read_field can return one type for every reader.
template <class T>
quorlix::Result<void> cause_of(const quorlix::Result<T>& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

// Field k reads as text, u64, flag, number, then any value.
quorlix::Result<void> read_field(std::size_t k, const Json& v) {
  // fuzz::check tests that read_record only asks for field indices within kKeys.
  fuzz::check(k < std::size(kKeys), "a field index is in range");
  switch (k) {
    case 0: return cause_of(commands::json_text(v));
    case 1: return cause_of(commands::json_u64(v, "u64"));
    case 2: return cause_of(commands::json_flag(v));
    case 3: return cause_of(commands::json_number(v));
    // describe_json is called for any value, and the field always counts as read.
    default: (void)commands::describe_json(v); return {};
  }
}

// The value is read as a record under all 3 array orders, 3 object orders and 2 choices of
// optional fields: 18 shapes. With optional set, "mode" and "extra" may be absent.
void read_as_records(const Json& value) {
  using commands::ArrayFaults;
  using commands::ObjectFaults;
  static constexpr std::string_view kLastTwo[] = {"mode", "extra"};
  for (auto array : {ArrayFaults::elements_first, ArrayFaults::short_first, ArrayFaults::length_first})
    for (auto object : {ObjectFaults::values_first, ObjectFaults::absences_first, ObjectFaults::by_field})
      for (bool optional : {false, true}) {
        const commands::RecordShape shape{"FuzzRecord", kKeys,
                                          optional ? std::span<const std::string_view>(kLastTwo) : std::span<const std::string_view>(),
                                          array, object};
        (void)commands::read_record(value, shape, read_field);
      }
  static constexpr std::string_view kPair[] = {"from", "to"};
  // A two-field shape with no optional fields is read as two u64 values.
  const commands::RecordShape pair{"FuzzPair", kPair, {}, ArrayFaults::short_first, ObjectFaults::by_field};
  (void)commands::read_record_values<std::uint64_t, 2>(value, pair, [](const Json& v) { return commands::json_u64(v, "u64"); });

  // The results are dropped, because only crashes are sought. "scroll" and "list" are not in
  // kKeys, so absent fields are read too.
  if (auto fields = commands::Fields::of(value, "FuzzFields")) {
    (void)fields->text("path");
    (void)fields->optional_text("path");
    (void)fields->u64("line");
    (void)fields->optional_u64("line");
    (void)fields->flag("flag");
    (void)fields->optional_flag("flag");
    (void)fields->number("scroll");
    (void)fields->text_list("list");
    (void)fields->only({"path", "line", "flag"});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = quorlix::parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size));
  // Input that is not bounded JSON is skipped without further work.
  if (!parsed) return 0;
  const quorlix::host::Payload payload = std::move(*parsed);
  const commands::Args args(kCommand, payload);
  // The payload was built from a parsed Json, so std::get always finds that alternative.
  const Json& value = std::get<Json>(payload);

  for (auto key : kKeys) read_every_way(args, key);
  if (value.is_object()) {
    std::size_t n = 0;
    for (const auto& [key, item] : value.items()) {
      // At most 16 members are read, which bounds the work on large objects.
      if (++n > 16) break;
      read_every_way(args, key);
      read_as_records(item);
    }
  }
  read_as_records(value);
  if (value.is_array())
    for (const auto& item : value) read_as_records(item);

  // A bytes payload answers every key with its own text.
  const quorlix::host::Payload bytes = quorlix::Bytes(data, data + std::min<std::size_t>(size, 8));
  expect_wrapped("path", commands::Args(kCommand, bytes).text("path"));
  return 0;
}
