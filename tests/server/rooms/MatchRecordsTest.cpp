// The match record on its way to the database: the registry hands over every state worth keeping,
// the writer keeps trying until the database takes it, and the sweep's rule for matches whose
// room is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "server/rooms/MatchSweep.h"
#include "server/rooms/RecordJson.h"
#include "server/rooms/RecordWriter.h"
#include "server/rooms/Registry.h"
#include "tests/support/TempDir.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class NullPeer : public r::Peer {
public:
    void Deliver(r::Frame) override {}
};

p::Raise Event(int code, json content) {
    p::Raise raise;
    raise.code = code;
    raise.content = std::move(content);
    raise.to = code == 6 ? p::Receivers::All : p::Receivers::Others;
    return raise;
}

TEST(MatchRecords, TheRegistryHandsOverTheStartEachMoveAndTheResultOnce) {
    std::vector<r::MatchRecord> seen;
    r::Registry reg({}, [&](const r::MatchRecord& rec) { seen.push_back(rec); });
    auto peer = std::make_shared<NullPeer>();
    r::Client white{1, 100, peer}, black{2, 200, peer};
    p::Create room;
    room.name = "M";
    room.maxPlayers = 2;
    room.props = {{"map", "4"}};
    reg.Create(white, room, std::nullopt, 0);
    reg.Join(black, {"M"}, std::nullopt, 0);
    // Moves before the match has a number are not the web API's match: nothing to keep yet.
    reg.Raise(white, Event(5, {0, 0, "00", 90}), std::nullopt, 10);
    reg.Raise(white, Event(6, json::array()), std::nullopt, 10);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(reg.BindMatch("M", 7, "4"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].matchId, 7);
    EXPECT_EQ(seen[0].white, 100);
    EXPECT_EQ(seen[0].black, 200);
    EXPECT_EQ(seen[0].moves.size(), 1u);
    EXPECT_FALSE(seen[0].decided());
    // A move is a new state; the turn passing, a refused event and others are not.
    reg.Raise(black, Event(5, {1, 1, "01", 90}), std::nullopt, 20);
    reg.Raise(black, Event(6, json::array()), std::nullopt, 20);
    reg.Raise(black, Event(5, {2, 2, "01", 90}), std::nullopt, 21);  // not its turn
    reg.Raise(white, Event(40, {1}), std::nullopt, 22);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].moves.size(), 2u);
    // Black leaves: White wins, handed over once, and nothing after.
    reg.Leave(black, std::nullopt, 30);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].decided());
    EXPECT_EQ(seen[2].winner, 100);
    reg.Leave(white, std::nullopt, 31);
    EXPECT_EQ(seen.size(), 3u);
}

// Black leaves, which decides the match; before that result reaches the sink (which runs outside
// the registry's lock, on Black's thread) White leaves too and the room closes, as a house player
// does at once once its opponent has left. A report asking in that moment still finds the result.
TEST(MatchRecords, AResultOnItsWayFromARoomClosedMeanwhileIsStillFound) {
    r::Registry* registry = nullptr;
    std::function<void()> meanwhile;
    std::vector<std::optional<r::MatchRecord>> found;
    r::Registry reg({}, [&](const r::MatchRecord& rec) {
        if (!rec.decided()) return;
        if (meanwhile) std::exchange(meanwhile, nullptr)();
        found.push_back(registry->RecordOf(rec.matchId));
    });
    registry = &reg;
    auto peer = std::make_shared<NullPeer>();
    r::Client white{1, 100, peer}, black{2, 200, peer};
    p::Create room;
    room.name = "Closing";
    room.maxPlayers = 2;
    room.props = {{"map", "4"}};
    reg.Create(white, room, std::nullopt, 0);
    reg.Join(black, {"Closing"}, std::nullopt, 0);
    ASSERT_TRUE(reg.BindMatch("Closing", 8, "4"));
    reg.Raise(white, Event(5, {0, 0, "00", 90}), std::nullopt, 10);
    reg.Raise(white, Event(6, json::array()), std::nullopt, 10);
    meanwhile = [&] {
        reg.Leave(white, std::nullopt, 21);
        EXPECT_FALSE(reg.HasRoom("Closing"));
    };
    reg.Leave(black, std::nullopt, 20);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0]) << "the result was nowhere while it was handed over";
    EXPECT_TRUE(found[0]->decided());
    EXPECT_EQ(found[0]->winner, 100);
    // Handed over, the registry holds it no longer.
    EXPECT_FALSE(reg.RecordOf(8));
}

r::MatchRecord State(int32_t match, size_t moves, bool decided = false) {
    r::MatchRecord rec;
    rec.matchId = match;
    rec.white = 1;
    rec.black = 2;
    rec.moves.resize(moves);
    if (decided) {
        rec.outcome = r::MatchOutcome::FiveInARow;
        rec.winner = 1;
    }
    return rec;
}

