// Black-box: a result against the house player is settled only when its moves show it, the match
// lasted as long as they take, and the house played as the house plays; and only so many an hour.
#include <gtest/gtest.h>

#include "tests/support/ServerProcess.h"

using namespace korvish::test;

namespace {

// One freshly registered player and the requests a house match takes: Start gives the match id,
// Finish reports on it, and Coins shows what was settled. The server is held by reference and must
// outlive the object. Two objects on one server are two players, each with its own device.
struct HouseMatches {
    ServerProcess& server;
    std::string device;
    int id = 0;

    HouseMatches(ServerProcess& s) : server(s), device(NewDevice()) {
        auto r = server.Api("init?UDID=" + device, device);
        EXPECT_EQ(r.code(), 200) << r.body;
        id = r.data()["UserInfo"]["UserId"].get<int>();
    }
    int Start() {
        auto r = server.Api("startmatch?UserId1=" + std::to_string(id) + "&UserId2=65&CityId=4", device);
        EXPECT_EQ(r.code(), 200) << r.body;
        return r.data()["MatchId"].get<int>();
    }
    // With empty `moves` the parameter is left out of the query altogether. The reply goes back
    // unchecked because many callers expect a refusal.
    HttpReply Finish(int match, int winner, const std::string& moves = "") {
        std::string q = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(winner);
        if (!moves.empty()) q += "&Moves=" + moves;
        return server.Api(q, device);
    }
    int Coins() {
        return server.Api("profile?UserId=" + std::to_string(id), device).data()["UserInfo"]["Coins"].get<int>();
    }
};

}  // namespace

TEST(HouseMatch, OnlyAResultItsMovesShowIsSettled) {
    ServerProcess server({"--rate-limit", "0", "--house-move-seconds", "0", "--player-move-seconds", "0",
                          "--house-matches-per-hour", "1000"});
    // With no fee, starting a match leaves the balance alone, so a change in Coins can only come
    // from a settlement.
    ASSERT_EQ(server.Admin({"city", "set", "4", "--fee", "0", "--prize", "10"}), 0);
    HouseMatches p(server);
    std::string fair = kHouseLosesFairly;
    // Missing moves are answered with 400, moves that fail the check with 409. A move is five
    // characters, as in 0010a, with a dash between two, so cutting six characters off `fair` drops
    // its last move and the dash before it.
    struct Case {
        const char* what;
        int winner;  // 0: the player
        std::string moves;
        int code;
    } refused[] = {
        {"a win without moves", 0, "", 400},
        {"a draw without moves", -1, "", 400},
        {"a move the house does not play", 0, kHouseBlunders, 409},
        {"moves that end in a win, reported as a draw", -1, fair, 409},
        {"moves that end in no result", 0, fair.substr(0, fair.size() - 6), 409},
        {"a move into a taken hole", 0, "0010a-0010a", 409},
        {"moves past the end of the match", 0, fair + "-5500a", 409},
        {"not the move-list text", 0, "0010x", 409},
    };
    for (const auto& c : refused) {
        int match = p.Start(), before = p.Coins();
        auto r = p.Finish(match, c.winner == 0 ? p.id : c.winner, c.moves);
        EXPECT_EQ(r.code(), c.code) << c.what << ": " << r.body;
        EXPECT_EQ(p.Coins(), before) << c.what;
        // Still open: the honest report settles it.
        if (&c == &refused[0]) {
            EXPECT_EQ(p.Finish(match, p.id, fair).code(), 200);
        }
    }
    // The eight refused reports paid nothing; the one honest report after the first row paid the
    // prize: 200 + 10.
    EXPECT_EQ(p.Coins(), 210);
    int match = p.Start();
    ASSERT_EQ(p.Finish(match, p.id, fair).code(), 200);
    // The same report without moves would get 400 on an open match; here the match is already
    // settled.
    EXPECT_EQ(p.Finish(match, p.id).code(), 200) << "a repeat of a settled report changes nothing";
    EXPECT_EQ(p.Finish(p.Start(), 65).code(), 200) << "a loss needs no moves";
    // 210 plus 10 for the one new win; the repeat and the loss add nothing.
    EXPECT_EQ(p.Coins(), 220);
}

TEST(HouseMatch, AMatchShorterThanItsMovesTakeIsNotSettled) {
    ServerProcess server({"--rate-limit", "0", "--house-move-seconds", "600"});
    ASSERT_EQ(server.Admin({"city", "set", "4", "--fee", "0", "--prize", "10"}), 0);
    HouseMatches p(server);
    // These moves are settled in the test above, where a move needs 0 seconds. Here the report
    // follows the start at once, far short of 600 seconds for a house move.
    auto r = p.Finish(p.Start(), p.id, kHouseLosesFairly);
    EXPECT_EQ(r.code(), 409) << r.body;
    EXPECT_EQ(p.Coins(), 200);
}

TEST(HouseMatch, SettlementsPerPlayerAndHourAreCapped) {
    ServerProcess server({"--rate-limit", "0", "--house-move-seconds", "0", "--player-move-seconds", "0",
                          "--house-matches-per-hour", "2"});
    ASSERT_EQ(server.Admin({"city", "set", "4", "--fee", "0", "--prize", "10"}), 0);
    HouseMatches p(server), other(server);
    EXPECT_EQ(p.Finish(p.Start(), p.id, kHouseLosesFairly).code(), 200);
    // A loss pays nothing but still uses up one of the two settlements.
    EXPECT_EQ(p.Finish(p.Start(), 65).code(), 200);
    // The cap acts on the report, not on the start: Start still expects 200 here.
    int third = p.Start();
    EXPECT_EQ(p.Finish(third, p.id, kHouseLosesFairly).code(), 429);
    EXPECT_EQ(p.Coins(), 210);
    EXPECT_EQ(other.Finish(other.Start(), other.id, kHouseLosesFairly).code(), 200) << "another player has their own";
}
