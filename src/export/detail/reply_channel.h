// The reply channel of one export step: any number of senders (the step and whatever it hands
// its answer to), one receiver (the export's worker). A wait ends with the first message, at
// its deadline, or as soon as every sender is gone without sending, so a step that is dropped
// unanswered ends the wait at once instead of at its deadline.
//
// Threads: senders and the receiver may live on different threads; every operation is safe
// from any thread. Nothing is held while the receiver waits but the channel's own mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorlix::exporting::detail {

enum class WaitEnd { message, timed_out, closed };

template <class T>
class ReplyChannel {
  struct State {
    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    std::optional<T> message;
    int senders = 0;
    bool receiver_gone = false;
  };

 public:
  // Copies count as senders of their own: the channel closes when the last copy goes.
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { detach(); }

    // The first message is kept; later ones, and any message after the receiver went, are
    // dropped. False when the message was dropped.
    bool send(T message) const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->message) return false;
      state_->message.emplace(std::move(message));
      state_->wake.notify_all();
      return true;
    }

   private:
    friend class ReplyChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->wake.notify_all();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->message.reset();
    }

    // Waits until a message arrived, the deadline passed or every sender is gone. A message
    // that is there wins over the other two.
    WaitEnd wait_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock lock(state_->mutex);
      bool settled = state_->wake.wait_until(lock, deadline, [&] { return state_->message || state_->senders == 0; });
      if (state_->message) return WaitEnd::message;
      return settled ? WaitEnd::closed : WaitEnd::timed_out;
    }
    WaitEnd wait_for(std::chrono::steady_clock::duration timeout) {
      auto now = std::chrono::steady_clock::now();
      // A deadline past the clock's range means no deadline.
      auto deadline =
          timeout > std::chrono::steady_clock::time_point::max() - now ? std::chrono::steady_clock::time_point::max() : now + timeout;
      return wait_until(deadline);
    }
    // The message, once wait_* answered WaitEnd::message.
    T take() {
      std::lock_guard lock(state_->mutex);
      return std::move(*state_->message);
    }

   private:
    friend class ReplyChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace quorlix::exporting::detail
