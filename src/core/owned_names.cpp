/*
 * Builds and recognizes the names of mkdtemp folders. The template is the prefix, the decimal
 * process id, a dash and six X's. The parser walks a name back through the same parts in the same
 * order and refuses at the first part that differs.
 */
#include "core/owned_names.h"

#include <charconv>
#include <limits>

namespace quorlix {

namespace {

// What mkdtemp puts in place of "XXXXXX".
constexpr std::size_t kRandomLength = 6;

bool is_random_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string owned_folder_template(std::string_view prefix, pid_t pid) {
  return std::string(prefix) + std::to_string(pid) + "-" + std::string(kRandomLength, 'X');
}

std::optional<pid_t> owned_folder_process(std::string_view name, std::string_view prefix, std::initializer_list<std::string_view> endings) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // std::to_string writes no sign and no leading zero; from_chars would take both.
  if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // from_chars reports an id too large for pid_t as an error, so such a name is refused.
  if (error != std::errc() || pid <= 0) return std::nullopt;
  std::string_view rest(end, static_cast<std::size_t>(name.data() + name.size() - end));
  // At least a dash and six characters must follow the id before any ending.
  if (rest.size() < 1 + kRandomLength || rest.front() != '-') return std::nullopt;
  for (char c : rest.substr(1, kRandomLength))
    if (!is_random_letter(c)) return std::nullopt;
  rest.remove_prefix(1 + kRandomLength);
  // With prefix "qx-" and endings {".lock"}, "qx-123-aB3xYz.lock" gives 123, while "qx-123-aB3xYz"
  // gives nothing.
  for (std::string_view ending : endings)
    if (rest == ending) return pid;
  return std::nullopt;
}

}  // namespace quorlix
