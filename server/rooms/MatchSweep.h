#pragma once
// Settles the matches whose room is gone, on every node, so that no match stays open (both fees
// taken, nobody paid) because the node that held its room died or stopped:
//   - a stored record with a result is settled as it says, as the players' report would have
//     (`decidedAfterMs` after the result, so that the players' own report comes first), or voided
//     with the fee back to the player not to blame when it ended before its first move;
//   - a stored record without a result whose room's node is gone (its alive key missing for
//     `goneAfterMs`; this node's own earlier runs count as gone), or whose room this node no
//     longer holds, is refunded: each player gets its entry fee back;
//   - a match of two players whose room never stored a record, `unboundAfterMs` after its start,
//     is refunded.
// Any number of nodes may sweep at once: a settlement or refund locks the match's row and acts
// only on an open match, and a refund only while the stored record has no result, so each match
// ends once.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <condition_variable>

#include "server/store/Store.h"

namespace korvish::rooms {

struct MatchSweepSettings {
    int64_t periodMs = 5000;
    int64_t goneAfterMs = 15000;
    int64_t decidedAfterMs = 20000;
    int64_t unboundAfterMs = 45000;
    // The game's loading wait, by which a decided match that ended before its first move is
    // judged void (VoidMatch.h) rather than settled; the room service sets it.
    int64_t loadingWaitMs = 30000;
};

enum class SweepAction { Keep, Settle, Refund };

// What the sweeping node knows of one open match besides its row.
struct SweepFacts {
    bool heldHere = false;                 // a room of this node holds it, or its record waits to be written here
    std::optional<bool> roomNodeGone;      // unknown while the cluster's directory cannot be asked
};

// The rule above for one match at wall time `nowMs`; `winner` receives the recorded result.
SweepAction DecideOpenMatch(const store::OpenMatch& m, const SweepFacts& facts, const std::string& self,
                            const MatchSweepSettings& settings, int64_t nowMs, int32_t& winner, int32_t& reporter);

class MatchSweep {
public:
    // Settles match `matchId` as `reporter` reporting `winner`.
    using Settle = std::function<store::Result(int32_t matchId, int32_t reporter, int32_t winner)>;
    // Whether this node holds the match (its room, or its record waiting to be written).
    using Holds = std::function<bool(int32_t matchId)>;
    // Whether node `id` is alive: nullopt when that cannot be told now.
    using Alive = std::function<std::optional<bool>(const std::string& id)>;

    MatchSweep(store::Store& store, std::string self, Holds holds, Alive alive, Settle settle,
               MatchSweepSettings settings);
    ~MatchSweep();
    MatchSweep(const MatchSweep&) = delete;
    MatchSweep& operator=(const MatchSweep&) = delete;

    // Runs every periodMs on a thread of its own until destroyed.
    void Start();
    // One pass at wall time `nowMs` (ms since 1970); how many matches it ended.
    int Pass(int64_t nowMs);

private:
    std::optional<bool> Gone(const std::string& node, int64_t nowMs);

    store::Store& store;
    std::string self;
    Holds holds;
    Alive alive;
    Settle settle;
    MatchSweepSettings settings;
    std::map<std::string, int64_t> missingSince;  // nodes seen without an alive key, since when
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

}  // namespace korvish::rooms
