#include "WorkerPool.h"

#include <sched.h>

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::run(uint32_t count, const std::function<void(uint32_t)>& task) {
  if (count == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  pending_.store(count, std::memory_order_relaxed);
  ++generation_;
  wake_.notify_all();
  // Every worker that joined this job has left it before the next job can start.
  done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0 && active_ == 0; });
  task_ = nullptr;
}

void WorkerPool::work() {
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(uint32_t)>* task = nullptr;
    uint32_t count = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || (generation_ != seen && task_ != nullptr); });
      if (stop_) return;
      seen = generation_;
      task = task_;
      count = count_;
      ++active_;
    }
    for (uint32_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count; i = next_.fetch_add(1, std::memory_order_relaxed)) {
      (*task)(i);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ == 0) done_.notify_all();
  }
}

unsigned WorkerPool::availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}
