// The host threads a device runs compute threadgroups on: started once, on the device's first
// dispatch that needs more than one, and joined when the device goes. A dispatch cuts its
// threadgroups into ranges; the dispatching thread (a queue's worker) runs ranges too, so
// dispatches of several queues share the workers and none waits for a worker to be free.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace MTL {

class ThreadgroupPool {
public:
    using RangeFunction = void (*)(void* context, uint64_t from, uint64_t to);

    // threads counts the dispatching thread: threads - 1 workers are started. Throws std::system_error
    // when the system refuses a start; the workers started before it have ended by then.
    explicit ThreadgroupPool(unsigned threads);
    ~ThreadgroupPool();
    ThreadgroupPool(const ThreadgroupPool&) = delete;
    ThreadgroupPool& operator=(const ThreadgroupPool&) = delete;

    // Threads a run uses at most, the caller included.
    unsigned size() const { return static_cast<unsigned>(mWorkers.size()) + 1; }

    // Calls body(context, from, to) for the ranges that cut [0, total) into min(size(), total) parts
    // and returns when every range ran. Any thread. When body throws, the ranges not begun yet are
    // skipped, and the first exception is rethrown once no range runs any more.
    void run(uint64_t total, RangeFunction body, void* context);

private:
    struct Job {
        RangeFunction body;
        void* context;
        uint64_t total;
        uint64_t parts;
        uint64_t next = 0; // the next part to take
        uint64_t left;     // parts not finished yet
        std::exception_ptr error; // the first part's failure
    };

    // Takes the next part of the queue's first job, or null when the queue is empty; mMutex held.
    Job* takePart(uint64_t& part);
    void runPart(Job& job, uint64_t part);
    void workerLoop();
    // Tells the workers to stop and joins them.
    void stop();

    // Guarded by mMutex; jobs live on their callers' stacks until their last part finished.
    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mFinished;
    std::deque<Job*> mJobs;
    bool mStop = false;

    std::vector<std::thread> mWorkers;
};

} // namespace MTL
