// The small real files of every grammar that the seeded and threaded syntax tests work on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorlix::syntax::test_samples {

inline std::string read_sample(const std::string& name) {
  std::ifstream in(std::filesystem::path(QUORLIX_SYNTAX_SAMPLES) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

}  // namespace quorlix::syntax::test_samples
