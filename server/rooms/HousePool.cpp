/*
 * Worker threads share one map of tasks, and its mutex guards every entry. Each worker picks the
 * earliest due entry that nobody is stepping, runs it with the mutex released, then stores its
 * next due time or erases it. Adding or waking a task sets its due time to 0, ahead of any timed
 * one.
 */
#include "server/rooms/HousePool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

namespace korvish::rooms {

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HousePool::HousePool(int threads) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Workers start using the mutex, condition variable and map at once, so those members must
    // stay declared before the threads.
    for (int i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
}

HousePool::~HousePool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    due.notify_all();
    // Joining first means no Step can still be running when Close is called.
    for (auto& w : workers) w.join();
    std::map<uint64_t, Entry> left;
    {
        std::lock_guard lock(mutex);
        left.swap(entries);
    }
    for (auto& [id, e] : left) e.task->Close();
}

std::function<void()> HousePool::Add(std::shared_ptr<HouseTask> task) {
    uint64_t id;
    {
        std::lock_guard lock(mutex);
        id = nextId++;
        entries[id] = Entry{std::move(task), 0, false, false};
    }
    due.notify_one();
    // The function holds a bare pointer to the pool, so it must not be called once the pool is
    // destroyed.
    return [this, id] { Wake(id); };
}

size_t HousePool::Running() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

void HousePool::Wake(uint64_t id) {
    {
        std::lock_guard lock(mutex);
        auto it = entries.find(id);
        if (it == entries.end()) return;
        if (it->second.stepping) it->second.wokenWhileStepping = true;
        else it->second.dueMs = 0;
    }
    due.notify_one();
}

void HousePool::Work() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        // The task due first among those no other thread is stepping.
        auto next = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (!it->second.stepping && (next == entries.end() || it->second.dueMs < next->second.dueMs)) next = it;
        const int64_t now = SteadyMs();
        if (next == entries.end()) {
            due.wait(lock);
            continue;
        }
        if (next->second.dueMs > now) {
            // A wake can end this wait early, so the loop picks again: due at 5000 with now 4200
            // waits at most 800 ms.
            due.wait_for(lock, std::chrono::milliseconds(next->second.dueMs - now));
            continue;
        }
        const uint64_t id = next->first;
        Entry& entry = next->second;
        entry.stepping = true;
        entry.wokenWhileStepping = false;
        std::shared_ptr<HouseTask> task = entry.task;
        lock.unlock();
        std::optional<int64_t> again;
        try {
            again = task->Step(now);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: house player failed: %s\n", e.what());
            // `again` stays empty after a throw, so the entry is erased below.
            task->Close();
        }
        lock.lock();
        auto it = entries.find(id);
        if (it == entries.end()) continue;
        if (!again) {
            entries.erase(it);
            continue;
        }
        it->second.stepping = false;
        // If Step returned 9000 but a frame arrived meanwhile, 0 wins and the frame isn't left
        // until 9000.
        it->second.dueMs = it->second.wokenWhileStepping ? 0 : *again;
        // Another thread may be waiting for a task this one was stepping.
        due.notify_one();
    }
}

}  // namespace korvish::rooms
