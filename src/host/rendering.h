// How the web views should draw on this machine. Any thread.
#pragma once

#include <string_view>

namespace quorlix::host {

// Whether drawing through the GPU can be fast here: some DRM render node ("renderD*") exists in
// `dri_dir` and `force_software` (the value of LIBGL_ALWAYS_SOFTWARE, null when unset) does not
// ask for Mesa's software rasterizer ("1", "true", "y" or "yes"). Without a render node, GL
// itself runs on the CPU.
[[nodiscard]] bool gpu_rendering_available(std::string_view dri_dir, const char* force_software);

}  // namespace quorlix::host
