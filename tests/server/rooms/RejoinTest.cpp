// Seats of a match in play kept for a lost connection and taken back with the rejoin token: the
// registry alone, Peers that collect frames, time passed in by hand.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "server/rooms/Registry.h"
#include "tests/server/rooms/FakePeer.h"
#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/RoomMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;

namespace {

using korvish::test::FakePeer;
using korvish::test::Make;
using Conn = korvish::test::Seat;

p::Raise Event(int n) {
    p::Raise raise;
    raise.code = 100;  // outside the match codes: relayed unchecked, in order
    raise.content = json::array({n});
    return raise;
}

p::Create MatchRoom() {
    p::Create c;
    c.name = "M";
    c.maxPlayers = 2;
    c.props = {{"map", "4"}};
    return c;
}

constexpr int64_t kGrace = 20000;

// Two players seated in room "M" whose match (number 7) the web API has started.
class Rejoin : public ::testing::Test {
protected:
    explicit Rejoin(r::RegistrySettings s = Settings()) : reg(s) {}
    static r::RegistrySettings Settings() {
        r::RegistrySettings s;
        s.rejoinGraceMs = kGrace;
        return s;
    }
    void SetUp() override {
        reg.Create(white.client, MatchRoom(), std::nullopt, 0);
        reg.Join(black.client, {"M"}, std::nullopt, 0);
        whiteToken = white.peer->Ops("joined").at(0).value("rejoinToken", "");
        blackToken = black.peer->Ops("joined").at(0).value("rejoinToken", "");
        ASSERT_TRUE(reg.BindMatch("M", 7, "4"));
    }
    // Black asks for its seat back on a new connection; the answer.
    json BlackRejoins(const std::string& token, int32_t user, int64_t nowMs, uint64_t conn = 30) {
        Conn again = Make(conn, user);
        reg.Rejoin(again.client, {"M", token}, 9, nowMs);
        auto rejoined = again.peer->Ops("rejoined");
        if (!rejoined.empty()) {
            back = again;
            return rejoined[0];
        }
        return json{{"failed", true}};
    }
    // The reason of a refused rejoin by `user` with `token`, or "" when it was accepted.
    std::string Refusal(const std::string& room, const std::string& token, int32_t user, int64_t nowMs) {
        Conn c = Make(40 + user, user);
        reg.Rejoin(c.client, {room, token}, 3, nowMs);
        auto failed = c.peer->Ops("rejoinFailed");
        if (failed.empty()) return "";
        EXPECT_EQ(failed[0]["id"], 3);
        return failed[0]["reason"];
    }

