// The room registry without sockets: Peers that collect frames, time passed in by hand. Built
// twice: as a plain unit test and under ThreadSanitizer (the concurrent cases).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/rooms/Registry.h"
#include "tests/server/rooms/FakePeer.h"
#include "server/rooms/RoomSession.h"
#include "shared/protocol/MatchMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;

namespace {

using korvish::test::FakePeer;
using korvish::test::Make;
using korvish::test::Seat;

p::Create Room(const std::string& name, int maxPlayers, int64_t playerTtl = 0, int64_t emptyTtl = 0) {
    p::Create c;
    c.name = name;
    c.maxPlayers = maxPlayers;
    c.playerTtlMs = playerTtl;
    c.emptyRoomTtlMs = emptyTtl;
    // Every room made here has map 4, the value that the JoinRandom calls ask for.
    c.props = {{"map", "4"}};
    c.lobbyProps = {"map"};
    return c;
}

TEST(Registry, RandomJoinersNeverBothGetTheLastPlace) {
    for (int round = 0; round < 50; ++round) {
        r::Registry reg;
        Seat owner = Make(1, 100);
        // The owner takes one of the two places, so the eight joiners below race for exactly one.
        reg.Create(owner.client, Room("R", 2), std::nullopt, 0);
        std::vector<Seat> joiners;
        for (int i = 0; i < 8; ++i) joiners.push_back(Make(10 + i, 200 + i));
        std::vector<std::thread> threads;
        p::JoinRandom want{{{"map", "4"}}, 2};
        // The threads hold references to elements of joiners, so the vector must be complete
        // before the first one starts; a later push_back could move the seats under them.
        for (auto& j : joiners) threads.emplace_back([&] { reg.JoinRandom(j.client, want, std::nullopt, 0); });
        for (auto& t : threads) t.join();
        int joined = 0;
        for (auto& j : joiners) joined += static_cast<int>(j.peer->Ops("joined").size());
        ASSERT_EQ(joined, 1) << "round " << round;
        EXPECT_EQ(owner.peer->Ops("playerJoined").size(), 1u);
    }
}

TEST(Registry, EventsFromSeveralSendersArriveOnceAndInOrder) {
    r::Registry reg;
    std::vector<Seat> seats;
    for (int i = 0; i < 4; ++i) seats.push_back(Make(1 + i, 100 + i));
    reg.Create(seats[0].client, Room("Big", 4), std::nullopt, 0);
    for (int i = 1; i < 4; ++i) reg.Join(seats[i].client, {"Big"}, std::nullopt, 0);
    for (auto& s : seats) s.peer->Take();
    constexpr int kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s)
        senders.emplace_back([&, s] {
            for (int n = 0; n < kEach; ++n) {
                p::Raise raise;
                raise.code = 100;
                raise.content = json::array({n});
                // Only sender 0 uses All and so receives its own events; senders 1 and 2 reach the
                // others but not themselves.
                raise.to = s == 0 ? p::Receivers::All : p::Receivers::Others;
                reg.Raise(seats[s].client, raise, std::nullopt, 0);
            }
        });
    for (auto& t : senders) t.join();
    for (int i = 0; i < 4; ++i) {
        std::map<int, int> next;
        auto events = seats[i].peer->Ops("event");
        for (const auto& e : events) {
            int actor = e["actor"];
            // A missing actor starts at 0 in the map, so each sender's numbers must run 0, 1, 2
            // and so on for this receiver. A lost, repeated or swapped event breaks the run at
            // once. No order between different senders is required.
            ASSERT_EQ(e["content"][0].get<int>(), next[actor]++) << "receiver " << i << " from " << actor;
        }
        // Receiver 0 gets its own 500 events plus 500 from each of senders 1 and 2, which makes
        // 1500, and receiver 3 gets 1500 from the three senders. Receivers 1 and 2 miss their own
        // and get 1000.
        int expected = (i == 1 || i == 2) ? 2 * kEach : 3 * kEach;
        EXPECT_EQ(static_cast<int>(events.size()), expected) << "receiver " << i;
    }
}

