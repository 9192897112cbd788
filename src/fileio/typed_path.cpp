/*
 * Turns typed text into a file to open and proposes completions for it. Opening trims white space
 * and one pair of quotes, expands the folder part, collapses "." and ".." as text, checks with
 * stat that the result exists and is no folder, then respells each component as its folder stores
 * it. Completion splits the input at its last slash, lists the expanded folder and keeps entries
 * whose lower-cased names start with the lower-cased name part, folders first. Both share
 * split_typed_path and expand_typed_folder, so a folder resolves the same way for either. Nothing
 * is cached: each call lists or stats afresh.
 */
#include "fileio/typed_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "fileio/encoding.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {

namespace {
// The page shows the first few proposals only; more would only slow a large folder down.
constexpr std::size_t kMaxCompletions = 50;

// Names are compared and shown in this decoded form, while the raw bytes are kept for lookups, so
// a stored entry is still found.
std::string text_form(std::string_view path) { return decode_text(ByteView(path), TextEncoding::Utf8); }

std::string lower(std::string_view text) {
  std::string out;
  // The root locale gives the same lower-casing whatever the user's locale, so matching does not
  // change with it.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Adds a slash only when the base lacks one: ("/home/a", "x") gives "/home/a/x", ("/", "x") gives
// "/x", and an empty base also gives "/x".
std::string join(std::string_view base, std::string_view part) {
  std::string out(base);
  if (!out.ends_with('/')) out += '/';
  out += part;
  return out;
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Trims by the Unicode White_Space property, so a pasted no-break space goes too; a malformed byte
// decodes to a negative value, which is no white space, so trimming stops there.
std::string_view trim_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto n = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < n) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (!is_white_space(c)) break;
    start = next;
  }
  int32_t end = n;
  // The backward scan is bounded by `start`, so it never crosses the front trim; an all-space
  // string ends with end == start, an empty view.
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, start, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The entry names of a folder in listing order ("." and ".." left out); none when it cannot be
// listed. An entry that cannot be read ends nothing: readdir reports it by skipping it.
std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empty pieces are dropped: "//a///b/" gives "a" and "b".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

// The component as the folder stores it: the same bytes, else the first entry equal ignoring
// case, else as typed.
std::string stored_spelling(const std::string& folder, std::string_view typed) {
  // A relative path (a relative HOME) is never looked up against the current folder.
  auto names = folder.empty() ? std::nullopt : list_folder(folder);
  if (!names) return std::string(typed);
  // An exact match wins first, so with both "Readme" and "README" present the typed one is kept.
  if (std::find(names->begin(), names->end(), typed) != names->end()) return std::string(typed);
  const std::string wanted = lower(text_form(typed));
  for (const auto& name : *names)
    if (lower(text_form(name)) == wanted) return name;
  return std::string(typed);
}

struct ListingContext {
  std::string_view typed_folder;  // the folder part exactly as typed
  std::string folder;             // the folder it designates
  std::string prefix;             // the name part, lower-cased
  bool show_hidden = false;
};

std::optional<PathCompletion> completion_candidate(const ListingContext& ctx, const std::string& entry) {
  std::string name = text_form(entry);
  if (name.starts_with('.') && !ctx.show_hidden) return std::nullopt;
  if (!lower(name).starts_with(ctx.prefix)) return std::nullopt;
  PathCompletion c;
  c.is_dir = is_folder(join(ctx.folder, entry));
  // The folder part stays as typed, so "~/Do" completes to "~/Documents/", not to the expanded
  // path.
  c.text = std::string(ctx.typed_folder) + name + (c.is_dir ? "/" : "");
  c.name = std::move(name);
  return c;
}
}  // namespace

