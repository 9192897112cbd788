/*
 * Checks gpu_rendering_available against throwaway directories that stand in for the DRI device
 * folder, each paired with a value of LIBGL_ALWAYS_SOFTWARE. DriDir builds the directory for one
 * case and deletes it when that loop iteration ends, so each case sees only its own entries.
 */
#include "host/rendering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorlix::host {
namespace {

namespace fs = std::filesystem;

// A throwaway stand-in for /dev/dri holding the named entries.
class DriDir {
 public:
  explicit DriDir(const std::vector<std::string>& entries) {
    // The gtest random seed plus a per-process counter gives each DriDir in a run its own folder,
    // so one case never sees another's entries.
    path_ = fs::temp_directory_path() /
            ("quorlix-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
    // Each entry is a regular file holding one byte; only its name matters to these cases.
    for (const auto& name : entries) std::ofstream(path_ / name).put('\0');
  }
  ~DriDir() {
    std::error_code ignored;
    // remove_all takes an error_code, so a failed cleanup is ignored instead of throwing from the
    // destructor.
    fs::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(GpuRenderingAvailable, NeedsARenderNodeAndNoRequestForSoftware) {
  struct Case {
    std::vector<std::string> entries;
    const char* force_software;
    bool expected;
  };
  // A render node is required, and a display-only card is not enough. Unset, empty, "0", "false"
  // and "no" leave GPU rendering on, while "1", "true", "yes" and "y" force software.
  const std::vector<Case> cases = {
      {{"renderD128"}, nullptr, true},
      {{"card0", "renderD129"}, "", true},
      {{"renderD128"}, "0", true},
      {{"renderD128"}, "false", true},
      {{"renderD128"}, "no", true},
      {{"card0"}, nullptr, false},  // display only: GL would be the software rasterizer
      {{}, nullptr, false},
      {{"renderD128"}, "1", false},
      {{"renderD128"}, "true", false},
      {{"renderD128"}, "yes", false},
      {{"renderD128"}, "y", false},
  };
  for (const auto& c : cases) {
    DriDir dir(c.entries);
    EXPECT_EQ(gpu_rendering_available(dir.path(), c.force_software), c.expected)
        << "entries " << c.entries.size() << ", LIBGL_ALWAYS_SOFTWARE=" << (c.force_software ? c.force_software : "(unset)");
  }
}

TEST(GpuRenderingAvailable, AMissingDriFolderMeansNoGpu) { EXPECT_FALSE(gpu_rendering_available("/nonexistent/quorlix/dri", nullptr)); }

}  // namespace
}  // namespace quorlix::host
