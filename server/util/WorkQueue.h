#pragma once
// A fixed set of threads taking jobs from a bounded queue. The server runs blocking database work
// here so that the threads reading and writing connections never wait on the database.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvish::util {

class WorkQueue {
public:
    WorkQueue(int threads, size_t capacity);
    // Stop() unless it ran already.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues `job`; false (and `job` dropped) when `capacity` jobs are waiting already.
    bool Post(std::function<void()> job);
    size_t Waiting() const;
    // Refuses new jobs, runs what is queued, then joins the threads.
    void Stop();

private:
    void WorkerRoutine();

    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    size_t capacity;
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace korvish::util
