// The names of the folders the program makes for its own short use with mkdtemp: a fixed
// prefix, the maker's process id and mkdtemp's six random letters and digits. A sweep that
// removes what a killed run left reads the maker back from the name, and must take exactly the
// names the program makes: a user's folder that merely starts alike ("{prefix}{pid}-my-backup")
// is never one of ours.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quorlix {

// "{prefix}{pid}-XXXXXX": the template mkdtemp fills in.
[[nodiscard]] std::string owned_folder_template(std::string_view prefix, pid_t pid);

// The process id in `name` when it is a name mkdtemp made from owned_folder_template(prefix,
// pid), followed by exactly one of `endings` ("" for nothing after it): the id in decimal without
// a leading zero, then "-" and six characters of mkdtemp's alphabet (ASCII letters and digits).
// None for any other name.
[[nodiscard]] std::optional<pid_t> owned_folder_process(std::string_view name, std::string_view prefix,
                                                        std::initializer_list<std::string_view> endings = {""});

}  // namespace quorlix