    r::Registry reg;
    Conn white = Make(1, 100), black = Make(2, 200), back;
    std::string whiteToken, blackToken;
};

TEST_F(Rejoin, TokensAreLongRandomAndOnlyForMatchRooms) {
    EXPECT_EQ(whiteToken.size(), 48u);  // 192 bits in hex
    EXPECT_EQ(blackToken.size(), 48u);
    EXPECT_NE(whiteToken, blackToken);
    Conn a = Make(5, 500);
    p::Create big = MatchRoom();
    big.name = "Big";
    big.maxPlayers = 3;
    reg.Create(a.client, big, std::nullopt, 0);
    EXPECT_FALSE(a.peer->Ops("joined").at(0).contains("rejoinToken"));
}

TEST_F(Rejoin, TheSeatIsHeldAndTakenBackWithTheMissedEventsInOrderOnce) {
    white.peer->Ops("any");
    reg.Drop(2, 1000);
    auto away = white.peer->Ops("playerAway");
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0], json({{"op", "playerAway"}, {"actor", 2}, {"graceMs", kGrace}}));
    EXPECT_EQ(reg.AwayCount(), 1u);
    for (int n = 0; n < 3; ++n) reg.Raise(white.client, Event(n), std::nullopt, 1500 + n);
    reg.Expire(1000 + kGrace - 1);  // a moment before the grace ends: still held
    EXPECT_TRUE(white.peer->Ops("playerLeft").empty());

    json rejoined = BlackRejoins(blackToken, 200, 1000 + kGrace - 1);
    ASSERT_FALSE(rejoined.contains("failed"));
    EXPECT_EQ(rejoined["actor"], 2);
    EXPECT_EQ(rejoined["id"], 9);
    EXPECT_EQ(rejoined["room"]["name"], "M");
    EXPECT_EQ(rejoined["room"]["players"].size(), 2u);
    ASSERT_EQ(rejoined["missed"].size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(rejoined["missed"][n], json({{"op", "event"}, {"code", 100}, {"content", {n}}, {"actor", 1}}));
    EXPECT_EQ(white.peer->Ops("playerBack"), std::vector<json>{json({{"op", "playerBack"}, {"actor", 2}})});
    EXPECT_EQ(reg.AwayCount(), 0u);

    // Live again: the next event arrives as an event, and a second rejoin hands nothing out twice.
    reg.Raise(white.client, Event(3), std::nullopt, 30000);
    auto live = back.peer->Ops("event");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]["content"], json::array({3}));
    json again = BlackRejoins(blackToken, 200, 30001, 31);
    ASSERT_FALSE(again.contains("failed"));
    EXPECT_TRUE(again["missed"].empty());
    reg.Expire(1000 + kGrace + 1);
    EXPECT_TRUE(white.peer->Ops("playerLeft").empty());  // the old deadline takes nothing
}

TEST_F(Rejoin, RefusalsSayWhy) {
    reg.Drop(2, 1000);
    struct Case {
        const char* what;
        std::string room, token;
        int32_t user;
        const char* reason;
    } cases[] = {
        {"a wrong token", "M", std::string(48, '0'), 200, "wrong token"},
        {"the other seat's token", "M", whiteToken, 200, "the seat is another user's"},
        {"another user with the right token", "M", blackToken, 300, "the seat is another user's"},
        {"no such room", "Nope", blackToken, 200, "no such room"},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.room, c.token, c.user, 2000), c.reason) << c.what;
    // None of them took the seat.
    EXPECT_EQ(reg.AwayCount(), 1u);
    EXPECT_TRUE(white.peer->Ops("playerBack").empty());

    reg.Expire(1000 + kGrace);
    EXPECT_EQ(white.peer->Ops("playerLeft").size(), 1u);
    EXPECT_EQ(Refusal("M", blackToken, 200, 1000 + kGrace), "the grace is over");
    EXPECT_EQ(reg.RecordOf(7)->outcome, r::MatchOutcome::PlayerLeft);
}

TEST_F(Rejoin, AnExplicitLeaveGivesTheSeatUpAtOnce) {
    reg.Leave(black.client, std::nullopt, 1000);
    EXPECT_TRUE(white.peer->Ops("playerAway").empty());
    EXPECT_EQ(reg.AwayCount(), 0u);
    EXPECT_EQ(Refusal("M", blackToken, 200, 1001), "the match is finished");
}

TEST_F(Rejoin, EventsBeyondWhatARoomKeepsMakeTheRejoinFail) {
    reg.Drop(2, 1000);
    for (size_t n = 0; n <= p::kMaxMissedEvents; ++n) reg.Raise(white.client, Event(int(n)), std::nullopt, 1001);
    EXPECT_EQ(Refusal("M", blackToken, 200, 1002), "too many events were raised while away");
}

p::Raise MatchEvent(int code, json content = json::array()) {
    p::Raise raise;
    raise.code = code;
    raise.content = std::move(content);
    raise.to = code == p::ChangeTurnEvent ? p::Receivers::All : p::Receivers::Others;
    return raise;
}