TEST(Registry, ReservedPlacesAndEmptyRoomsExpireOnTime) {
    r::Registry reg;
    Seat a = Make(1, 100), b = Make(2, 200);
    reg.Create(a.client, Room("T", 2, 100, 300), std::nullopt, 0);
    reg.Join(b.client, {"T"}, std::nullopt, 0);
    a.peer->Take();
    reg.Drop(1, 1000);  // the master's connection is lost
    // The place is reserved for 100 ms from the drop at 1000, so it is still held at 1099 and goes
    // at exactly 1100.
    reg.Expire(1099);
    EXPECT_TRUE(b.peer->Ops("playerLeft").empty());
    reg.Expire(1100);
    auto left = b.peer->Ops("playerLeft");
    ASSERT_EQ(left.size(), 1u);
    // Actor 1 was the master, so the same frame that reports the departure also names actor 2 as
    // the new one.
    EXPECT_EQ(left[0], json({{"op", "playerLeft"}, {"actor", 1}, {"master", 2}}));
    // The last player leaves at 1200, which starts the 300 ms of the empty room: it survives 1499
    // and closes at 1500.
    reg.Leave(b.client, std::nullopt, 1200);
    EXPECT_EQ(reg.RoomCount(), 1u);  // empty, kept 300 ms
    reg.Expire(1499);
    EXPECT_EQ(reg.RoomCount(), 1u);
    reg.Expire(1500);
    EXPECT_EQ(reg.RoomCount(), 0u);
    EXPECT_EQ(reg.SeatedCount(), 0u);
}

// White's first turn runs from the start of the match, whether or not White ever sends a thing:
// from both match screens loaded, and at the latest from the end of the loading allowance.
TEST(Registry, TheFirstTurnsClockRunsFromTheStartOfTheMatch) {
    r::RegistrySettings settings;
    settings.referee = {60000, 5000, 40000};  // turn, grace, loading
    struct Case {
        const char* what;
        std::vector<int64_t> loaded;  // when White, then Black, report LoadedGameScene (-1: never)
        int64_t decidedAt;            // when White's time-out is decided
    } cases[] = {
        {"both screens load at 10 s", {10000, 10000}, 75000},
        {"Black loads last, at 12 s", {3000, 12000}, 77000},
        {"nobody reports a loaded screen", {-1, -1}, 105000},
        {"only White's screen loads", {5000, -1}, 105000},
        {"both load after the allowance", {50000, 60000}, 105000},
    };
    for (const Case& c : cases) {
        std::vector<r::MatchRecord> stored;
        // The sink also gets the match's start and its moves; the results are what counts here.
        r::Registry reg(settings, [&](const r::MatchRecord& m) {
            if (m.decided()) stored.push_back(m);
        });
        Seat w = Make(1, 100), b = Make(2, 200);
        reg.Create(w.client, Room("C", 2), std::nullopt, 0);
        reg.Join(b.client, {"C"}, std::nullopt, 0);
        ASSERT_TRUE(reg.BindMatch("C", 7, "4"));
        for (int i = 0; i < 2; ++i) {
            if (c.loaded[i] < 0) continue;
            p::Raise loaded;
            loaded.code = p::LoadedGameSceneEvent;
            loaded.content = json::array();
            reg.Raise(i == 0 ? w.client : b.client, loaded, std::nullopt, c.loaded[i]);
        }
        reg.Expire(c.decidedAt - 1);
        EXPECT_TRUE(stored.empty()) << c.what;
        reg.Expire(c.decidedAt);
        ASSERT_EQ(stored.size(), 1u) << c.what;
        EXPECT_EQ(stored[0].outcome, r::MatchOutcome::TimeOut) << c.what;
        EXPECT_EQ(stored[0].winner, 200) << c.what;
    }
}

