// The reply channel between an export's worker and the main thread: the first message wins, a
// deadline ends the wait, and senders that all go unanswered end it at once.
#include "export/detail/reply_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace quorlix::exporting::detail {
namespace {

using namespace std::chrono_literals;

TEST(ReplyChannel, TheFirstMessageWins) {
  auto [sender, receiver] = ReplyChannel<int>::make();
  EXPECT_TRUE(sender.send(1));
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(receiver.wait_for(1s), WaitEnd::message);
  EXPECT_EQ(receiver.take(), 1);
}

TEST(ReplyChannel, AMessageSentBeforeTheSendersWentStillArrives) {
  auto channel = ReplyChannel<int>::make();
  auto receiver = std::move(channel.second);
  {
    auto sender = std::move(channel.first);
    sender.send(7);
  }
  EXPECT_EQ(receiver.wait_for(1s), WaitEnd::message);
  EXPECT_EQ(receiver.take(), 7);
}

TEST(ReplyChannel, DroppingEverySenderClosesTheWaitAtOnce) {
  auto channel = ReplyChannel<int>::make();
  auto receiver = std::move(channel.second);
  // A step holds the sender; it is handed on (copied) and then every copy goes unanswered.
  std::function<void()> step = [sender = std::move(channel.first)] { (void)sender; };
  std::function<void()> handed_on = step;
  std::thread drop([&] {
    std::this_thread::sleep_for(20ms);
    step = nullptr;
    std::this_thread::sleep_for(20ms);
    handed_on = nullptr;
  });
  // Closed, not timed out: only a wait that ignored the dropped senders would reach the deadline.
  EXPECT_EQ(receiver.wait_for(120s), WaitEnd::closed);
  drop.join();
}

TEST(ReplyChannel, TheDeadlineEndsAWaitThatNobodyAnswers) {
  auto [sender, receiver] = ReplyChannel<int>::make();
  EXPECT_EQ(receiver.wait_for(30ms), WaitEnd::timed_out);
  // An answer after the wait ended still lands; a receiver that is gone drops it.
  EXPECT_TRUE(sender.send(3));
}

TEST(ReplyChannel, AnswersToAReceiverThatWentAreDropped) {
  auto channel = ReplyChannel<int>::make();
  auto sender = std::move(channel.first);
  { auto receiver = std::move(channel.second); }
  EXPECT_FALSE(sender.send(1));
}

TEST(ReplyChannel, ASenderOnAnotherThread) {
  auto channel = ReplyChannel<std::string>::make();
  auto receiver = std::move(channel.second);
  std::thread answer([sender = std::move(channel.first)] { sender.send("done"); });
  EXPECT_EQ(receiver.wait_for(60s), WaitEnd::message);
  EXPECT_EQ(receiver.take(), "done");
  answer.join();
}

TEST(ReplyChannel, NoDeadlinePastTheClock) {
  auto [sender, receiver] = ReplyChannel<int>::make();
  sender.send(1);
  EXPECT_EQ(receiver.wait_for(std::chrono::steady_clock::duration::max()), WaitEnd::message);
}

}  // namespace
}  // namespace quorlix::exporting::detail