// What a rejoining device needs besides the missed events: how many of its own raises the server
// had (those after them died with the old connection) and how long the open turn has run.
TEST_F(Rejoin, TheRejoinTellsTheSeatsRaisesHeardAndHowLongTheTurnHasRun) {
    json early = BlackRejoins(blackToken, 200, 500, 30);
    EXPECT_EQ(early["raisesHeard"], 0);
    EXPECT_FALSE(early.contains("turnRunMs")) << "no turn runs before both screens are up";

    // Both match screens up at 1000: White's first turn starts. Black's two raises reach the
    // server; the third is lost with its connection (never handed to the registry).
    reg.Raise(white.client, MatchEvent(p::LoadedGameSceneEvent), std::nullopt, 1000);
    reg.Raise(back.client, MatchEvent(p::LoadedGameSceneEvent), std::nullopt, 1000);
    reg.Raise(back.client, Event(1), std::nullopt, 1100);
    reg.Drop(30, 1200);
    json rejoined = BlackRejoins(blackToken, 200, 5000, 31);
    EXPECT_EQ(rejoined["raisesHeard"], 2);
    EXPECT_EQ(rejoined["turnRunMs"], 4000);

    // White moves and passes at 6000: Black's turn runs from there.
    reg.Raise(white.client, MatchEvent(p::PlaceAndRotateEvent, {0, 0, "00", 90}), std::nullopt, 5500);
    reg.Raise(white.client, MatchEvent(p::ChangeTurnEvent), std::nullopt, 6000);
    ASSERT_TRUE(white.peer->Ops("refused").empty());
    json later = BlackRejoins(blackToken, 200, 6250, 32);
    EXPECT_EQ(later["raisesHeard"], 2);  // a rejoin on its own is no raise
    EXPECT_EQ(later["turnRunMs"], 250);
}

