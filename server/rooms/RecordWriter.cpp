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
// Records written in one transaction at most.
constexpr size_t kBatch = 64;

}  // namespace

RecordWriter::RecordWriter(Save save, RecordWriterSettings settings, SaveBatch saveBatch)
    : save(std::move(save)), saveBatch(std::move(saveBatch)), settings(settings), thread([this] { Run(); }) {}

RecordWriter::~RecordWriter() { Stop(5000); }

void RecordWriter::Put(const MatchRecord& record) {
    if (record.matchId == 0) return;
    {
        std::lock_guard lock(mutex);
        auto it = latest.find(record.matchId);
        if (it == latest.end()) {
            latest.emplace(record.matchId, record);
            // A result goes first: the players' reports wait for it, a move's state waits for nobody.
            if (record.decided()) order.push_front(record.matchId);
            else order.push_back(record.matchId);
        } else if (record.decided() ? !it->second.decided()
                                    : !it->second.decided() && record.moves.size() >= it->second.moves.size()) {
            it->second = record;
            if (record.decided()) {
                order.erase(std::remove(order.begin(), order.end(), record.matchId), order.end());
                order.push_front(record.matchId);
            }
        }
    }
    wake.notify_one();
}

bool RecordWriter::Waiting(int32_t matchId) const {
    std::lock_guard lock(mutex);
    return inFlight.count(matchId) > 0 || latest.count(matchId) > 0;
}

std::optional<MatchRecord> RecordWriter::Pending(int32_t matchId) const {
    std::lock_guard lock(mutex);
    auto it = latest.find(matchId);
    if (it != latest.end()) return it->second;
    auto writing = inFlight.find(matchId);
    if (writing != inFlight.end()) return writing->second;
    return std::nullopt;
}

size_t RecordWriter::Depth() const {
    std::lock_guard lock(mutex);
    size_t n = latest.size();
    for (const auto& [matchId, record] : inFlight) n += latest.count(matchId) ? 0 : 1;
    return n;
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
        // Several at once (results first, as they stand first in line), in one transaction.
        std::vector<MatchRecord> batch;
        while (!order.empty() && batch.size() < kBatch) {
            int32_t matchId = order.front();
            order.pop_front();
            auto it = latest.find(matchId);
            if (it == latest.end()) continue;
            inFlight[matchId] = it->second;
            batch.push_back(std::move(it->second));
            latest.erase(it);
        }
        if (batch.empty()) continue;
        lock.unlock();
        // What each record came to: "" stored, "soon" not yet, else why it failed.
        std::vector<std::string> outcome(batch.size());
        auto one = [&](size_t k) {
            try {
                save(batch[k]);
            } catch (const NotYet&) {
                outcome[k] = "soon";
            } catch (const std::exception& e) {
                outcome[k] = e.what();
                if (outcome[k].empty() || outcome[k] == "soon") outcome[k] = "failed";
            }
        };
        bool together = false;
        if (batch.size() > 1 && saveBatch) {
            try {
                saveBatch(batch);
                together = true;
            } catch (const std::exception&) {
                // One record may hold up the rest (a match not yet committed): each on its own.
            }
        }
        if (!together)
            for (size_t k = 0; k < batch.size(); ++k) one(k);
        lock.lock();
        bool anyFailed = false, anyStored = false, onlySoon = true;
        for (size_t k = 0; k < batch.size(); ++k) {
            const int32_t matchId = batch[k].matchId;
            inFlight.erase(matchId);
            if (outcome[k].empty()) {
                notYet.erase(matchId);
                anyStored = true;
                continue;
            }
            const bool soon = outcome[k] == "soon";
            if (!soon) {
                onlySoon = false;
                if (!failing && !anyFailed)
                    std::fprintf(stderr, "error: match record %d not stored yet, trying again: %s\n", matchId,
                                 outcome[k].c_str());
            }
            anyFailed = true;
            if (soon && ++notYet[matchId] > kNotYetTries) {
                // The match never reached the database (its start was undone): nothing to keep.
                std::fprintf(stderr, "error: match record %d dropped: the match is not in the database\n", matchId);
                notYet.erase(matchId);
                continue;
            }
            // Behind the others, so that one record the database keeps refusing holds up no
            // other; a newer state that came meanwhile is written instead.
            if (!latest.count(matchId)) latest.emplace(matchId, std::move(batch[k]));
            order.erase(std::remove(order.begin(), order.end(), matchId), order.end());
            order.push_back(matchId);
        }
        if (!anyFailed) {
            if (failing) std::fprintf(stderr, "match records stored again (%zu waiting)\n", latest.size());
            failing = false;
            backoffMs = 0;
            continue;
        }
        if (!onlySoon) failing = true;
        if (anyStored && onlySoon) backoffMs = settings.retryFirstMs;
        else if (onlySoon) backoffMs = std::max(backoffMs, settings.retryFirstMs);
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
