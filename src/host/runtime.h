// The async run time: a fixed pool of worker threads for command tasks, a pool of its own for
// tasks that may run for long (a search through gigabytes), so that however many of those run
// they never hold a worker that a short task (a save) waits for, a separate, growing pool
// for blocking platform calls so that they never hold a worker either, and one serial lane for
// tasks that must run one at a time in the order they came.
// Every method is safe from any thread. Jobs must not throw; an escaping exception ends the
// program (as it would on any thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quorlix::host {

class ThreadPool {
 public:
  // min_threads start at once; further threads (up to max_threads) start when every thread is busy.
  ThreadPool(std::size_t min_threads, std::size_t max_threads);
  ~ThreadPool();  // finishes queued jobs, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);
  // Waits until no job runs or waits here, or `deadline` passes: whether it got there.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

 private:
  void worker();

  std::mutex mutex_;  // guards queue_, idle_, stopping_, threads_
  std::condition_variable wake_;
  std::condition_variable job_done_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

class TaskRuntime {
 public:
  TaskRuntime();
  // Starts a task on a worker thread.
  void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }
  // Starts a task that may run for long on the pool of long tasks; long tasks queue only
  // behind each other.
  void spawn_long(std::function<void()> task) { long_tasks_.submit(std::move(task)); }
  // Starts a task on the serial lane: it runs after every task started there before it has
  // finished, never beside one, on a thread of the lane's own (a lane with one thread is a
  // queue in arrival order).
  void spawn_serial(std::function<void()> task) { serial_.submit(std::move(task)); }
  // Runs a blocking job on the blocking pool; the returned future waits for it.
  template <class F>
  auto spawn_blocking(F job) -> std::future<decltype(job())> {
    using T = decltype(job());
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    auto future = task->get_future();
    blocking_.submit([task] { (*task)(); });
    return future;
  }
  // Waits until every task has ended, or `deadline` passes: whether they all did. The program
  // ends through here, so that it finishes what it has started (a session write) but is never
  // held by a task that runs for minutes.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

 private:
  ThreadPool workers_;
  ThreadPool long_tasks_;  // its threads start as long tasks come
  ThreadPool blocking_;
  ThreadPool serial_;  // at most one thread, started by the first serial task
};

}  // namespace quorlix::host
