// The reply of save_file, written from the engine's outcome.
#include <gtest/gtest.h>

#include "commands/save.h"

namespace quorlix::commands {
namespace {

using fileio::LineEnding;
using fileio::TextEncoding;

TEST(SaveReply, KeysInOrderForAWholeFileSave) {
  fileio::SaveOutcome outcome;
  outcome.encoding = TextEncoding::Utf16Le;
  outcome.line_ending = LineEnding::CRLF;
  outcome.size_bytes = 10;
  outcome.baseline_stamp = "10:1.000000000:7";
  EXPECT_EQ(save_outcome_json(outcome).dump(),
            R"({"encoding":"UTF-16 LE","encodingId":"utf-16le","hasBom":true,"lineEnding":"CRLF","sizeBytes":10,)"
            R"("window":null,"baseline":{"stamp":"10:1.000000000:7","lossy":false}})");
}

TEST(SaveReply, WindowedSaveWithAnIncompleteIndexAndAnUnreadableStamp) {
  fileio::SaveOutcome outcome;
  outcome.size_bytes = 6;
  outcome.window = fileio::SavedWindow{{"b", "c"}, std::nullopt, false};
  EXPECT_EQ(save_outcome_json(outcome).dump(),
            R"({"encoding":"UTF-8","encodingId":"utf-8","hasBom":false,"lineEnding":"LF","sizeBytes":6,)"
            R"("window":{"regionLines":["b","c"],"lineCount":null,"indexComplete":false},"baseline":null})");
  outcome.window = fileio::SavedWindow{{"EDITED"}, 3, true};
  EXPECT_EQ(save_outcome_json(outcome)["window"], (Json{{"regionLines", {"EDITED"}}, {"lineCount", 3}, {"indexComplete", true}}));
}

}  // namespace
}  // namespace quorlix::commands