// A database that refuses until told otherwise, and remembers what it took.
struct FlakyDatabase {
    std::mutex mutex;
    std::condition_variable changed;
    bool down = true;
    int refused = 0;
    std::map<int32_t, r::MatchRecord> stored;
    std::vector<int32_t> order;

    void Save(const r::MatchRecord& rec) {
        std::lock_guard lock(mutex);
        if (down) {
            ++refused;
            changed.notify_all();
            throw std::runtime_error("connection refused");
        }
        stored[rec.matchId] = rec;
        order.push_back(rec.matchId);
        changed.notify_all();
    }
    template <typename Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, pred);
    }
};

TEST(MatchRecords, TheWriterKeepsTryingAndWritesTheLatestStateOfEachMatch) {
    FlakyDatabase db;
    r::RecordWriter writer([&](const r::MatchRecord& rec) { db.Save(rec); }, {5, 20});
    writer.Put(State(1, 1));
    ASSERT_TRUE(db.WaitFor([&] { return db.refused >= 3; })) << "the failed write is tried again";
    // Newer states while the database is down replace the waiting ones; one entry per match.
    writer.Put(State(1, 2));
    writer.Put(State(2, 1));
    writer.Put(State(2, 3, true));
    writer.Put(State(2, 4));      // a state after the result cannot undo it
    writer.Put(State(1, 1));      // an older state arriving late is not kept
    EXPECT_LE(writer.Depth(), 2u);
    EXPECT_TRUE(writer.Waiting(1));
    EXPECT_TRUE(writer.Waiting(2));
    EXPECT_FALSE(writer.Waiting(3));
    {
        std::lock_guard lock(db.mutex);
        db.down = false;
    }
    ASSERT_TRUE(db.WaitFor([&] { return db.stored.size() == 2; }));
    std::lock_guard lock(db.mutex);
    EXPECT_EQ(db.stored[1].moves.size(), 2u);
    EXPECT_TRUE(db.stored[2].decided());
    EXPECT_EQ(db.stored[2].moves.size(), 3u);
    EXPECT_EQ(db.order.size(), 2u) << "each match written once, its latest state";
}

TEST(MatchRecords, AStopWritesWhatWaitsOrSaysWhatItCouldNot) {
    FlakyDatabase db;
    db.down = false;
    {
        r::RecordWriter writer([&](const r::MatchRecord& rec) { db.Save(rec); }, {5, 20});
        for (int32_t m = 1; m <= 50; ++m) writer.Put(State(m, 1));
        EXPECT_EQ(writer.Stop(10000), 0u);
    }
    EXPECT_EQ(db.stored.size(), 50u);
    db.down = true;
    r::RecordWriter writer([&](const r::MatchRecord& rec) { db.Save(rec); }, {5, 20});
    writer.Put(State(9, 1));
    EXPECT_EQ(writer.Stop(100), 1u);
    EXPECT_FALSE(writer.Waiting(9));
}

// The sweep's rule, one row per case; times in ms, `saved` and `started` in seconds as stored.
TEST(MatchRecords, TheSweepSettlesRecordedResultsAndRefundsMatchesWhoseRoomIsGone) {
    const int64_t now = 1'000'000'000;
    r::MatchSweepSettings s;  // decided after 20 s, node gone after 15 s, unrecorded after 45 s
    auto record = [&](bool decided, int64_t endedAgoMs) {
        r::MatchRecord rec = State(5, 4, decided);
        rec.white = 11;
        rec.black = 12;
        rec.winner = decided ? 12 : -1;
        rec.endedAtMs = decided ? now - endedAgoMs : 0;
        return r::RecordToJson(rec);
    };
    struct Case {
        const char* what;
        bool hasRecord;
        bool decided;
        int64_t endedAgoMs;
        std::string node;
        int64_t savedAgoS;
        int64_t startedAgoS;
        r::SweepFacts facts;
        r::SweepAction expected;
    };
    const std::vector<Case> cases = {
        {"decided, players may still report", true, true, 5000, "other", 5, 60, {}, r::SweepAction::Keep},
        {"decided long ago, unreported", true, true, 25000, "other", 25, 60, {}, r::SweepAction::Settle},
        {"decided long ago, room still here", true, true, 25000, "self", 25, 60, {true, {}}, r::SweepAction::Settle},
        {"undecided, room here", true, false, 0, "self", 30, 60, {true, {}}, r::SweepAction::Keep},
        {"undecided, this node holds it no more", true, false, 0, "self", 30, 60, {}, r::SweepAction::Refund},
        {"undecided, an earlier run of this node", true, false, 0, "solo-old", 30, 60, {false, true},
         r::SweepAction::Refund},
        {"undecided, its node lives", true, false, 0, "other", 30, 60, {false, false}, r::SweepAction::Keep},
        {"undecided, its node gone", true, false, 0, "other", 30, 60, {false, true}, r::SweepAction::Refund},
        {"undecided, its node unknown (Redis away)", true, false, 0, "other", 30, 60, {false, std::nullopt},
         r::SweepAction::Keep},
        {"undecided, node gone but saved a moment ago", true, false, 0, "other", 1, 60, {false, true},
         r::SweepAction::Keep},
        {"no record, just started", false, false, 0, "", 0, 10, {}, r::SweepAction::Keep},
        {"no record, waiting to be written here", false, false, 0, "", 0, 100, {true, {}}, r::SweepAction::Keep},
        {"no record long after its start", false, false, 0, "", 0, 50, {}, r::SweepAction::Refund},
    };
    for (const auto& c : cases) {
        korvish::store::OpenMatch m;
        m.matchId = 5;
        m.userId1 = 11;
        m.userId2 = 12;
        m.started = now / 1000 - c.startedAgoS;
        if (c.hasRecord) {
            m.record = record(c.decided, c.endedAgoMs);
            m.node = c.node;
            m.decided = c.decided;
            m.saved = now / 1000 - c.savedAgoS;
        }
        int32_t winner = 0, reporter = 0;
        EXPECT_EQ(r::DecideOpenMatch(m, c.facts, "self", s, now, winner, reporter), c.expected) << c.what;
        if (c.expected == r::SweepAction::Settle) {
            EXPECT_EQ(winner, 12) << c.what;
            EXPECT_EQ(reporter, 11) << c.what;
        }
    }
}

