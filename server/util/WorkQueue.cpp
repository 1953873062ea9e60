/*
 * Runs posted jobs on threads that share one locked queue. Post adds at the back and wakes a
 * thread; the workers take from the front and run the job with the lock released. Stop sets a
 * flag, wakes them all and waits for them to end.
 */
#include "server/util/WorkQueue.h"

#include <cstdio>
#include <exception>

namespace korvish::util {

WorkQueue::WorkQueue(int count, size_t capacity_) : capacity(capacity_ > 0 ? capacity_ : 1) {
    // A count of zero or less still starts one thread.
    for (int i = 0; i < (count > 0 ? count : 1); ++i) threads.emplace_back([this] { WorkerRoutine(); });
}

WorkQueue::~WorkQueue() { Stop(); }

void WorkQueue::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    ready.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

bool WorkQueue::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (stopping || jobs.size() >= capacity) return false;
        jobs.push_back(std::move(job));
    }
    ready.notify_one();
    return true;
}

size_t WorkQueue::Waiting() const {
    std::lock_guard lock(mutex);
    return jobs.size();
}

void WorkQueue::WorkerRoutine() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Empty here means stopping, so a thread ends only once the queue has drained.
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: queued job: %s\n", e.what());
        }
    }
}

}  // namespace korvish::util