// Each accepted event used to queue the referee's deadline again, a few dozen bytes kept for a
// turn's length per event; the deadline is queued once, and a passed turn is still timed.
TEST(Registry, EventsOfAMatchQueueNoDeadlineOfTheirOwnAndEveryTurnIsTimed) {
    r::RegistrySettings settings;
    settings.referee = {60000, 5000, 40000};  // turn, grace, loading
    std::vector<r::MatchRecord> stored;
    r::Registry reg(settings, [&](const r::MatchRecord& m) {
        if (m.decided()) stored.push_back(m);
    });
    Seat w = Make(1, 100), b = Make(2, 200);
    reg.Create(w.client, Room("C", 2), std::nullopt, 0);
    reg.Join(b.client, {"C"}, std::nullopt, 0);
    ASSERT_TRUE(reg.BindMatch("C", 7, "4"));
    auto raise = [&](const Seat& s, int code, json content, int64_t at) {
        p::Raise m;
        m.code = code;
        m.content = std::move(content);
        m.to = p::MatchEventReceivers(code);
        reg.Raise(s.client, m, std::nullopt, at);
        for (const auto& refused : s.peer->Ops("refused")) ADD_FAILURE() << refused.dump();
    };
    const size_t before = reg.QueuedDeadlines();
    // Both screens up at once: White's first turn runs from 0 to 65 s.
    raise(w, p::LoadedGameSceneEvent, json::array(), 0);
    raise(b, p::LoadedGameSceneEvent, json::array(), 0);
    for (int i = 0; i < 2000; ++i) raise(i % 2 ? w : b, p::LoadedLoadingSceneEvent, json::array(), 1 + i % 5);
    EXPECT_LE(reg.QueuedDeadlines(), before + 1);
    // White plays at 10 s; Black's turn then lasts until 75 s, past what was queued first.
    raise(w, p::StartEnemyTimerEvent, json::array(), 10000);
    raise(w, p::PlaceAndRotateEvent, json::array({0, 0, "00", -90}), 10000);
    raise(w, p::ChangeTurnEvent, json::array(), 10000);
    EXPECT_LE(reg.QueuedDeadlines(), before + 1);
    reg.Expire(65000);
    reg.Expire(74999);
    EXPECT_TRUE(stored.empty());
    reg.Expire(75000);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].outcome, r::MatchOutcome::TimeOut);
    EXPECT_EQ(stored[0].winner, 100);
}

// The match number a player passes its opponent is the one the room's match was started under.
TEST(Registry, SetMatchIdCarriesTheRoomsOwnMatchNumber) {
    r::Registry reg;
    Seat w = Make(1, 100), b = Make(2, 200);
    reg.Create(w.client, Room("C", 2), std::nullopt, 0);
    reg.Join(b.client, {"C"}, std::nullopt, 0);
    auto send = [&](int32_t number) {
        p::Raise m;
        m.code = p::SetMatchIDEvent;
        m.content = json::array({number});
        reg.Raise(w.client, m, std::nullopt, 0);
        auto refused = w.peer->Ops("refused");
        return refused.empty() ? std::string() : refused[0]["reason"].get<std::string>();
    };
    EXPECT_EQ(send(7), "SetMatchID before the room's match has started");
    ASSERT_TRUE(reg.BindMatch("C", 7, "4"));
    b.peer->Take();
    EXPECT_EQ(send(8), "SetMatchID must carry this room's match number");
    EXPECT_TRUE(b.peer->Ops("event").empty());
    EXPECT_EQ(send(7), "");
    auto relayed = b.peer->Ops("event");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0]["content"], json::array({7}));
}

