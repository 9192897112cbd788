// The print fit's script (web/src/fit), built with the page and put into the program at build.
#pragma once

#include <string_view>

namespace quorlix::exporting::detail {

// Defines quorlixFit, whose fit() and refit() the export calls with its values.
std::string_view fit_script_source();

}  // namespace quorlix::exporting::detail
