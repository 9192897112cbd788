// Paths the user types by hand in the page's open-path field: resolving the finished text to
// an existing file spelled as the file system stores it, and proposing completions.
//
// Shorthand: "~" is the home folder, and a path that is neither absolute nor "~"-based is
// taken relative to the home folder, never to the program's current folder. Paths are raw
// bytes (they need not be UTF-8); texts shown to the page replace invalid UTF-8 with U+FFFD.
// Every function makes its file-system calls directly and shares nothing: safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorlix::fileio {

// HOME, else USERPROFILE; unset or empty variables are passed over; none when both are.
[[nodiscard]] std::optional<std::string> home_dir();

// Everything up to and including the last "/", and everything after it.
struct TypedPathParts {
  std::string_view folder;
  std::string_view name;
};
[[nodiscard]] TypedPathParts split_typed_path(std::string_view text);

// The folder a typed folder part designates: "" is the home folder; "~/" (any number of "/")
// the home folder; "/..." itself; anything else (~name/, ./, ../) is inside the home folder.
// None when the home folder is needed and there is none.
[[nodiscard]] std::optional<std::string> expand_typed_folder(std::string_view folder, const std::optional<std::string>& home);

// Lexical normalisation: repeated and trailing "/" and "." components dropped; ".." removes the
// last normal component, is dropped at the root and kept when there is nothing to remove.
[[nodiscard]] std::string normalize_typed_path(std::string_view path);

// The path re-spelled component by component as the folders store it: the same bytes when an
// entry has them, else the first entry in listing order equal under Unicode lower-casing,
// else as typed (also when a folder cannot be listed).
[[nodiscard]] std::string respell_as_stored(const std::string& normalized);

// The full path of the existing file the typed text names, in text form, or one of:
// "Type the path of a file to open."; "Can't tell where your home folder is. Type the full path.";
// "File not found: {}"; "Can't open {}: {}"; "{} is a folder. Quorlix opens files." (the paths in
// them normalised). Surrounding white space and one pair of double quotes are ignored.
[[nodiscard]] Result<std::string> resolve_open_path(std::string_view input, const std::optional<std::string>& home);

struct PathCompletion {
  std::string name;  // the entry's name
  std::string text;  // the folder part as typed, the name, and "/" for a folder
  bool is_dir = false;
  friend bool operator==(const PathCompletion&, const PathCompletion&) = default;
};

// Up to 50 entries of the typed folder whose names begin with the typed name part, ignoring
// case; folders first, then by lower-cased name. Hidden entries only when the name part starts
// with ".". Empty when the folder cannot be listed or the home folder is needed and missing.
[[nodiscard]] std::vector<PathCompletion> complete_path(std::string_view input, const std::optional<std::string>& home);

}  // namespace quorlix::fileio
