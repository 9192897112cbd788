#include "host/runtime.h"

#include <algorithm>

namespace quorlix::host {

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads) : max_threads_(std::max(min_threads, max_threads)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker(); });
  }
  wake_.notify_one();
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

TaskRuntime::TaskRuntime()
    : workers_(std::max(2u, std::thread::hardware_concurrency()), std::max(2u, std::thread::hardware_concurrency())),
      long_tasks_(0, std::max(2u, std::thread::hardware_concurrency())),
      blocking_(0, 64),
      serial_(0, 1) {}

}  // namespace quorlix::host
