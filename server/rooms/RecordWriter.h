#pragma once
// Writes the match records of this node's rooms to the database as the matches go, on a thread
// of its own, so that a room never waits for the database and a record outlives its node.
//
// One entry waits per match: a newer state of a match replaces the one waiting (the latest
// state is what counts), so the queue never holds more than the node's live matches; a decided
// state is written before the moves of other matches (the players' reports wait for it). A write that
// fails goes to the back of the line and is tried again, after 100 ms doubling to 2 s, until it
// succeeds; the failure is logged once, and again once the writes get through. Nothing is
// dropped while the process lives (but the state of a match that never reached the database);
// at a stop what waits is written for up to a bounded time.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/rooms/MatchRecord.h"

namespace korvish::rooms {

struct RecordWriterSettings {
    int retryFirstMs = 100;
    int retryMaxMs = 2000;
};

class RecordWriter {
public:
    // `save` stores one record and throws when it could not; NotYet when the database cannot
    // take it yet for a reason that passes by itself (the match's own row not yet committed),
    // which is tried again soon without a log line.
    using Save = std::function<void(const MatchRecord&)>;
    struct NotYet : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // `saveBatch`, when given, stores several records in one transaction (all or none); a batch it
    // refuses is written record by record with `save`.
    using SaveBatch = std::function<void(const std::vector<MatchRecord>&)>;
    explicit RecordWriter(Save save, RecordWriterSettings settings = {}, SaveBatch saveBatch = {});
    // Stop(5000) when it was not stopped before.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues the latest state of `record.matchId`: it replaces the waiting one unless that one
    // is decided or has more moves.
    void Put(const MatchRecord& record);
    // True while a state of the match waits to be written (or is being written).
    bool Waiting(int32_t matchId) const;
    // The state waiting to be written, newer than what the database holds.
    std::optional<MatchRecord> Pending(int32_t matchId) const;
    size_t Depth() const;
    // Writes what waits for up to `flushMs`, then ends the thread; returns how many records were
    // left unwritten (each logged).
    size_t Stop(int flushMs);

private:
    void Run();

    Save save;
    SaveBatch saveBatch;
    RecordWriterSettings settings;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<int32_t> order;                           // match numbers, oldest change first
    std::unordered_map<int32_t, MatchRecord> latest;     // the state to write of each
    std::unordered_map<int32_t, MatchRecord> inFlight;   // the states being written now
    bool stopping = false;
    bool failing = false;                                 // the last write failed (logged)
    std::unordered_map<int32_t, int> notYet;              // NotYet answers per match so far
    int64_t flushUntilMs = 0;                             // while stopping: give up then
    std::thread thread;
};

}  // namespace korvish::rooms
