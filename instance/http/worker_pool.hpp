#pragma once

// A fixed number of threads that compute answers for the connection loop.
// Jobs never touch a socket, so a few threads serve any number of clients;
// each finished answer is collected by the loop, which is woken for it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instance/http/exchange.hpp"

namespace zolvi::instance {

class WorkerPool {
 public:
  using Job = std::function<AnswerBytes()>;
  struct Finished {
    std::uint64_t id;
    AnswerBytes output;  // empty when the job failed
  };

  // `onFinished` runs on the worker after each job, to wake the loop.
  WorkerPool(std::size_t threads, std::function<void()> onFinished);
  // Drops the jobs not yet started and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::uint64_t id, Job job);
  std::vector<Finished> takeFinished();
  // Removes the jobs not yet started and returns their ids.
  std::vector<std::uint64_t> dropQueued();

 private:
  void work();

  std::function<void()> onFinished_;
  std::mutex mutex_;
  std::condition_variable jobArrived_;
  std::deque<std::pair<std::uint64_t, Job>> queue_;
  std::vector<Finished> finished_;
  bool closing_ = false;
  std::vector<std::thread> threads_;  // last: started once the rest exists
};

}  // namespace zolvi::instance
