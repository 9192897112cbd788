/*
 * Parses the compiled-in file-types text into FileType records, keeps those marked offerDefault
 * and uses a DefaultAppBackend to report on them or to claim them. parse_file_types feeds
 * load_offered_file_types, which both the status builder and make_default_app call afresh each
 * time. make_default_app checks every id before the backend changes anything, then reads the
 * status back from the same backend. The port wraps both paths in closures that each make a new
 * system backend per call.
 */
#include "default_app/default_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorlix::default_app {

namespace {
// Fails at the first missing or mistyped field; an absent "default" or "offerDefault" becomes
// false.
Result<FileType> parse_file_type(const Json& j) {
  QX_TRY(fields, commands::Fields::of(j, "FileType"));
  FileType t;
  QX_TRY(id, fields.text("id"));
  QX_TRY(name, fields.text("name"));
  QX_TRY(ext, fields.text_list("ext"));
  QX_TRY(mime, fields.text_list("mime"));
  QX_TRY(uti, fields.text_list("uti"));
  QX_TRY(primary, fields.optional_flag("default"));
  QX_TRY(offer, fields.optional_flag("offerDefault"));
  t.id = std::move(id);
  t.name = std::move(name);
  t.ext = std::move(ext);
  t.mime = std::move(mime);
  t.uti = std::move(uti);
  t.primary = primary.value_or(false);
  t.offer_default = offer.value_or(false);
  return t;
}
}  // namespace

Result<std::vector<FileType>> parse_file_types(std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("file-types.json is not JSON"));
  QX_TRY(fields, commands::Fields::of(doc, "FileTypes"));
  const Json* types = fields.find("types");
  if (!types) return std::unexpected(std::string("missing field `types`"));
  if (!types->is_array()) return std::unexpected(commands::invalid_type(*types, "a sequence"));
  std::vector<FileType> out;
  // One bad entry fails the whole list; the good entries keep file order.
  for (const auto& entry : *types) {
    QX_TRY(type, parse_file_type(entry));
    out.push_back(std::move(type));
  }
  return out;
}

std::vector<FileType> load_offered_file_types() {
  auto types = parse_file_types(file_types_json());
  if (!types) {
    // The build's tests parse the same text, so only a broken build gets here.
    std::fprintf(stderr, "quorlix: file-types.json is valid (checked by tests): %s\n", types.error().c_str());
    std::abort();
  }
  std::vector<FileType> offered;
  for (auto& t : *types)
    if (t.offer_default) offered.push_back(std::move(t));
  return offered;
}

commands::DefaultAppStatus build_default_app_status(DefaultAppBackend& backend) {
  commands::DefaultAppStatus status{backend.platform(), backend.can_set(), {}};
  for (const auto& type : load_offered_file_types()) {
    auto current = backend.current_default(type);
    bool can_set = backend.can_set();
    // With can_set true and no current default, is_default is false; with can_set false it is
    // nullopt.
    status.rows.push_back({type.id, type.name, type.ext, type.primary, current ? std::optional<std::string>(current->name) : std::nullopt,
                           can_set ? std::optional<bool>(current && current->is_this_program) : std::nullopt});
  }
  return status;
}

Result<commands::DefaultAppStatus> make_default_app(DefaultAppBackend& backend, const std::vector<std::string>& ids) {
  auto offered = load_offered_file_types();
  if (ids.empty()) return std::unexpected(std::string("No file type was chosen."));
  std::vector<FileType> chosen;
  for (const auto& id : ids) {
    // An unknown id returns before any claim; a repeated id is added to chosen once per mention.
    auto it = std::find_if(offered.begin(), offered.end(), [&](const FileType& t) { return t.id == id; });
    if (it == offered.end()) return std::unexpected("Unknown file type: " + quoted_input(id));
    chosen.push_back(*it);
  }
  if (auto made = backend.make_default(chosen); !made) return std::unexpected(made.error());
  return build_default_app_status(backend);
}

commands::DefaultAppPort system_default_app_port() {
  return {[]() -> Result<commands::DefaultAppStatus> { return build_default_app_status(*make_system_backend()); },
          [](const std::vector<std::string>& ids) { return make_default_app(*make_system_backend(), ids); }};
}

}  // namespace quorlix::default_app