// A node counts as gone only once its alive key has stayed missing for the whole allowance (a
// Redis restart loses every key for a moment); a node that cannot be asked about is not gone.
TEST(MatchRecords, TheSweepRefundsAMatchOnlyOnceItsNodeHasStayedMissing) {
    namespace fs = std::filesystem;
    korvish::test::TempDir folder("korvish-sweep");
    fs::path dir = folder.path();
    auto store = korvish::store::OpenStore("sqlite:" + (dir / "k.db").string(), 2);
    auto a = store->InitUser("a", {}, 1000), b = store->InitUser("b", {}, 1000);
    korvish::store::Match m, decided;
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1000, m).ok());
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1000, decided).ok());
    r::MatchRecord rec = State(m.matchId, 3);
    rec.white = a.userId;
    rec.black = b.userId;
    store->SaveMatchRecord(m.matchId, r::RecordToJson(rec), "n1", false, 1000);
    rec = State(decided.matchId, 5, true);
    rec.white = a.userId;
    rec.black = b.userId;
    rec.winner = b.userId;
    rec.endedAtMs = 1000 * 1000;
    store->SaveMatchRecord(decided.matchId, r::RecordToJson(rec), "n1", true, 1000);

    std::optional<bool> n1Alive = false;
    std::vector<std::pair<int32_t, int32_t>> settled;
    r::MatchSweepSettings s;
    s.goneAfterMs = 15000;
    r::MatchSweep sweep(
        *store, "self", [](int32_t) { return false; },
        [&](const std::string& node) -> std::optional<bool> {
            EXPECT_EQ(node, "n1");
            return n1Alive;
        },
        [&](int32_t match, int32_t reporter, int32_t winner) {
            settled.emplace_back(match, winner);
            korvish::store::Match out;
            return store->FinishMatch(match, reporter, winner, {}, 2000, 0, out);
        },
        s);
    const int64_t t0 = 2'000'000;
    // The decided one is settled at once (long after its result); the other's node just went.
    EXPECT_EQ(sweep.Pass(t0), 1);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0], std::make_pair(decided.matchId, b.userId));
    EXPECT_EQ(sweep.Pass(t0 + 10000), 0);
    // Back for a moment: the allowance starts again.
    n1Alive = true;
    EXPECT_EQ(sweep.Pass(t0 + 12000), 0);
    n1Alive = false;
    EXPECT_EQ(sweep.Pass(t0 + 20000), 0);
    n1Alive = std::nullopt;
    EXPECT_EQ(sweep.Pass(t0 + 30000), 0);
    n1Alive = false;
    EXPECT_EQ(sweep.Pass(t0 + 34000), 0);  // missing for 14 s of the 15
    EXPECT_EQ(sweep.Pass(t0 + 36000), 1);
    EXPECT_TRUE(store->OpenMatches(10).empty());
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200 - 2 * 20 + 20);  // two fees, one back
    EXPECT_EQ(store->GetUser(b.userId)->coins, 200 - 2 * 20 + 20 + 36);  // and the prize
    auto [coins, ledger] = store->CoinTotals();
    EXPECT_EQ(coins, ledger);
    store.reset();
}

}  // namespace
