/*
 * Runs jobs on pools of threads: each ThreadPool keeps one queue under one mutex, its workers take
 * jobs in arrival order, and threads start on demand up to a cap; TaskRuntime owns four pools and
 * drains them together.
 */
#include "host/runtime.h"

#include <algorithm>

namespace quorlix::host {

// A max below min is raised to min, so the cap is never below the threads started here.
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
    // The job is counted before the check, so a thread starts only when queued jobs outnumber
    // parked threads: a serial lane's second job waits for the first.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker(); });
  }
  wake_.notify_one();
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // idle_ counts only threads parked in this wait; a thread running a job is not counted.
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // An empty queue after waking means stopping_ was set, so workers leave only once every queued
    // job has run.
    if (queue_.empty()) return;  // stopping, nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    job_done_.notify_all();
  }
}

bool ThreadPool::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Every thread idle (waiting for work) with nothing queued: no job runs or waits.
  return job_done_.wait_until(lock, deadline, [this] { return queue_.empty() && idle_ == threads_.size(); });
}

bool TaskRuntime::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  // A task may start another (a command starts a blocking call): the pools are asked again until
  // all are idle at once.
  for (;;) {
    bool idle = true;
    // The call comes before && so every pool is waited on even after one fails; the second pass,
    // at now, only rechecks, and repeats the round when a task refilled a pool already passed.
    for (auto* pool : {&workers_, &long_tasks_, &blocking_, &serial_}) idle = pool->wait_idle_until(deadline) && idle;
    if (!idle) return false;
    bool still = true;
    for (auto* pool : {&workers_, &long_tasks_, &blocking_, &serial_})
      still = still && pool->wait_idle_until(std::chrono::steady_clock::now());
    if (still) return true;
  }
}

TaskRuntime::TaskRuntime()
    : workers_(std::max(2u, std::thread::hardware_concurrency()), std::max(2u, std::thread::hardware_concurrency())),
      long_tasks_(0, std::max(2u, std::thread::hardware_concurrency())),
      blocking_(0, 64),
      serial_(0, 1) {}

}  // namespace quorlix::host
