/*
 * Runs queued jobs on a fixed set of threads and keeps their results until the owner collects
 * them. A job moves from queue_ to a worker and its output to finished_, both guarded by mutex_.
 * Neither the job nor onFinished_ runs under that lock, so the callback may itself call
 * takeFinished.
 */
#include "instance/http/worker_pool.hpp"

#include <utility>

namespace zolvi::instance {

WorkerPool::WorkerPool(std::size_t threads, std::function<void()> onFinished)
    : onFinished_(std::move(onFinished)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // With closing_ set and the queue empty, each worker returns at its next wait.
    queue_.clear();
  }
  jobArrived_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::uint64_t id, Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(id, std::move(job));
  }
  jobArrived_.notify_one();
}

std::vector<WorkerPool::Finished> WorkerPool::takeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

std::vector<std::uint64_t> WorkerPool::dropQueued() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> ids;
  ids.reserve(queue_.size());
  for (const auto& [id, job] : queue_) ids.push_back(id);
  queue_.clear();
  return ids;
}

void WorkerPool::work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    jobArrived_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing
    auto [id, job] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();

    AnswerBytes output;
    try {
      output = job();
    } catch (...) {
      // The loop closes the connection of a job without output.
      output = AnswerBytes();
    }

    lock.lock();
    finished_.push_back(Finished{id, std::move(output)});
    lock.unlock();
    // Called after the push, so a woken owner finds the result.
    onFinished_();
  }
}

}  // namespace zolvi::instance