TEST(Registry, AConcurrentMixOfEveryOperationKeepsItsBooks) {
    r::Registry reg;
    std::atomic<int64_t> clock{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            std::vector<Seat> mine;
            // Connection and user numbers are distinct across all threads: thread 2 has
            // connections 3000 to 3003 and users 20 to 23.
            for (int i = 0; i < 4; ++i) mine.push_back(Make(1000 * (t + 1) + i, 10 * t + i));
            for (int round = 0; round < 150; ++round) {
                int64_t now = clock.fetch_add(1);
                Seat& s = mine[round % mine.size()];
                switch ((round + t) % 6) {
                    // Only seven room names exist for all six threads, so creations collide and
                    // joins reach rooms of other threads.
                    case 0: reg.Create(s.client, Room("M" + std::to_string(round % 7), 2, 5, 3), std::nullopt, now); break;
                    case 1: reg.JoinRandom(s.client, {{{"map", "4"}}, 2}, std::nullopt, now); break;
                    case 2: reg.Join(s.client, {"M" + std::to_string(round % 7)}, std::nullopt, now); break;
                    case 3: {
                        p::Raise raise;
                        raise.code = round % 9;
                        raise.content = json::array();
                        reg.Raise(s.client, raise, std::nullopt, now);
                        break;
                    }
                    case 4: reg.Drop(s.client.conn, now); break;
                    default: reg.Leave(s.client, std::nullopt, now); break;
                }
                if (round % 10 == 0) reg.Expire(now);
                // Emptying the peers each round keeps their frames from piling up; this test
                // checks only the final counts.
                for (auto& m : mine) m.peer->Take();
            }
            for (auto& m : mine) reg.Drop(m.client.conn, clock.load());
        });
    for (auto& th : threads) th.join();
    reg.Expire(clock.load() + 1000);  // reserved places go; their rooms are empty from then
    reg.Expire(clock.load() + 2000);  // and close after their empty-room TTL
    EXPECT_EQ(reg.SeatedCount(), 0u);
    EXPECT_EQ(reg.RoomCount(), 0u);
}

TEST(RoomSession, FramesAreReadOnceAndAnsweredWithTheirId) {
    r::Registry reg;
    r::SessionSettings settings;
    settings.ratePerSecond = 10;
    settings.rateBurst = 3;
    settings.floodLimit = 5;
    Seat s = Make(1, 100);
    r::RoomSession session(reg, settings, s.client);
    session.Open();
    EXPECT_EQ(s.peer->Take(), std::vector<json>{json({{"op", "connected"}})});
    // The three frames use up the burst of 3 at time 0. An unknown op and a raise outside any room
    // still get an answer with their own id, and the session goes on.
    EXPECT_TRUE(session.Frame(R"({"op":"ping","id":4})", 0));
    EXPECT_TRUE(session.Frame(R"({"op":"fly","id":5})", 0));
    EXPECT_TRUE(session.Frame(R"({"op":"raise","code":1,"content":[],"id":6})", 0));
    auto frames = s.peer->Take();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], json({{"op", "pong"}, {"id", 4}}));
    EXPECT_EQ(frames[1]["op"], "error");
    EXPECT_EQ(frames[1]["id"], 5);
    EXPECT_EQ(frames[2]["id"], 6);
    // The burst is spent: over the limit the answer is an error, and a flood ends the session.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(session.Frame(R"({"op":"ping"})", 0));
    // This is the fifth frame over the limit, which equals floodLimit, so Frame returns false
    // after four refusals that returned true.
    EXPECT_FALSE(session.Frame(R"({"op":"ping"})", 0));
    auto last = s.peer->Take().back();
    EXPECT_EQ(last, json({{"op", "disconnected"}, {"cause", "too many requests"}}));
    // A second later the rate allows requests again.
    r::RoomSession rested(reg, settings, s.client);
    EXPECT_TRUE(rested.Frame(R"({"op":"ping"})", 5000));
}

