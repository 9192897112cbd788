#include "host/rendering.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

namespace quorlix::host {

bool gpu_rendering_available(std::string_view dri_dir, const char* force_software) {
  // Mesa's own reading of the variable: these values ask for software, any other does not.
  constexpr std::array<std::string_view, 4> kYes{"1", "true", "y", "yes"};
  if (force_software && std::ranges::find(kYes, std::string_view(force_software)) != kYes.end()) return false;
  std::error_code error;
  for (std::filesystem::directory_iterator it(std::filesystem::path(dri_dir), error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace quorlix::host
