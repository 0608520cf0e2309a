#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Persistent worker threads that run the tasks 0 .. count-1 of one job at a time, each task taken by the
// next free worker, while the caller waits: the way a decode chain's task executor runs the slices of a
// frame. The threads start with the pool and are joined by its destructor.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
  // Runs task(i) for every i below count and returns when all have finished. One caller at a time.
  void run(uint32_t count, const std::function<void(uint32_t)>& task);

  // The cores this process may run on (its affinity mask), at least 1.
  static unsigned availableCores();

 private:
  void work();

  std::vector<std::thread> workers_;
  // Guarded by mutex_: the job, the workers in it and the stop request; next_ and pending_ are taken
  // without it while the job runs.
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(uint32_t)>* task_ = nullptr;
  uint32_t count_ = 0;
  uint64_t generation_ = 0;
  unsigned active_ = 0;
  bool stop_ = false;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint32_t> pending_{0};
};