// What a player shows its opponent (SetEnemyAvatar) is checked against the server's record of it
// before any room sees it: its alias, and a design it has chosen or owns.
TEST(RoomSession, SetEnemyAvatarShowsOnlyTheSendersOwnNameAndDesigns) {
    r::Registry reg;
    r::SessionSettings settings;
    settings.ratePerSecond = 0;
    enum class Record { Held, Missing, Unreadable };
    struct Case {
        const char* what;
        json content;
        Record record;
        std::string refusal;  // "" when the event goes on to the room
    } cases[] = {
        {"its own alias and chosen design", {5, "Parvin", 100}, Record::Held, ""},
        {"a design it owns", {12, "Parvin", 100}, Record::Held, ""},
        {"a name it made up", {5, "\u202Eevil", 100}, Record::Held,
         "SetEnemyAvatar must carry the sender's alias as the server holds it"},
        {"a design it does not own", {999999, "Parvin", 100}, Record::Held,
         "SetEnemyAvatar must carry a design the sender owns"},
        {"no record to check against", {5, "Parvin", 100}, Record::Missing,
         "the server could not check SetEnemyAvatar; try again"},
        {"the store failing", {5, "Parvin", 100}, Record::Unreadable,
         "the server could not check SetEnemyAvatar; try again"},
    };
    for (const Case& c : cases) {
        Seat s = Make(1, 100);
        r::RoomSession session(reg, settings, s.client, nullptr, nullptr, nullptr,
                               [&](int32_t user) -> std::optional<r::ShownIdentity> {
                                   EXPECT_EQ(user, 100);
                                   if (c.record == Record::Unreadable) throw std::runtime_error("database gone");
                                   if (c.record == Record::Missing) return std::nullopt;
                                   return r::ShownIdentity{"Parvin", 5, {1, 2, 12}};
                               });
        json frame = {{"op", "raise"}, {"code", p::SetEnemyAvatarEvent}, {"content", c.content}, {"id", 9}};
        EXPECT_TRUE(session.Frame(frame.dump(), 0));
        auto answers = s.peer->Take();
        ASSERT_EQ(answers.size(), 1u) << c.what;
        if (c.refusal.empty()) {
            // On to the registry, which has no room for this connection.
            EXPECT_EQ(answers[0]["op"], "error") << c.what;
        } else {
            EXPECT_EQ(answers[0], json({{"op", "refused"}, {"id", 9}, {"code", 1}, {"reason", c.refusal}})) << c.what;
        }
    }
}

// Whether a flood is cut off depends on what the client sent, not on how fast the server got
// through it: a server slow enough that the rate refills between the frames it reads still cuts
// the flood off, and a client that bursts and then rests is never cut off.
TEST(RoomSession, AFloodIsCutOffHoweverSlowlyTheServerReadsIt) {
    r::Registry reg;
    r::SessionSettings settings;
    settings.ratePerSecond = 20;
    settings.rateBurst = 20;
    settings.floodLimit = 200;
    for (int64_t paceMs : {0, 1, 10, 40}) {
        Seat s = Make(1, 100);
        r::RoomSession session(reg, settings, s.client);
        int64_t now = 0;
        int sent = 0;
        while (sent < 5000 && session.Frame(R"({"op":"ping"})", now)) {
            ++sent;
            now += paceMs;
        }
        EXPECT_LT(sent, 5000) << "a flood read one frame every " << paceMs << " ms was never cut off";
        auto frames = s.peer->Take();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), json({{"op", "disconnected"}, {"cause", "too many requests"}})) << paceMs;
        int refused = 0;
        for (const auto& f : frames) refused += f["op"] == "error";
        EXPECT_EQ(refused, settings.floodLimit - 1) << paceMs;
    }
    // Bursts over the rate, each followed by a rest long enough to fill the burst again: refused
    // requests get errors, but no count of them carries over a rest.
    Seat s = Make(2, 101);
    r::RoomSession session(reg, settings, s.client);
    int64_t now = 0;
    int refused = 0;
    for (int burst = 0; burst < 50; ++burst) {
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(session.Frame(R"({"op":"ping"})", now)) << "burst " << burst;
        for (const auto& f : s.peer->Take()) refused += f["op"] == "error";
        now += 1000;
    }
    EXPECT_GT(refused, settings.floodLimit);
}

}  // namespace
