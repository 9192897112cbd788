// save_file: reads its strict argument records and hands the save to the document engine.
#include <array>
#include <functional>
#include <string_view>

#include "commands/file_commands.h"
#include "fileio/save.h"
#include "host/args.h"
#include "lib/state.h"

namespace quorlix::commands {

namespace {

using host::invalid_type;
using host::invalid_value;
using host::json_flag;
using host::json_text;
using host::json_text_list;
using host::json_u64;

// A record arrives as an object (unknown keys ignored, a missing required key refused) or as an
// array of its fields in order, as the page's JSON reader accepts them. `fields` reads field i
// from the value it is given; `required` is how many leading fields an array must hold.
template <class T>
struct RecordShape {
  // Record name, used in the array form's length error text and in the type error text.
  std::string_view name;
  // Field keys, in the order the array form lists its elements and the order `build` receives its
  // slots.
  std::vector<std::string_view> keys;
  // How many leading keys must be present; keys after them may be absent, which leaves their slot
  // null.
  std::size_t required;
  // Reads the record from one optional value per key (nullptr: absent).
  std::function<Result<T>(const std::vector<const Json*>&)> build;
};

// Fills one slot per key, then hands the slots to `build`. The object and array forms differ only
// in how slots are found and when length faults are reported; any other JSON value is a type
// error.
template <class T>
Result<T> read_record(const Json& value, const RecordShape<T>& shape) {
  std::vector<const Json*> slots(shape.keys.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      auto it = value.find(std::string(shape.keys[i]));
      if (it != value.end()) slots[i] = &*it;
    }
    // Missing required keys are refused before any field is read, so a bad value in another field
    // is not reported while a required key is missing.
    for (std::size_t i = 0; i < shape.required; ++i)
      if (!slots[i]) return std::unexpected("missing field `" + std::string(shape.keys[i]) + "`");
    return shape.build(slots);
  }
  if (value.is_array()) {
    const std::string expected = "struct " + std::string(shape.name) + " with " + std::to_string(shape.keys.size()) + " elements";
    for (std::size_t i = 0; i < shape.keys.size() && i < value.size(); ++i) slots[i] = &value[i];
    // A short array is refused before any field is read: a two-element SaveWindow fails with
    // "invalid length 2, expected struct SaveWindow with 4 elements".
    if (value.size() < shape.required) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + expected);
    // Fields are read in order before the reader finds elements left over.
    auto record = shape.build(slots);
    if (!record) return record;
    // Extra elements are reported only after every field read succeeded: a five-element SaveWindow
    // with a bad startLine reports the startLine fault, and with a good one it reports the length
    // fault.
    if (value.size() > shape.keys.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return record;
  }
  return std::unexpected(invalid_type(value, "struct " + std::string(shape.name)));
}

// An enumeration by its id, or tagged as {"id": null}.
template <class E>
Result<E> read_variant(const Json& value, const std::vector<std::string_view>& ids,
                       const std::function<std::optional<E>(std::string_view)>& find) {
  std::string id;
  // The tagged form {"CRLF": null} and the plain string "CRLF" give the same value, while {"CRLF":
  // 1} is refused as not a unit variant.
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    if (!value.begin().value().is_null()) return std::unexpected(invalid_type(value.begin().value(), "unit variant"));
    id = value.begin().key();
  } else if (value.is_string()) {
    id = value.get<std::string>();
  } else {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  if (auto e = find(id)) return *e;
  // `ids` serves only the error text, which lists every accepted id in backticks, separated by
  // commas.
  std::string list;
  for (auto i : ids) list += (list.empty() ? "`" : ", `") + std::string(i) + "`";
  return std::unexpected("unknown variant `" + id + "`, expected one of " + list);
}

Result<fileio::TextEncoding> read_encoding(const Json& v) {
  // Accepted ids are listed in kAllEncodings order for the error text; the lookup itself is
  // encoding_from_id.
  std::vector<std::string_view> ids;
  for (auto e : fileio::kAllEncodings) ids.push_back(fileio::encoding_id(e));
  return read_variant<fileio::TextEncoding>(v, ids, [](std::string_view id) { return fileio::encoding_from_id(id); });
}

Result<fileio::LineEnding> read_line_ending(const Json& v) {
  // Ids are matched exactly, so "lf" is refused.
  return read_variant<fileio::LineEnding>(v, {"LF", "CRLF", "CR"}, [](std::string_view id) -> std::optional<fileio::LineEnding> {
    if (id == "LF") return fileio::LineEnding::LF;
    if (id == "CRLF") return fileio::LineEnding::CRLF;
    if (id == "CR") return fileio::LineEnding::CR;
    return std::nullopt;
  });
}

Result<fileio::SaveWindow> read_save_window(const Json& value) {
  static const RecordShape<fileio::SaveWindow> shape{
      "SaveWindow", {"startLine", "endLine", "expectedLines", "sourcePath"}, 3, [](const std::vector<const Json*>& f) -> Result<fileio::SaveWindow> {
        fileio::SaveWindow w;
        // The first three fields are required, so their slots are always set when build runs, in
        // both the object and the array form.
        QX_TRY(start, json_u64(*f[0], "u64"));
        QX_TRY(end, json_u64(*f[1], "u64"));
        QX_TRY(lines, json_text_list(*f[2]));
        w.start_line = start;
        w.end_line = end;
        w.expected_lines = std::move(lines);
        // sourcePath is optional: an absent key leaves a null slot, and a JSON null is treated the
        // same way, so both leave source_path unset.
        if (f[3] && !f[3]->is_null()) {
          QX_TRY(source, json_text(*f[3]));
          w.source_path = std::move(source);
        }
        return w;
      }};
  return read_record(value, shape);
}

Result<fileio::SaveFormat> read_save_format(const Json& value) {
  static const RecordShape<fileio::SaveFormat> shape{
      "SaveFormat", {"encoding", "lineEnding"}, 2, [](const std::vector<const Json*>& f) -> Result<fileio::SaveFormat> {
        QX_TRY(encoding, read_encoding(*f[0]));
        QX_TRY(ending, read_line_ending(*f[1]));
        return fileio::SaveFormat{encoding, ending};
      }};
  return read_record(value, shape);
}

// Each option may be left out (false), but one given as null is refused.
Result<fileio::SaveOptions> read_save_options(const Json& value) {
  static const RecordShape<fileio::SaveOptions> shape{
      "SaveOptions", {"overwrite", "acceptLossy", "allowEncodingChange"}, 0, [](const std::vector<const Json*>& f) -> Result<fileio::SaveOptions> {
        // Flags start false, so with no required keys an empty object or an empty array turns all
        // three options off.
        std::array<bool, 3> flags{};
        for (std::size_t i = 0; i < flags.size(); ++i) {
          if (!f[i]) continue;
          QX_TRY(flag, json_flag(*f[i]));
          flags[i] = flag;
        }
        return fileio::SaveOptions{flags[0], flags[1], flags[2]};
      }};
  return read_record(value, shape);
}

Result<DocumentBaseline> read_baseline(const Json& value) {
  static const RecordShape<DocumentBaseline> shape{
      "DocumentBaseline", {"stamp", "lossy"}, 2, [](const std::vector<const Json*>& f) -> Result<DocumentBaseline> {
        QX_TRY(stamp, json_text(*f[0]));
        QX_TRY(lossy, json_flag(*f[1]));
        return DocumentBaseline{std::move(stamp), lossy};
      }};
  return read_record(value, shape);
}

}  // namespace

Result<Json> cmd_save_file(Invocation& inv) {
  // Arguments are read in this order, and the first that fails ends the command with its error;
  // the four records after content may each be left out.
  QX_TRY(state, inv.state<quorlix::AppState>("state"));
  QX_TRY(path, inv.args.text("path"));
  QX_TRY(content, inv.args.text("content"));
  QX_TRY(window, inv.args.optional_record<fileio::SaveWindow>("window", read_save_window));
  QX_TRY(format, inv.args.optional_record<fileio::SaveFormat>("format", read_save_format));
  QX_TRY(options, inv.args.optional_record<fileio::SaveOptions>("options", read_save_options));
  QX_TRY(expectedBaseline, inv.args.optional_record<DocumentBaseline>("expectedBaseline", read_baseline));

  // A missing options record falls back to the default SaveOptions, and the reply is the engine's
  // outcome turned into JSON.
  fileio::SaveContext context{inv.host, state->documents};
  fileio::SaveRequest request{std::move(path), std::move(content), std::move(window), format, options.value_or(fileio::SaveOptions{}),
                              std::move(expectedBaseline)};
  QX_TRY(outcome, fileio::save_document(context, request));
  return fileio::save_outcome_json(outcome);
}

}  // namespace quorlix::commands
