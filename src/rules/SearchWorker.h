#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace AI_Korvish {

// One background thread that runs one job at a time. The main thread hands over a job, keeps
// drawing frames and polls IsBusy(); the job's results are read only after IsBusy() is false,
// which the release/acquire pair on busy_ makes safe.
class SearchWorker {
public:
    SearchWorker();
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Only while !IsBusy().
    void Submit(std::function<void()> job);
    bool IsBusy() const { return busy_.load(std::memory_order_acquire); }
    // Blocks until the current job has finished.
    void Wait();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::function<void()> job_;
    std::atomic<bool> busy_{false};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace AI_Korvish
