#include "server/rooms/RecordWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace korvish::rooms {

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// About 10 s of a record whose match is not committed yet before it is given up.
constexpr int kNotYetTries = 100;

}  // namespace

RecordWriter::RecordWriter(Save save, RecordWriterSettings settings)
    : save(std::move(save)), settings(settings), thread([this] { Run(); }) {}

RecordWriter::~RecordWriter() { Stop(5000); }

void RecordWriter::Put(const MatchRecord& record) {
    if (record.matchId == 0) return;
    {
        std::lock_guard lock(mutex);
        auto it = latest.find(record.matchId);
        if (it == latest.end()) {
            latest.emplace(record.matchId, record);
            order.push_back(record.matchId);
        } else if (record.decided() ? !it->second.decided()
                                    : !it->second.decided() && record.moves.size() >= it->second.moves.size()) {
            it->second = record;
        }
    }
    wake.notify_one();
}

bool RecordWriter::Waiting(int32_t matchId) const {
    std::lock_guard lock(mutex);
    return writing == matchId || latest.count(matchId) > 0;
}

std::optional<MatchRecord> RecordWriter::Pending(int32_t matchId) const {
    std::lock_guard lock(mutex);
    auto it = latest.find(matchId);
    if (it != latest.end()) return it->second;
    if (writing == matchId) return inFlight;
    return std::nullopt;
}

size_t RecordWriter::Depth() const {
    std::lock_guard lock(mutex);
    return latest.size() + (writing && !latest.count(writing) ? 1 : 0);
}

void RecordWriter::Run() {
    int backoffMs = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        if (backoffMs > 0) {
            // Woken early only by the stop's deadline; new records wait behind the one failing.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(backoffMs);
            wake.wait_until(lock, until, [&] { return stopping && SteadyMs() >= flushUntilMs; });
        }
        wake.wait(lock, [&] { return !order.empty() || stopping; });
        if (order.empty() || (stopping && SteadyMs() >= flushUntilMs)) break;
        int32_t matchId = order.front();
        order.pop_front();
        auto it = latest.find(matchId);
        if (it == latest.end()) continue;
        MatchRecord record = std::move(it->second);
        latest.erase(it);
        writing = matchId;
        inFlight = record;
        lock.unlock();
        bool stored = false, soon = false;
        std::string why;
        try {
            save(record);
            stored = true;
        } catch (const NotYet&) {
            soon = true;
        } catch (const std::exception& e) {
            why = e.what();
        }
        lock.lock();
        writing = 0;
        if (stored) {
            notYet.erase(matchId);
            if (failing) std::fprintf(stderr, "match records stored again (%zu waiting)\n", latest.size());
            failing = false;
            backoffMs = 0;
            continue;
        }
        if (!failing && !soon)
            std::fprintf(stderr, "error: match record %d not stored yet, trying again: %s\n", matchId, why.c_str());
        failing = failing || !soon;
        if (soon && ++notYet[matchId] > kNotYetTries) {
            // The match never reached the database (its start was undone): nothing to keep.
            std::fprintf(stderr, "error: match record %d dropped: the match is not in the database\n", matchId);
            notYet.erase(matchId);
            continue;
        }
        // Behind the others, so that one record the database keeps refusing holds up no other;
        // a newer state that came meanwhile is written instead.
        if (!latest.count(matchId)) latest.emplace(matchId, std::move(record));
        order.erase(std::remove(order.begin(), order.end(), matchId), order.end());
        order.push_back(matchId);
        if (soon) backoffMs = std::max(backoffMs, settings.retryFirstMs);
        else backoffMs = backoffMs == 0 ? settings.retryFirstMs : std::min(backoffMs * 2, settings.retryMaxMs);
    }
}

size_t RecordWriter::Stop(int flushMs) {
    {
        std::lock_guard lock(mutex);
        if (!stopping) {
            stopping = true;
            flushUntilMs = SteadyMs() + flushMs;
        }
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex);
    for (int32_t matchId : order)
        std::fprintf(stderr, "error: match record %d not stored before the stop\n", matchId);
    size_t left = latest.size();
    order.clear();
    latest.clear();
    return left;
}

}  // namespace korvish::rooms