// A device that kept nothing of the match (the game was killed and started again) rebuilds it from
// the rejoin alone: the match number and city, both players as they showed themselves, every move
// in order, and who must act now, also in the moment between a placement and its ChangeTurn.
TEST_F(Rejoin, TheRejoinCarriesTheMatchSoFarForADeviceThatKeptNothing) {
    reg.Raise(white.client, MatchEvent(p::SetEnemyAvatarEvent, {12, "Dara", 100}), std::nullopt, 100);
    reg.Raise(black.client, MatchEvent(p::SetEnemyAvatarEvent, {30, "Nima", 200}), std::nullopt, 100);
    reg.Raise(white.client, MatchEvent(p::LoadedGameSceneEvent), std::nullopt, 1000);
    reg.Raise(black.client, MatchEvent(p::LoadedGameSceneEvent), std::nullopt, 1000);
    json start = BlackRejoins(blackToken, 200, 1100, 30);
    ASSERT_TRUE(start.contains("match")) << start.dump();
    EXPECT_EQ(start["match"], json::parse(R"({"matchId":7,"city":"4","white":1,"turn":1,"mustPass":false,
        "timerSent":false,"moves":[],"players":[{"actor":1,"userId":100,"alias":"Dara","avatarId":12},
        {"actor":2,"userId":200,"alias":"Nima","avatarId":30}]})"));

    reg.Raise(white.client, MatchEvent(p::StartEnemyTimerEvent), std::nullopt, 1200);
    reg.Raise(white.client, MatchEvent(p::PlaceAndRotateEvent, {0, 0, "00", 90}), std::nullopt, 1500);
    reg.Raise(white.client, MatchEvent(p::ChangeTurnEvent), std::nullopt, 1600);
    reg.Raise(back.client, MatchEvent(p::StartEnemyTimerEvent), std::nullopt, 1700);
    json timing = BlackRejoins(blackToken, 200, 1800, 31);
    EXPECT_EQ(timing["match"]["turn"], 2);
    EXPECT_EQ(timing["match"]["timerSent"], true);
    reg.Raise(back.client, MatchEvent(p::PlaceAndRotateEvent, {5, 4, "11", -90}), std::nullopt, 2000);
    ASSERT_TRUE(white.peer->Ops("refused").empty());
    ASSERT_TRUE(back.peer->Ops("refused").empty());

    // Killed between its placement and the ChangeTurn: Black still owes the pass.
    reg.Drop(31, 2100);
    json placed = BlackRejoins(blackToken, 200, 3000, 32);
    ASSERT_TRUE(placed.contains("match"));
    const json& m = placed["match"];
    EXPECT_EQ(m["moves"], json::parse(R"([[0,0,"00",90],[5,4,"11",-90]])"));
    EXPECT_EQ(m["turn"], 2);
    EXPECT_EQ(m["mustPass"], true);
    // The record's moves and what the device is handed are the same.
    ASSERT_EQ(reg.RecordOf(7)->moves.size(), m["moves"].size());

    reg.Raise(back.client, MatchEvent(p::ChangeTurnEvent), std::nullopt, 3100);
    json passed = BlackRejoins(blackToken, 200, 3200, 33);
    EXPECT_EQ(passed["match"]["turn"], 1);
    EXPECT_EQ(passed["match"]["mustPass"], false);
    EXPECT_EQ(passed["match"]["timerSent"], false);
    // The parsed frame gives the same to a game.
    auto parsed = p::ParseServerMessage(passed.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& so = std::get<p::Rejoined>(parsed->op).match;
    ASSERT_TRUE(so.has_value());
    EXPECT_EQ(so->players.at(1).alias, "Nima");
    EXPECT_EQ(so->moves.at(1).quadrant, "11");
}

// Before the web API has started the match there is no match to hand back.
TEST(RejoinUnbound, NoMatchIsHandedBackBeforeItStarts) {
    r::RegistrySettings s;
    s.rejoinGraceMs = kGrace;
    r::Registry reg(s);
    Conn white = Make(1, 100), black = Make(2, 200);
    reg.Create(white.client, MatchRoom(), std::nullopt, 0);
    reg.Join(black.client, {"M"}, std::nullopt, 0);
    std::string token = black.peer->Ops("joined").at(0).value("rejoinToken", "");
    Conn again = Make(3, 200);
    reg.Rejoin(again.client, {"M", token}, std::nullopt, 10);  // takes the seat over
    auto answer = again.peer->Ops("rejoined");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_FALSE(answer[0].contains("match"));
}

// A connection that went silent is sent events before the server sees it drop; the new
// connection says how many it had and gets the rest again, then those raised while it was away,
// in order and once. More than the seat keeps of them cannot be made whole.
TEST_F(Rejoin, EventsSentToAConnectionThatWentSilentAreHandedBackFromTheClientsCount) {
    for (int n = 0; n < 3; ++n) reg.Raise(white.client, Event(n), std::nullopt, 1000);
    auto contents = [](const json& rejoined) {
        std::vector<int> out;
        for (const json& e : rejoined["missed"]) out.push_back(e["content"][0]);
        return out;
    };
    // Black had only the first; its old connection is still seated (not yet seen to drop).
    json rejoined = BlackRejoins(blackToken, 200, 2000, 30);
    EXPECT_TRUE(rejoined["missed"].empty()) << "without a count nothing is resent";
    reg.Raise(white.client, Event(3), std::nullopt, 2100);
    reg.Raise(white.client, Event(4), std::nullopt, 2100);
    p::Rejoin again{"M", blackToken, 4};  // had 0-2 on the first connection, 3 on this one
    Conn c = Make(31, 200);
    reg.Rejoin(c.client, again, std::nullopt, 2200);
    auto answer = c.peer->Ops("rejoined");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(contents(answer[0]), std::vector<int>{4});

    // Lost again after one more event it never had, then one raised while it is away.
    reg.Raise(white.client, Event(5), std::nullopt, 2300);
    reg.Drop(31, 2400);
    reg.Raise(white.client, Event(6), std::nullopt, 2500);
    Conn d = Make(32, 200);
    reg.Rejoin(d.client, {"M", blackToken, 5}, std::nullopt, 2600);
    answer = d.peer->Ops("rejoined");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(contents(answer[0]), (std::vector<int>{5, 6}));

    // Twenty events into a silent connection: the seat keeps the last sixteen only.
    for (int n = 7; n < 27; ++n) reg.Raise(white.client, Event(n), std::nullopt, 3000);
    Conn e = Make(33, 200);
    reg.Rejoin(e.client, {"M", blackToken, 7}, std::nullopt, 3200);
    auto failed = e.peer->Ops("rejoinFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["reason"], "too many events were raised while away");
}

// A match in play asks the transport to ping its connections more often (a silent one is found
// and its seat held within seconds), a seat taken back too; a player who leaves goes back to the
// common period.
TEST_F(Rejoin, AMatchInPlayIsPingedMoreOftenUntilItsPlayerLeaves) {
    const int period = r::RegistrySettings{}.matchPingSeconds;
    ASSERT_GT(period, 0);
    EXPECT_EQ(white.peer->pingSeconds, period);
    EXPECT_EQ(black.peer->pingSeconds, period);
    reg.Drop(2, 1000);
    json rejoined = BlackRejoins(blackToken, 200, 2000);
    ASSERT_FALSE(rejoined.contains("failed"));
    EXPECT_EQ(back.peer->pingSeconds, period);
    reg.Leave(white.client, std::nullopt, 3000);
    EXPECT_EQ(white.peer->pingSeconds, 0);
}

// A turn that runs out while its player is away is a time-out as ever; the match is then over.
class RejoinShortTurns : public Rejoin {
protected:
    RejoinShortTurns() : Rejoin(Short()) {}
    static r::RegistrySettings Short() {
        r::RegistrySettings s = Settings();
        s.referee.turnMs = 1000;
        s.referee.graceMs = 0;
        s.referee.loadingMs = 1000;
        return s;
    }
};

TEST_F(RejoinShortTurns, ATimeOutDuringTheAbsenceEndsTheMatch) {
    reg.Drop(1, 500);  // White, whose first turn it is
    reg.Expire(1999);
    EXPECT_FALSE(reg.RecordOf(7)->decided());
    reg.Expire(2000);
    ASSERT_TRUE(reg.RecordOf(7)->decided());
    EXPECT_EQ(reg.RecordOf(7)->outcome, r::MatchOutcome::TimeOut);
    EXPECT_EQ(reg.RecordOf(7)->winner, 200);
    Conn c = Make(50, 100);
    reg.Rejoin(c.client, {"M", whiteToken}, std::nullopt, 2500);
    auto failed = c.peer->Ops("rejoinFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["reason"], "the match is finished");
}

// Before the web API starts the match, a lost connection keeps its place only as any room's.
TEST(RejoinUnbound, AnUnstartedMatchRoomKeepsNoSeat) {
    r::RegistrySettings s;
    s.rejoinGraceMs = kGrace;
    r::Registry reg(s);
    Conn a = Make(1, 100), b = Make(2, 200);
    reg.Create(a.client, MatchRoom(), std::nullopt, 0);
    reg.Join(b.client, {"M"}, std::nullopt, 0);
    EXPECT_EQ(a.peer->pingSeconds, -1);  // pinged as any connection
    // Nothing is kept of what the seats were sent, so a count taken over with tells nothing and
    // refuses nothing.
    reg.Raise(a.client, Event(1), std::nullopt, 5);
    std::string token = b.peer->Ops("joined").at(0).value("rejoinToken", "");
    Conn again = Make(3, 200);
    reg.Rejoin(again.client, {"M", token, 0}, std::nullopt, 6);
    auto rejoined = again.peer->Ops("rejoined");
    ASSERT_EQ(rejoined.size(), 1u);
    EXPECT_TRUE(rejoined[0]["missed"].empty());
    reg.Drop(3, 10);
    EXPECT_TRUE(a.peer->Ops("playerAway").empty());
    EXPECT_EQ(reg.AwayCount(), 0u);
}

}  // namespace
