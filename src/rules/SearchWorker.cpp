/*
 * Runs submitted jobs one by one on a background thread: Submit stores a job and wakes Run, which
 * executes it with the mutex released, clears busy_ and wakes Wait.
 */
#include "rules/SearchWorker.h"

#include <stdexcept>
#include <utility>

namespace AI_Korvish {

SearchWorker::SearchWorker() : thread_([this] { Run(); }) {}

SearchWorker::~SearchWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SearchWorker::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (busy_.load()) throw std::logic_error("SearchWorker is busy");
        job_ = std::move(job);
        busy_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
}

void SearchWorker::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_.load(); });
}

void SearchWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || job_; });
        // A job submitted before the stop request still runs: the loop ends only once job_ is
        // empty, so the destructor's join waits for that job.
        if (stop_ && !job_) return;
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        lock.unlock();
        job();
        lock.lock();
        busy_.store(false, std::memory_order_release);
        idle_.notify_all();
    }
}

}  // namespace AI_Korvish
