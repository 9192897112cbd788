// Making Quorlix the default application for the file types it offers. The types come from
// file-types.json, compiled in whole; the system side sits behind DefaultAppBackend (GIO's
// content-type associations here, a fake in tests). Every backend call may block: the
// commands run them on the run time's blocking pool, never on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/default_app.h"

namespace quorlix::default_app {

struct FileType {
  std::string id;
  std::string name;
  std::vector<std::string> ext;
  std::vector<std::string> mime;
  std::vector<std::string> uti;
  bool primary = false;        // "default" in the file
  bool offer_default = false;  // "offerDefault"
};

// The compiled-in file-types.json, as text.
[[nodiscard]] std::string_view file_types_json();
// Reads the `types` of a file-types.json text; other top-level keys are skipped.
[[nodiscard]] Result<std::vector<FileType>> parse_file_types(std::string_view text);
// The offered entries of the compiled-in list, in file order. Parsed afresh on every call.
[[nodiscard]] std::vector<FileType> load_offered_file_types();

// Who opens a type now.
struct CurrentDefault {
  std::string name;
  bool is_this_program = false;
};

class DefaultAppBackend {
 public:
  virtual ~DefaultAppBackend() = default;
  [[nodiscard]] virtual std::string platform() const = 0;
  [[nodiscard]] virtual bool can_set() const = 0;
  // Nothing when the system knows no application (or no such type).
  [[nodiscard]] virtual std::optional<CurrentDefault> current_default(const FileType& type) = 0;
  // Claims every MIME type of every type, in order; stops at the first failure, keeping the
  // changes made before it.
  [[nodiscard]] virtual Result<void> make_default(const std::vector<FileType>& types) = 0;
};

// The desktop entry that stands for the program: its id is the bundle identifier.
inline constexpr std::string_view kDesktopEntryId = "com.quorlix.app.desktop";

// The backend of this platform: GIO's default applications for content types, with the
// desktop entry kDesktopEntryId as the program.
[[nodiscard]] std::unique_ptr<DefaultAppBackend> make_system_backend();

// One row per offered type, in file order; is_default only where the backend can set defaults.
[[nodiscard]] commands::DefaultAppStatus build_default_app_status(DefaultAppBackend& backend);
// Checks every id first ("No file type was chosen.", "Unknown file type: {}"), claims the
// chosen types, then answers the status read back.
[[nodiscard]] Result<commands::DefaultAppStatus> make_default_app(DefaultAppBackend& backend, const std::vector<std::string>& ids);

// What the default-app commands call: each call on a fresh system backend.
[[nodiscard]] commands::DefaultAppPort system_default_app_port();

}  // namespace quorlix::default_app
