/*
 * Builds the application's compiled-in configuration as a Context: product strings, the version
 * split into three integers, one main editor window, the updater settings, the editor permission
 * table and the count of embedded page files. generate_app_context fails only when the version
 * does not split into three dotted integers or the page-file table is empty.
 */
#include "shell/context.h"

#include <charconv>

#include "shell/page_files_table.h"

namespace quorlix::shell {

namespace {
// Parses one decimal part and drops it from `text` along with the dot after it. The last part must
// run to the end of the text, so an empty part or trailing bytes fail, as "1.2.3-rc" does at the
// patch.
Result<int> version_part(std::string_view& text, bool last) {
  auto end = last ? text.size() : text.find('.');
  if (end == std::string_view::npos) return std::unexpected(std::string("malformed version"));
  int value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + end, value);
  if (ec != std::errc() || p != text.data() + end) return std::unexpected(std::string("malformed version"));
  text.remove_prefix(last ? end : end + 1);
  return value;
}

// Editor windows may call exactly the host commands the page uses; everything else a host
// could offer (file system, shell, updater) stays closed to the page.
host::PermissionTable editor_permissions() {
  host::PermissionTable table;
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
                          "plugin:window|destroy"})
    table.grant(key, {{"main", "window-*"}});
  return table;
}
}  // namespace

host::WindowSpec editor_window_spec(std::string label, std::string url) {
  host::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = kProductName;
  return spec;
}

Result<Context> generate_app_context() {
  Context c;
  c.product_name = kProductName;
  c.version = kVersion;
  std::string_view v = c.version;
  auto major = version_part(v, false);
  // A part is read only if the one before it succeeded; otherwise that error is carried forward.
  // So "1.4.12" gives 1, 4 and 12, while "1.4" fails at the minor part because no dot follows the
  // 4.
  auto minor = major ? version_part(v, false) : major;
  auto patch = minor ? version_part(v, true) : minor;
  if (!patch) return std::unexpected(patch.error());
  c.version_major = *major, c.version_minor = *minor, c.version_patch = *patch;
  c.identifier = kIdentifier;
  c.package_name = "quorlix";
  c.description = "A text, Markdown and code editor that opens and saves files of many gigabytes without delay.";
  c.windows.push_back(editor_window_spec("main", "index.html"));
  c.updater = updater::compiled_settings();
  c.permissions = editor_permissions();
  c.page_file_count = page_files_data::table.file_count;
  if (c.page_file_count == 0) return std::unexpected(std::string("the page files are missing from the build"));
  return c;
}

}  // namespace quorlix::shell