// HOME is tried first, then USERPROFILE; a variable set to an empty value counts as unset.
std::optional<std::string> home_dir() {
  for (const char* var : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(var);
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

TypedPathParts split_typed_path(std::string_view text) {
  std::size_t slash = text.rfind('/');
  // Without a slash the folder part is empty, which expand_typed_folder turns into the home
  // folder.
  if (slash == std::string_view::npos) return {{}, text};
  return {text.substr(0, slash + 1), text.substr(slash + 1)};
}

std::optional<std::string> expand_typed_folder(std::string_view folder, const std::optional<std::string>& home) {
  if (folder.starts_with('/')) return std::string(folder);
  if (!home) return std::nullopt;
  if (folder.empty()) return *home;
  // Any other relative folder is joined to home as well, never to the current folder.
  if (folder.starts_with("~/")) {
    std::string_view rest = folder.substr(1);
    // Extra slashes after the tilde go: "~//x/" becomes home joined with "x/".
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
    return join(*home, rest);
  }
  return join(*home, folder);
}

// Pure text, no links followed: "/a/link/../b" gives "/a/b". A leading ".." is dropped in an
// absolute path ("/../x" gives "/x") but kept in a relative one ("../../x" stays).
std::string normalize_typed_path(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

Result<std::string> resolve_open_path(std::string_view input, const std::optional<std::string>& home) {
  std::string_view text = trim_white_space(input);
  // A single quote character (size 1) is left as it is; inside a quoted pair, white space is
  // trimmed again.
  if (text.size() >= 2 && text.starts_with('"') && text.ends_with('"')) text = trim_white_space(text.substr(1, text.size() - 2));
  if (text.empty()) return std::unexpected(std::string("Type the path of a file to open."));

  const auto [folder, name] = split_typed_path(text);
  std::optional<std::string> path;
  // A lone "~" names the home folder itself, not an entry called "~" in it.
  if (folder.empty() && name == "~") {
    path = home;
  } else if (auto base = expand_typed_folder(folder, home)) {
    path = join(*base, name);
  }
  if (!path) return std::unexpected(std::string("Can't tell where your home folder is. Type the full path."));

  const std::string normalized = normalize_typed_path(*path);
  struct stat st {};
  // stat follows links, so a link to a folder is refused as a folder.
  if (::stat(normalized.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return std::unexpected("File not found: " + quoted_input(text_form(normalized)));
    return std::unexpected("Can't open " + quoted_input(text_form(normalized)) + ": " + os_error_text(error));
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(quoted_input(text_form(normalized)) + " is a folder. Quorlix opens files.");
  return text_form(respell_as_stored(normalized));
}

std::string respell_as_stored(const std::string& normalized) {
  std::string out = normalized.starts_with('/') ? "/" : "";
  for (auto part : components(normalized)) {
    std::string spelled = part == ".." ? std::string(part) : stored_spelling(out, part);
    // With an empty `out` no slash is added, so a relative path stays relative.
    out = out.empty() ? spelled : join(out, spelled);
  }
  return out;
}

std::vector<PathCompletion> complete_path(std::string_view input, const std::optional<std::string>& home) {
  // A lone "~" proposes "~/" so that the next keystroke lists the home folder.
  if (input == "~" && home) return {PathCompletion{"~", "~/", true}};
  const auto [folder, name] = split_typed_path(input);
  auto expanded = expand_typed_folder(folder, home);
  if (!expanded) return {};
  auto entries = list_folder(*expanded);
  if (!entries) return {};

  // Hidden entries are shown only when the typed name starts with a dot.
  const ListingContext ctx{folder, *expanded, lower(text_form(name)), !name.empty() && name.starts_with('.')};
  struct Keyed {
    std::string key;
    PathCompletion completion;
  };
  std::vector<Keyed> found;
  for (const auto& entry : *entries)
    if (auto c = completion_candidate(ctx, entry)) found.push_back({lower(c->name), std::move(*c)});
  // Folders come before files, then names ignoring case; stable_sort keeps listing order among
  // names equal ignoring case.
  std::stable_sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
    if (a.completion.is_dir != b.completion.is_dir) return a.completion.is_dir;
    return a.key < b.key;
  });
  std::vector<PathCompletion> out;
  // The cap applies after sorting, so the first proposals in that order are the ones kept; every
  // matching entry is still stat'ed.
  for (std::size_t i = 0; i < found.size() && i < kMaxCompletions; ++i) out.push_back(std::move(found[i].completion));
  return out;
}

}  // namespace quorlix::fileio
