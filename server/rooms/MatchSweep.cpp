#include "server/rooms/MatchSweep.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "server/rooms/RecordJson.h"
#include "server/rooms/VoidMatch.h"

namespace korvish::rooms {

namespace {

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr int32_t kBatch = 500;

struct HasResult : std::runtime_error {
    HasResult() : std::runtime_error("the match's record has a result") {}
};

// Voids the match: closed without a result, the fee back to `owed`, in one transaction. With
// `onlyWithoutResult` the transaction is undone when the stored record has a result after all:
// the match row is locked first, so a save of the record that went first is seen, and one that
// comes later finds the match closed.
store::Result Void(store::Store& store, int32_t matchId, const std::vector<int32_t>& owed, int64_t now,
                   bool onlyWithoutResult) {
    store::Result result;
    try {
        store.RunUnit(std::nullopt, now, [&](store::Store& tx) {
            store::Match out;
            std::vector<store::Refund> refunds;
            result = tx.RefundMatch(matchId, owed, now, out, refunds);
            if (result.ok() && onlyWithoutResult) {
                auto stored = tx.MatchRecordOf(matchId);
                auto record = stored ? RecordFromJson(*stored) : std::nullopt;
                if (record && record->decided()) throw HasResult();
            }
            return std::string();
        });
    } catch (const HasResult& e) {
        return store::Result::Fail(store::Outcome::Conflict, e.what());
    }
    return result;
}

// A match whose room is gone without a result: every player's fee back.
store::Result RefundWithoutResult(store::Store& store, const store::OpenMatch& m, int64_t now) {
    std::vector<int32_t> owed;
    for (int32_t u : {m.userId1, m.userId2})
        if (u != store::kHouseUserId) owed.push_back(u);
    return Void(store, m.matchId, owed, now, true);
}

}  // namespace

SweepAction DecideOpenMatch(const store::OpenMatch& m, const SweepFacts& facts, const std::string& self,
                            const MatchSweepSettings& s, int64_t nowMs, int32_t& winner, int32_t& reporter) {
    if (!m.record) {
        if (facts.heldHere) return SweepAction::Keep;
        return nowMs - m.started * 1000 >= s.unboundAfterMs ? SweepAction::Refund : SweepAction::Keep;
    }
    auto record = RecordFromJson(*m.record);
    if (m.decided && record && record->decided()) {
        if (nowMs - record->endedAtMs < s.decidedAfterMs) return SweepAction::Keep;
        winner = record->winner;
        reporter = record->white;
        return SweepAction::Settle;
    }
    if (facts.heldHere) return SweepAction::Keep;
    // Saved a moment ago: the room may be on its way to this node's registry or answer.
    if (nowMs - m.saved * 1000 < 2000) return SweepAction::Keep;
    if (m.node == self) return SweepAction::Refund;  // this node holds it no more
    if (facts.roomNodeGone && *facts.roomNodeGone) return SweepAction::Refund;
    return SweepAction::Keep;
}

MatchSweep::MatchSweep(store::Store& store, std::string self, Holds holds, Alive alive, Settle settle,
                       MatchSweepSettings settings)
    : store(store),
      self(std::move(self)),
      holds(std::move(holds)),
      alive(std::move(alive)),
      settle(std::move(settle)),
      settings(settings) {}

MatchSweep::~MatchSweep() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void MatchSweep::Start() {
    thread = std::thread([this] {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(settings.periodMs), [this] { return stopping; });
            if (stopping) break;
            lock.unlock();
            try {
                Pass(WallMs());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: match sweep: %s\n", e.what());
            }
            lock.lock();
        }
    });
}

std::optional<bool> MatchSweep::Gone(const std::string& node, int64_t nowMs) {
    std::optional<bool> up = alive(node);
    if (!up) return std::nullopt;
    if (*up) {
        missingSince.erase(node);
        return false;
    }
    // A key missing once may be Redis restarting: gone only when it stays missing.
    auto [it, added] = missingSince.emplace(node, nowMs);
    (void)added;
    return nowMs - it->second >= settings.goneAfterMs;
}

int MatchSweep::Pass(int64_t nowMs) {
    std::vector<store::OpenMatch> open = store.OpenMatches(kBatch);
    std::map<std::string, std::optional<bool>> gone;
    std::set<std::string> seen;
    int ended = 0;
    for (const auto& m : open) {
        SweepFacts facts;
        facts.heldHere = holds(m.matchId);
        if (m.record && !m.node.empty() && m.node != self && !m.decided) {
            seen.insert(m.node);
            auto g = gone.find(m.node);
            if (g == gone.end()) g = gone.emplace(m.node, Gone(m.node, nowMs)).first;
            facts.roomNodeGone = g->second;
        }
        int32_t winner = -1, reporter = 0;
        SweepAction action = DecideOpenMatch(m, facts, self, settings, nowMs, winner, reporter);
        if (action == SweepAction::Keep) continue;
        store::Result r;
        if (action == SweepAction::Refund) {
            r = RefundWithoutResult(store, m, nowMs / 1000);
        } else if (auto voided = VoidOf(*RecordFromJson(*m.record), settings.loadingWaitMs); voided.isVoid) {
            // Ended before its first move: no result to pay, the fee back to who is not to blame.
            r = Void(store, m.matchId, voided.refundTo, nowMs / 1000, false);
        } else {
            r = settle(m.matchId, reporter, winner);
        }
        if (r.ok()) {
            ++ended;
            std::fprintf(stderr, "match %d %s\n", m.matchId,
                         action == SweepAction::Settle ? "settled as its record says (not reported by its players)"
                                                       : "refunded: its room is gone without a result");
        } else if (r.outcome != store::Outcome::Conflict) {
            std::fprintf(stderr, "error: match %d not ended by the sweep: %s\n", m.matchId, r.message.c_str());
        }
    }
    // Forget nodes no open match names any more.
    for (auto it = missingSince.begin(); it != missingSince.end();)
        it = seen.count(it->first) ? std::next(it) : missingSince.erase(it);
    return ended;
}

}  // namespace korvish::rooms
