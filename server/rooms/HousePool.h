#pragma once
// The threads every seated house player runs on: a fixed number however many houses sit at once.
// A house is a task that is stepped when it is due (a frame arrived for it, or the time of its
// next move or pass came); a search is stepped one root move at a time and then waits its turn
// behind the others that are due, so a timer is late by at most one such step, and a search,
// which stops on its own clock, ends on time even when it shares a thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvish::rooms {

class HouseTask {
public:
    virtual ~HouseTask() = default;
    // Does what is due at `nowMs` (steady time); returns when the task is next due, or nullopt
    // once it is finished.
    virtual std::optional<int64_t> Step(int64_t nowMs) = 0;
    // The pool is going down: the task ends now, without further steps.
    virtual void Close() = 0;
};

class HousePool {
public:
    // `threads` 0: one per core.
    explicit HousePool(int threads);
    // Stops the threads (each ends the step it is in), then closes every task still running.
    ~HousePool();
    HousePool(const HousePool&) = delete;
    HousePool& operator=(const HousePool&) = delete;

    // Runs `task` from now until it is finished; the function it returns makes the task due at
    // once (for its inbox to call when a frame arrives; safe to call after the task finished).
    std::function<void()> Add(std::shared_ptr<HouseTask> task);
    size_t Running() const;
    size_t Threads() const { return workers.size(); }

private:
    struct Entry {
        std::shared_ptr<HouseTask> task;
        int64_t dueMs = 0;
        bool stepping = false;
        bool wokenWhileStepping = false;
    };
    void Work();
    void Wake(uint64_t id);

    mutable std::mutex mutex;
    std::condition_variable due;
    std::map<uint64_t, Entry> entries;
    uint64_t nextId = 1;
    bool stopping = false;
    std::vector<std::thread> workers;
};

}  // namespace korvish::rooms
