// Black-box tests: the real korvish-server on loopback with its own temporary database.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;

namespace {

// The device string is the credential sent with a request, and `id` is the number the server gave
// that device at registration. A query names the id, and the server compares it with the device
// that sent it.
struct Player {
    std::string device;
    int id = 0;
};

// One server process and one database serve the tests of this suite, so players, city prices and
// configuration left by one test are still there for the next. A test therefore makes new players,
// sets the fee and prize it calculates with, and measures balances against the 200 coins a new
// guest starts with. Tests that need other server options start a server of their own.
class Api : public ::testing::Test {
protected:
    // The house plays without its waits, so a match against it moves on as fast as the test does.
    static void SetUpTestSuite() { server = new ServerProcess({"--rate-limit", "0", "--house-pace-percent", "0"}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Registers a new device through `init` and reads the id from the answer. The device is also
    // filed under that id, because StartMatch gets the opponent as a bare number and has to open
    // that player's room connection; for a human opponent missing from the map, `devices.at` would
    // throw.
    static Player NewPlayer() {
        Player p{NewDevice(), 0};
        auto r = server->Api("init?UDID=" + p.device, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        devices[p.id] = p.device;
        return p;
    }
    // Sends the query with the device of `p`, whoever the query names. Tests of refusals use this
    // by passing one player here and another one's id in the query.
    static HttpReply Call(const Player& p, const std::string& q, const std::string& key = "") {
        return server->Api(q, p.device, key);
    }
    static json Profile(const Player& p) { return Call(p, "profile?UserId=" + std::to_string(p.id)).data(); }
    // Asks the server afresh on each call, so a check after a request sees the stored balance and
    // not what the answer to that request said.
    static int64_t Coins(const Player& p) { return Profile(p)["UserInfo"]["Coins"].get<int64_t>(); }
    // Two humans play in a room of the room service: `a` creates it for `city`, the opponent joins;
    // against the house (65) `a` waits alone in a closed room, and the house sits down in it.
    struct RoomMatch {
        // Both connections are kept with the match, since Decide moves and leaves on them after
        // StartMatch has returned. Against the house `joiner` is not opened and `joinerId` is 65,
        // which is how Decide tells the two kinds of match apart.
        RoomClient creator, joiner;
        int creatorId = 0, joinerId = 0;
    };
    // Keyed by match number. It is static because GoogleTest builds a new fixture object for each
    // test and the static helpers have no object to keep state in.
    static std::map<int, std::unique_ptr<RoomMatch>> rooms;
    static std::map<int, std::string> devices;
    // 101 is the HTTP status for switching protocols. The room service's own "connected" message
    // is awaited as well, so a caller can send its first operation at once.
    static RoomClient Connected(const std::string& device) {
        RoomClient c;
        EXPECT_EQ(c.Open(server->port, device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    }
    static std::string NewRoomName() {
        // The process id keeps names apart between test processes that run at the same time, the
        // counter within one process.
        static int n = 0;
        return "ApiRoom" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    // `a`'s connection waiting alone in a closed two-player room of `city`, as the game makes one
    // for the house.
    static RoomClient WaitingForTheHouse(const Player& a, const std::string& city) {
        RoomClient c = Connected(a.device);
        // The `map` property holds the city id, and a start for another city does not accept the
        // room. The caller has to keep the returned client, since what the house does in the room
        // is read from it.
        c.Send({{"op", "create"}, {"name", NewRoomName()}, {"maxPlayers", 2}, {"open", false}, {"visible", false},
                {"props", {{"map", city}}}});
        EXPECT_TRUE(c.Until("joined"));
        return c;
    }
    // Puts the players in their room first and asks for the match second. Failures are reported
    // with EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value.
    static int StartMatch(const Player& a, int opponent, const std::string& city) {
        std::unique_ptr<RoomMatch> room = std::make_unique<RoomMatch>();
        room->creatorId = a.id;
        room->joinerId = opponent;
        if (opponent == 65) {
            room->creator = WaitingForTheHouse(a, city);
        } else {
            std::string name = NewRoomName();
            room->creator = Connected(a.device);
            room->joiner = Connected(devices.at(opponent));
            room->creator.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", city}}},
                                {"lobbyProps", {"map"}}});
            // The creator's "joined" has to arrive before the other player sends its join. Nothing
            // orders messages on two separate connections, so the join could otherwise reach the
            // server before the room exists.
            EXPECT_TRUE(room->creator.Until("joined"));
            room->joiner.Send({{"op", "join"}, {"name", name}});
            EXPECT_TRUE(room->joiner.Until("joined"));
        }
        // The %20 is an encoded space in front of the first number. Since the start is expected to
        // succeed, each match made here also checks that the server accepts a number written that
        // way.
        auto r = Call(a, "startmatch?UserId1=%20" + std::to_string(a.id) + "&UserId2=" + std::to_string(opponent) +
                             "&CityId=" + city);
        EXPECT_EQ(r.code(), 200) << r.body;
        int match = r.code() == 200 ? r.data()["MatchId"].get<int>() : -1;
        // Filed even when the start was refused, under -1, so the caller gets a match number that
        // is plainly no match and the failure shows up at the EXPECT above.
        rooms[match] = std::move(room);
        return match;
    }
    // Plays match `match` to a result: `winner` wins because the other leaves (against the house:
    // the house wins when its player leaves after its first turn), or, with -1, a drawn game of
    // two humans is played move by move (White, the creator, first).
    static void Decide(int match, int winner) {
        auto& room = *rooms.at(match);
        if (room.joinerId == 65) {
            // A failed ASSERT returns from Decide only, not from the test that called it; the test
            // goes on and fails again at its next check.
            ASSERT_EQ(winner, 65) << "a test beats the house in a real game, not here";
            // Event 5 is the move, as cell, quadrant and angle, and event 6 passes the turn. Event
            // 6 goes to "all", so the sender gets a copy back, and the loop below takes that copy
            // as proof that the server accepted the turn before the player leaves.
            room.creator.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {0, 0, "00", -90}}});
            room.creator.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
            std::optional<json> echo;
            // The actor has to be 1, the creator, because the house sits in the same room and
            // passes its own turns with the same code. The loop also ends when no message comes,
            // which leaves `echo` empty for the ASSERT after it.
            while ((echo = room.creator.Next()) && !((*echo)["op"] == "event" && (*echo)["code"] == 6 && (*echo)["actor"] == 1))
                ASSERT_NE((*echo)["op"], "refused") << echo->dump();
            ASSERT_TRUE(echo) << "the first turn was not relayed";
            room.creator.Send({{"op", "leave"}});
            // The answer to the leave is awaited so that a report sent after Decide cannot
            // overtake the departure.
            ASSERT_TRUE(room.creator.Until("left"));
            return;
        }
        if (winner == room.creatorId || winner == room.joinerId) {
            // The loser leaves and the other connection is the one to watch. With `winner` equal
            // to the creator's id, the joiner leaves and the creator waits for the news.
            RoomClient& loser = winner == room.creatorId ? room.joiner : room.creator;
            RoomClient& stays = winner == room.creatorId ? room.creator : room.joiner;
            // White's first turn first: a departure before any move leaves no winner.
            room.creator.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {0, 0, "00", -90}}});
            room.creator.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
            std::optional<json> echo;
            // No actor is compared here, unlike in the match against the house: the creator is the
            // only one who has passed a turn so far.
            while ((echo = room.creator.Next()) && !((*echo)["op"] == "event" && (*echo)["code"] == 6))
                ASSERT_NE((*echo)["op"], "refused") << echo->dump();
            ASSERT_TRUE(echo);
            loser.Send({{"op", "leave"}});
            // Read on the connection that stays, so the server has dealt with the departure before
            // the result is reported.
            ASSERT_TRUE(stays.Until("playerLeft"));
            return;
        }
        // Found by random play: both colours complete five on the last turn.
        const char* draw =
            "2111a-0000a-3411c-4010c-2300a-4100c-2410c-5111c-3311a-0010a-3300a-5511a-1510a-1410c-5101a-1110c-"
            "0200a-2301a-2011c-0300c-4400a-3510a-3410a-2311c-1201a-0110c-3400c-0401a-5011a-3011a-1000a-0410c";
        std::string moves = draw;
        // A turn takes six characters with its dash, hence the step of 6. "3411c" is cell (3, 4),
        // quadrant "11" and a clockwise turn, angle -90; "a" stands for 90. The last turn has no
        // dash, which does no harm because the loop reads five characters at most from each start.
        // Even turns belong to the creator, odd ones to the joiner.
        for (size_t i = 0, turn = 0; i < moves.size(); i += 6, ++turn) {
            RoomClient& mover = turn % 2 == 0 ? room.creator : room.joiner;
            int angle = moves[i + 4] == 'c' ? -90 : 90;
            mover.Send({{"op", "raise"}, {"code", 5}, {"to", "others"},
                        {"content", {moves[i] - '0', moves[i + 1] - '0', moves.substr(i + 2, 2), angle}}});
            mover.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
            // The mover hears its own ChangeTurn; a refusal would come first.
            std::optional<json> echo;
            // The wait also sets the pace: the next turn goes out on the other connection and
            // could reach the server first if this one had not been confirmed. The actor is
            // compared because the queue of the mover still holds the opponent's previous turn,
            // with the same code 6, which has to be read past.
            while ((echo = mover.Next()) && !((*echo)["op"] == "event" && (*echo)["code"] == 6 &&
                                              (*echo)["actor"] == (turn % 2 == 0 ? 1 : 2)))
                ASSERT_NE((*echo)["op"], "refused") << echo->dump() << " turn " << turn;
            ASSERT_TRUE(echo) << "turn " << turn;
        }
    }
    // `winner` is a player id, 65 for the house, or -1 for a draw. The reporter `p` need not be
    // the winner.
    static HttpReply Finish(const Player& p, int match, int winner) {
        return Call(p, "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(winner));
    }
    // The audit covers the whole shared database, so an imbalance left by an earlier test of the
    // suite shows up here too.
    static void ExpectLedgerBalanced() {
        std::string out;
        EXPECT_EQ(server->Admin({"audit"}, &out), 0) << out;
        EXPECT_NE(out.find("balanced"), std::string::npos) << out;
    }
    // The new prices stay in force after the test. A test that depends on a city's fee or prize
    // sets it before it starts a match there.
    static void SetCity(const std::string& id, int fee, int prize) {
        ASSERT_EQ(server->Admin({"city", "set", id, "--fee", std::to_string(fee), "--prize", std::to_string(prize)}), 0);
    }

    static ServerProcess* server;
};

ServerProcess* Api::server = nullptr;
std::map<int, std::unique_ptr<Api::RoomMatch>> Api::rooms;
std::map<int, std::string> Api::devices;

}  // namespace

TEST_F(Api, InitMakesAGuestOnceAndOnlyForItsOwnDevice) {
    std::string device = NewDevice();
    auto first = server->Api("init?UDID=" + device, device);
    ASSERT_EQ(first.code(), 200) << first.body;
    const json& info = first.data()["UserInfo"];
    EXPECT_EQ(info["Alias"], "مهمان");
    EXPECT_EQ(info["Coins"], 200);
    EXPECT_EQ(info["AvatarId"], 0);
    EXPECT_EQ(info["UDID"], device);
    // 65 is the house player's own number, so guests are numbered above it.
    EXPECT_GT(info["UserId"].get<int>(), 65);
    // The device is already known, so `init` works as a login here and gives the same player back
    // instead of making a second one.
    auto again = server->Api("init?UDID=" + device, device);
    EXPECT_EQ(again.data()["UserInfo"]["UserId"], info["UserId"]);

    Player p{device, info["UserId"].get<int>()};
    json profile = Profile(p);
    EXPECT_EQ(profile["MatchCount"], 0);
    EXPECT_EQ(profile["intorducedBy"], false);
    std::vector<int> owned;
    for (const auto& d : profile["UnlockedAvatars"]) owned.push_back(d["AvatarId"].get<int>());
    // The avatar a guest wears, 0, is not among the designs it owns; those are 1, 2 and 3.
    EXPECT_EQ(owned, (std::vector<int>{1, 2, 3}));
    // Wins are sent as strings and not as numbers, so the comparison is with "0".
    for (const auto& w : profile["MatchData"]) EXPECT_EQ(w["Wins"], "0");

    // The UDID must be the credential the device presents.
    EXPECT_EQ(server->Api("init?UDID=" + NewDevice(), device).code(), 403);
    // The refusals differ by cause: 401 for a device credential that cannot be used, 403 above for
    // a usable one that is not the UDID asked for, and 400 when the query has no UDID at all.
    EXPECT_EQ(server->Api("init?UDID=" + device, "").code(), 401);
    EXPECT_EQ(server->Api("init?UDID=" + device, "not-hex").code(), 401);
    EXPECT_EQ(server->Api("init", device).code(), 400);
}

TEST_F(Api, ProfileOfAnotherPlayerHidesDeviceAndEmail) {
    Player a = NewPlayer(), b = NewPlayer();
    json own = Profile(a)["UserInfo"];
    EXPECT_TRUE(own.contains("UDID"));
    EXPECT_TRUE(own.contains("Email"));
    // The same path and the same reader as above; only the id in the query differs, and that
    // decides which fields are sent.
    json other = Call(a, "profile?UserId=" + std::to_string(b.id)).data()["UserInfo"];
    EXPECT_FALSE(other.contains("UDID"));
    EXPECT_FALSE(other.contains("Email"));
    EXPECT_EQ(other["UserId"], b.id);
    // A registered device asking for an unknown player gets 404, while an unregistered one is
    // stopped with 401 even though the player exists.
    EXPECT_EQ(Call(a, "profile?UserId=999999").code(), 404);
    // An unregistered device reads nothing.
    EXPECT_EQ(server->Api("profile?UserId=" + std::to_string(a.id), NewDevice()).code(), 401);
}

TEST_F(Api, CitiesComeFromTheDatabaseAndRashtSuitsANewPlayer) {
    Player a = NewPlayer();
    auto r = Call(a, "cities");
    ASSERT_EQ(r.code(), 200);
    ASSERT_EQ(r.data().size(), 4u);
    std::map<std::string, json> byId;
    // City ids are strings in the answer. Filing the cities by id makes the checks below
    // independent of the order in which they are listed.
    for (const auto& c : r.data()) byId[c["CityId"]] = c;
    for (const char* id : {"1", "2", "3", "4"}) ASSERT_TRUE(byId.count(id)) << id;
    // A new player has 200 coins, so this asks that it can pay the fee of city 4 five times: 40 at
    // most. The other tests that set this city on the shared server use a fee of 0 or 20, which
    // keeps the check true in whatever order they run.
    EXPECT_LE(byId["4"]["EntryFee"].get<int>() * 5, 200);
    EXPECT_FALSE(byId["4"]["Name"].get<std::string>().empty());
}

TEST_F(Api, ConfigsAndCampaignsListWhatTheAdminSet) {
    Player a = NewPlayer();
    ASSERT_EQ(server->Admin({"config", "set", "AppVersion", "1.7"}), 0);
    ASSERT_EQ(server->Admin({"campaign", "add", "--title", "جام", "--description", "d", "--url",
                             "http://127.0.0.1/korvish/pictures/c.png"}),
              0);
    auto configs = Call(a, "configs");
    ASSERT_EQ(configs.code(), 200);
    std::map<std::string, std::string> values;
    for (const auto& e : configs.data()) values[e["ConfigKey"]] = e["ConfigVal"];
    EXPECT_EQ(values["AppVersion"], "1.7");
    // These keys are not set by this test, so only their presence is checked; another test gives
    // IntroducedBy a value of its own.
    for (const char* k : {"ServerIP", "IntroducedBy", "RewardsHours"}) EXPECT_TRUE(values.count(k)) << k;
    auto campaigns = Call(a, "campains");
    ASSERT_EQ(campaigns.code(), 200);
    ASSERT_GE(campaigns.data().size(), 1u);
    // A campaign just added is the last in the list, and its id is taken from there for the
    // removal.
    EXPECT_EQ(campaigns.data().back()["Title"], "جام");
    ASSERT_TRUE(campaigns.data().back().contains("CampainId"));
    std::string id = std::to_string(campaigns.data().back()["CampainId"].get<int>());
    ASSERT_EQ(server->Admin({"campaign", "remove", id}), 0);
    EXPECT_NE(server->Admin({"campaign", "remove", id}), 0);
    // The database is shared, so this holds because no other test of the suite leaves a campaign
    // behind.
    EXPECT_TRUE(Call(a, "campains").data().empty());
}

TEST_F(Api, AMatchTakesFeesPaysTheWinnerOnceAndCountsTheWin) {
    SetCity("2", 50, 90);
    Player a = NewPlayer(), b = NewPlayer();
    int match = StartMatch(a, b.id, "2");
    // The fee is taken from both players when the match starts, not when it is settled: 200 - 50 =
    // 150.
    EXPECT_EQ(Coins(a), 150);
    EXPECT_EQ(Coins(b), 150);
    EXPECT_EQ(Profile(a)["UserInfo"].value("Coins", 0), 150);

    Player stranger = NewPlayer();
    // Three ways to get a report wrong, each with its own code: a reporter who is not in the match
    // is refused with 403, a winner who did not play in it with 400, and a match that does not
    // exist with 404.
    EXPECT_EQ(Finish(stranger, match, a.id).code(), 403);
    EXPECT_EQ(Finish(a, match, stranger.id).code(), 400);
    EXPECT_EQ(Finish(a, 999999, a.id).code(), 404);

    // Before the room's record holds a result, and against it, a report is refused.
    EXPECT_EQ(Finish(b, match, a.id).code(), 409);
    Decide(match, a.id);
    // The room's record says that A won, so B's claim for itself is a conflict, and the balance
    // checked next shows that it paid nothing.
    EXPECT_EQ(Finish(b, match, b.id).code(), 409);
    EXPECT_EQ(Coins(a), 150);
    auto first = Finish(b, match, a.id);
    // The loser may report as well as the winner; the prize goes to the player the record names,
    // not to the one who reports.
    ASSERT_EQ(first.code(), 200) << first.body;
    EXPECT_EQ(first.data()["Winner"], a.id);
    // A later report changes nothing: the same result gives the settled match back, another is refused.
    EXPECT_EQ(Finish(a, match, a.id).code(), 200);
    EXPECT_EQ(Finish(a, match, -1).code(), 409);
    // 150 left after the fee plus the prize of 90. Two reports of the win were accepted, so a
    // second payment would show as 330.
    EXPECT_EQ(Coins(a), 240);
    EXPECT_EQ(Coins(b), 150);
    json pa = Profile(a);
    EXPECT_EQ(pa["MatchCount"], 1);
    EXPECT_EQ(Profile(b)["MatchCount"], 1);
    for (const auto& w : pa["MatchData"])
        EXPECT_EQ(w["Wins"], w["CityId"] == "2" ? "1" : "0");
    ExpectLedgerBalanced();
}

TEST_F(Api, ADrawPaysSevenTenthsOfThePrizeRoundedHalfToEven) {
    // The prize is odd on purpose: seven tenths of it end in exactly one half, the case where
    // rounding to even gives 10 and rounding up would give 11.
    SetCity("1", 10, 15);  // 0.7 × 15 = 10.5 -> 10
    Player a = NewPlayer(), b = NewPlayer();
    int match = StartMatch(a, b.id, "1");
    Decide(match, -1);
    ASSERT_EQ(Finish(a, match, -1).code(), 200);
    // Written out as start, fee and reward. The reward happens to equal the fee, so the balance
    // alone would look the same for a returned fee; the ledger line checked below tells the two
    // apart.
    EXPECT_EQ(Coins(a), 200 - 10 + 10);
    EXPECT_EQ(Coins(b), 200 - 10 + 10);
    json ledger = json::array();
    std::string out;
    server->Admin({"ledger", std::to_string(a.id)}, &out);
    EXPECT_NE(out.find("draw\t10"), std::string::npos) << out;
}

// Two accounts of one person drawing over and over: a pair's first draw of the day pays the draw
// reward, every later one only gives each its fee back and scores nothing; and a player's draws pay
// the reward three times a day at most, whoever the opponent.
TEST_F(Api, DrawsPastTheDailyAllowanceGiveOnlyTheFeeBack) {
    // 0.7 × 180 = 126, so a paid draw moves a balance from 200 to 100 at the start and to 226 at
    // the end, and a draw past the allowance moves it from 226 to 126 and back.
    SetCity("1", 100, 180);  // a draw pays 126: 26 more than the fee
    Player a = NewPlayer(), b = NewPlayer();
    for (int i = 0; i < 5; ++i) {
        int match = StartMatch(a, b.id, "1");
        Decide(match, -1);
        auto settled = Finish(b, match, -1);
        ASSERT_EQ(settled.code(), 200);
        // The answer says what the match paid the reporter, and a later report of the other player
        // what it paid that one.
        EXPECT_EQ(settled.data()["Reward"], i == 0 ? 126 : 100) << i;
        // The match is already settled by B's report. A sends the same result, so it gets an
        // answer instead of a refusal, with the amount the match paid to A.
        EXPECT_EQ(Finish(a, match, -1).data()["Reward"], i == 0 ? 126 : 100) << i;
    }
    // Five draws with one opponent leave just the 26 coins of the first one.
    EXPECT_EQ(Coins(a), 200 + 26);
    EXPECT_EQ(Coins(b), 200 + 26);
    auto board = Call(a, "leaderboard?t=total&UserId=" + std::to_string(a.id)).data()["User"];
    // A draw is worth one point, and four of the five draws scored nothing.
    EXPECT_EQ(board["TotalScore"], 1);
    std::string ledger;
    server->Admin({"ledger", std::to_string(b.id)}, &ledger);
    EXPECT_NE(ledger.find("draw_fee_back\t100"), std::string::npos) << ledger;

    // A's second and third paid draws come from other opponents; its fourth gives only its fee back,
    // while its opponent, on its first draw of the day, is paid in full.
    Player c = NewPlayer(), d = NewPlayer(), e = NewPlayer();
    // With the draw against B, A has one paid draw before this loop. C and D bring it to three, so
    // the match with E is the fourth, where A gets 100 back and E gets 126.
    for (const Player* other : {&c, &d, &e}) {
        int match = StartMatch(a, other->id, "1");
        Decide(match, -1);
        ASSERT_EQ(Finish(a, match, -1).code(), 200);
    }
    EXPECT_EQ(Coins(a), 200 + 3 * 26);
    EXPECT_EQ(Coins(c), 200 + 26);
    EXPECT_EQ(Coins(e), 200 + 26);
    ExpectLedgerBalanced();
}

TEST_F(Api, MatchesAgainstTheHouseAndWithoutCoins) {
    // The fee is chosen so that a new player can pay it once: 200 - 150 = 50, too little for a
    // second match.
    SetCity("3", 150, 300);
    Player a = NewPlayer();
    // Without a room to sit down in there is no match against the house, and nothing is taken.
    auto r = Call(a, "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=3");
    EXPECT_EQ(r.code(), 409) << r.body;
    EXPECT_EQ(Coins(a), 200);
    {
        // The block limits this client's life, so the room of city 4 is given up before the next
        // one is made for the same player.
        RoomClient elsewhere = WaitingForTheHouse(a, "4");
        r = Call(a, "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=3");
        EXPECT_EQ(r.code(), 409) << "the room is of another city: " << r.body;
        EXPECT_EQ(Coins(a), 200);
    }
    int match = StartMatch(a, 65, "3");
    EXPECT_EQ(Coins(a), 50);
    // Not enough coins for a second one: refused, nothing taken.
    {
        // The room is right this time, which leaves the missing coins as the reason for the
        // refusal: 402 and not 409.
        RoomClient second = WaitingForTheHouse(a, "3");
        r = Call(a, "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=3");
        EXPECT_EQ(r.code(), 402);
        EXPECT_EQ(Coins(a), 50);
    }
    // The house has not won yet: a report ahead of the room's record is refused.
    EXPECT_EQ(Finish(a, match, 65).code(), 409);
    Decide(match, 65);
    ASSERT_EQ(Finish(a, match, 65).code(), 200);
    // A match lost to the house pays its player nothing, so the balance stays where the fee left
    // it.
    EXPECT_EQ(Coins(a), 50);
    // The house has an account that can be read like any other, but its win does not add the prize
    // of 300 to it.
    EXPECT_EQ(Call(a, "profile?UserId=65").data()["UserInfo"]["Coins"], 0);
    // In order: a player against itself, a city that does not exist and an opponent that does not
    // exist. The city and the opponent are otherwise valid in each, so one thing is wrong per row.
    for (const char* q : {"startmatch?UserId1=%ID&UserId2=%ID&CityId=4", "startmatch?UserId1=%ID&UserId2=65&CityId=9",
                          "startmatch?UserId1=%ID&UserId2=999999&CityId=4"}) {
        std::string s = q;
        // Replaces the placeholders one at a time, since the first query has two. The loop ends
        // because the number put in contains no "%ID" itself.
        for (size_t p; (p = s.find("%ID")) != std::string::npos;) s.replace(p, 3, std::to_string(a.id));
        EXPECT_NE(Call(a, s).code(), 200) << s;
    }
    EXPECT_EQ(Coins(a), 50);
}

// A start whose answer was lost is sent again, with its key or with a new one (and several at
// once): every answer names the match the house already plays, and the fee is taken once.
TEST_F(Api, AStartAgainstTheHouseSentAgainGetsTheMatchAlreadyStarted) {
    SetCity("4", 20, 36);
    Player a = NewPlayer();
    RoomClient room = WaitingForTheHouse(a, "4");
    const std::string start = "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=4";
    // Sized before the threads start, so each thread writes to its own element and the vector does
    // not grow meanwhile. The elements are read after the joins.
    std::vector<HttpReply> answers(4);
    {
        std::vector<std::thread> at;
        // The four requests have different keys, "first-0" to "first-3", so a stored answer for a
        // repeated key cannot be what makes them agree; the server has to recognise the running
        // match itself.
        for (size_t i = 0; i < answers.size(); ++i)
            at.emplace_back([&, i] { answers[i] = Call(a, start, "first-" + std::to_string(i)); });
        for (auto& t : at) t.join();
    }
    ASSERT_EQ(answers[0].code(), 200) << answers[0].body;
    const int match = answers[0].data()["MatchId"].get<int>();
    for (const HttpReply& r : answers) {
        ASSERT_EQ(r.code(), 200) << r.body;
        EXPECT_EQ(r.data()["MatchId"], match);
    }
    struct Repeat {
        const char* what;
        std::string key;
    };
    // The first row repeats a key already used with the same query; the other two can be
    // recognised only by the match that is already being played.
    for (const Repeat& again : {Repeat{"the same key", "first-0"}, Repeat{"a new key", "second"}, Repeat{"no key", ""}}) {
        auto r = Call(a, start, again.key);
        ASSERT_EQ(r.code(), 200) << again.what << ": " << r.body;
        EXPECT_EQ(r.data()["MatchId"], match) << again.what;
    }
    // Seven requests were answered with success, and the fee of 20 was taken once.
    EXPECT_EQ(Coins(a), 180);
    // The house's entry shows as an event from actor 2, the seat after the creator's.
    auto disguise = room.Until("event");
    ASSERT_TRUE(disguise);
    EXPECT_EQ((*disguise)["actor"], 2) << "the house sat down once: " << disguise->dump();
    ExpectLedgerBalanced();
}

// Many players start their matches against the house at once, on a server whose store commits
// the units that queue meanwhile in one transaction, their handlers run one after another on one
// thread: each gets a match of its own, charged once, and no start waits on another's.
TEST_F(Api, ManyPlayersStartAgainstTheHouseAtOnce) {
    // A server of its own, for the number of write threads. The shared helpers talk to the suite's
    // server, so this test registers players, opens rooms and runs the audit by hand.
    ServerProcess own({"--rate-limit", "0", "--house-pace-percent", "0", "--write-threads", "64"});
    own.Admin({"city", "set", "4", "--fee", "20", "--prize", "36"});
    constexpr int kPlayers = 256;  // several to each of the server's turns per player
    std::vector<std::pair<std::string, int>> players;
    // The connections are kept here until the end of the test, so that each player is still
    // waiting in its room when its start is handled.
    std::vector<RoomClient> waiting;
    for (int i = 0; i < kPlayers; ++i) {
        std::string device = NewDevice();
        auto r = own.Api("init?UDID=" + device, device);
        ASSERT_EQ(r.code(), 200) << r.body;
        players.emplace_back(device, r.data()["UserInfo"]["UserId"].get<int>());
        RoomClient c;
        ASSERT_EQ(c.Open(own.port, device), 101);
        c.Send({{"op", "create"}, {"name", NewRoomName()}, {"maxPlayers", 2}, {"open", false}, {"visible", false},
                {"props", {{"map", "4"}}}});
        ASSERT_TRUE(c.Until("joined"));
        waiting.push_back(std::move(c));
    }
    std::vector<HttpReply> answers(kPlayers);
    {
        std::vector<std::thread> at;
        for (int i = 0; i < kPlayers; ++i)
            at.emplace_back([&, i] {
                // `i` is captured by value because the loop goes on while the thread runs. The
                // references are into `players`, which no longer changes at this point.
                const auto& [device, id] = players[size_t(i)];
                // The players share the key "many" deliberately: a key counts for the player that
                // sends it, so equal keys from different devices must not give one player the
                // answer of another.
                answers[size_t(i)] =
                    own.Api("startmatch?UserId1=" + std::to_string(id) + "&UserId2=65&CityId=4", device, "many");
            });
        for (auto& t : at) t.join();
    }
    // A set drops duplicates, so a size of 256 at the end proves that no two players were given
    // the same match.
    std::set<int> matches;
    for (int i = 0; i < kPlayers; ++i) {
        ASSERT_EQ(answers[size_t(i)].code(), 200) << answers[size_t(i)].body;
        matches.insert(answers[size_t(i)].data()["MatchId"].get<int>());
        const auto& [device, id] = players[size_t(i)];
        // 200 - 20 = 180 for each player: charged once, though many starts may share a
        // transaction.
        EXPECT_EQ(own.Api("profile?UserId=" + std::to_string(id), device).data()["UserInfo"]["Coins"], 180);
    }
    EXPECT_EQ(matches.size(), size_t(kPlayers));
    std::string out;
    EXPECT_EQ(own.Admin({"audit"}, &out), 0) << out;
    EXPECT_NE(out.find("balanced"), std::string::npos) << out;
}

// The house sits down in the room its player waits in, wearing a disguise, and plays its turns
// there; its result is the room's record, so a claimed win (moves or not) is refused before the
// match is decided and after the house has won it.
TEST_F(Api, TheHousePlaysInTheRoomAndAWinAgainstItCannotBeClaimed) {
    SetCity("4", 20, 36);
    Player a = NewPlayer();
    RoomClient room = WaitingForTheHouse(a, "4");
    auto start = Call(a, "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=4");
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"].get<int>();
    EXPECT_EQ(Coins(a), 180);
    // Next event of `code` from the house (actor 2); nothing refused on the way.
    auto fromHouse = [&](int code) -> std::optional<json> {
        // Events with another code are read and dropped on the way, so the caller has to ask for
        // the codes in the order in which the house sends them; asking for 6 before 5 would lose
        // the move. An empty result means that the messages ran out.
        for (std::optional<json> f; (f = room.Next());) {
            EXPECT_NE((*f)["op"], "refused") << f->dump();
            if ((*f)["op"] == "event" && (*f)["actor"] == 2 && (*f)["code"] == code) return f;
        }
        return std::nullopt;
    };
    auto disguise = fromHouse(1);
    ASSERT_TRUE(disguise) << "no details from the house";
    // The content is a list: a number from 1 to 52, a text that must not be empty, and the house's
    // player number 65. The reference points into `disguise`, which has to outlive it.
    const json& details = (*disguise)["content"];
    EXPECT_GE(details[0].get<int>(), 1);
    EXPECT_LE(details[0].get<int>(), 52);
    EXPECT_FALSE(details[1].get<std::string>().empty());
    EXPECT_EQ(details[2], 65);
    // The house answers a loading stage with the same code, so the stages are sent one at a time
    // and each answer is awaited before the next.
    for (int code : {2, 3}) {
        room.Send({{"op", "raise"}, {"code", code}, {"to", "others"}, {"content", json::array()}});
        EXPECT_TRUE(fromHouse(code)) << "the house did not answer loading stage " << code;
    }
    // Used with and without a list of moves. The move list sent along does not change the outcome:
    // the result comes from the room's record.
    std::string claim = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(a.id);
    EXPECT_EQ(Call(a, claim + "&Moves=" + kHouseLosesFairly).code(), 409);
    EXPECT_EQ(Call(a, claim).code(), 409);
    // White's first turn; the house answers with a turn of its own that the referee relays.
    room.Send({{"op", "raise"}, {"code", 4}, {"to", "others"}, {"content", json::array()}});
    room.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {2, 2, "00", -90}}});
    room.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
    // The house's turn has the same three parts as the player's above: events 4, 5 and 6, in that
    // order.
    EXPECT_TRUE(fromHouse(4));
    auto move = fromHouse(5);
    ASSERT_TRUE(move) << "the house did not play";
    EXPECT_TRUE(fromHouse(6)) << "the house did not pass its turn";
    room.Send({{"op", "leave"}});
    ASSERT_TRUE(room.Until("left"));
    // The player left after the first moves: the house won, and only that is settled.
    EXPECT_EQ(Call(a, claim + "&Moves=" + kHouseLosesFairly).code(), 409);
    EXPECT_EQ(Call(a, claim).code(), 409);
    // The fee is gone and nothing has come back, neither from the refused claims nor from the
    // departure.
    EXPECT_EQ(Coins(a), 180);
    auto settled = Finish(a, match, 65);
    ASSERT_EQ(settled.code(), 200) << settled.body;
    EXPECT_EQ(Coins(a), 180);
    EXPECT_EQ(Profile(a)["MatchCount"], 1);
    ExpectLedgerBalanced();
}

TEST_F(Api, PresenceFollowsTheMatch) {
    // The fee is 0 because this test is about presence and not about coins.
    SetCity("1", 0, 10);
    Player a = NewPlayer(), b = NewPlayer();
    ASSERT_EQ(Call(a, "friendrequest?UserId1=" + std::to_string(a.id) + "&UserId2=" + std::to_string(b.id)).code(), 200);
    // The addressee's list is where the request shows, so B reads the friendship's number there
    // and accepts it with State 1. A sees B's status through its own list from then on.
    int fid = Call(b, "friends?UserId=" + std::to_string(b.id)).data()["List"][0]["FriendshipId"].get<int>();
    ASSERT_EQ(Call(b, "respondfriendshiprequest?FriendshipId=" + std::to_string(fid) + "&State=1").code(), 200);
    ASSERT_EQ(Call(b, "setplayerstatus?UserId=" + std::to_string(b.id) + "&Status=2").code(), 200);
    // Reads B's status as its friend A sees it, with a new request on each call.
    auto status = [&] { return Call(a, "friends?UserId=" + std::to_string(a.id)).data()["List"][0]["Status"].get<int>(); };
    EXPECT_EQ(status(), 2);
    int match = StartMatch(b, a.id, "1");
    EXPECT_EQ(status(), 4);  // playing online in city 1
    Decide(match, b.id);
    ASSERT_EQ(Finish(b, match, b.id).code(), 200);
    // With the match settled, the status goes back to the 2 that B had chosen before it.
    EXPECT_EQ(status(), 2);
    // 4 is refused here although it was seen above: the server sets it for a running match and a
    // player cannot claim it.
    for (int bad : {0, 4, 7})
        EXPECT_EQ(Call(b, "setplayerstatus?UserId=" + std::to_string(b.id) + "&Status=" + std::to_string(bad)).code(), 400);
}

TEST_F(Api, ConcurrentReportsFromTwoConnectionsPayOnce) {
    SetCity("4", 20, 36);
    Player a = NewPlayer(), b = NewPlayer();
    std::vector<int> matches;
    // The five matches are started before any is settled, so A pays 5 × 20 = 100 of its 200 coins
    // up front. Each match has a room of its own, which Decide finds by its number.
    for (int i = 0; i < 5; ++i) matches.push_back(StartMatch(a, b.id, "4"));
    for (int m : matches) {
        Decide(m, a.id);
        // Both players report the same, true result at the same moment. Both have to get 200, and
        // the balances below tell whether the prize was paid once or twice.
        std::thread ta([&] { EXPECT_EQ(Finish(a, m, a.id).code(), 200); });
        std::thread tb([&] { EXPECT_EQ(Finish(b, m, a.id).code(), 200); });
        ta.join();
        tb.join();
    }
    // 200 - 100 + 180 = 280. Each double payment would add another 36.
    EXPECT_EQ(Coins(a), 200 - 5 * 20 + 5 * 36);
    EXPECT_EQ(Coins(b), 200 - 5 * 20);
    EXPECT_EQ(Profile(a)["MatchCount"], 5);
    ExpectLedgerBalanced();
}

TEST_F(Api, CityWinsUnlockTheirDesigns) {
    // No entry fee, so the coins of the two players cannot run out during the five matches.
    SetCity("1", 0, 1);
    Player a = NewPlayer(), b = NewPlayer();
    auto owns = [&](int design) {
        // The profile is held in a variable because the loop walks through a part of it, which
        // must not belong to a temporary.
        json profile = Profile(a);
        for (const auto& d : profile["UnlockedAvatars"])
            if (d["AvatarId"] == design) return true;
        return false;
    };
    for (int i = 0; i < 5; ++i) {
        // Checked before each win, so the design is shown to be missing after four wins and there
        // after the fifth.
        EXPECT_FALSE(owns(54));
        int match = StartMatch(a, b.id, "1");
        Decide(match, a.id);
        ASSERT_EQ(Finish(a, match, a.id).code(), 200);
    }
    EXPECT_TRUE(owns(54));  // five wins in Shiraz
    EXPECT_FALSE(owns(55));
    EXPECT_EQ(Call(a, "updateavatar?UserId=" + std::to_string(a.id) + "&AvatarId=54").code(), 200);
}

TEST_F(Api, TheShopSellsOnlySoldDesignsNotOwnedAndAffordable) {
    Player a = NewPlayer();
    std::string u = "savedunlockedavatars?UserId=" + std::to_string(a.id) + "&AvatarId=";
    // The refusals come first, while the player still has its 200 coins, so each has one cause.
    // The balance is then checked to show that they cost nothing.
    EXPECT_EQ(Call(a, u + "54").code(), 403);   // only won in a city
    EXPECT_EQ(Call(a, u + "999").code(), 404);
    EXPECT_EQ(Call(a, u + "1").code(), 409);    // owned already
    EXPECT_EQ(Call(a, u + "21").code(), 402);   // rarer than 200 coins pay for
    EXPECT_EQ(Coins(a), 200);
    // The design costs the whole 200 coins, which makes the next purchase fail for want of money.
    EXPECT_EQ(Call(a, u + "4").code(), 200);
    EXPECT_EQ(Coins(a), 0);
    EXPECT_EQ(Call(a, u + "5").code(), 402);
    std::string v = "updateavatar?UserId=" + std::to_string(a.id) + "&AvatarId=";
    // Wearing a design needs ownership: 5 could not be bought, so it cannot be put on, while 4
    // can.
    EXPECT_EQ(Call(a, v + "5").code(), 403);
    EXPECT_EQ(Call(a, v + "4").code(), 200);
    EXPECT_EQ(Profile(a)["UserInfo"]["AvatarId"], 4);
    // Designs are listed in the order they were gained, so the one just bought comes last.
    json last = Profile(a)["UnlockedAvatars"].back();
    EXPECT_EQ(last["AvatarId"], 4);
    ExpectLedgerBalanced();
}

TEST_F(Api, FriendRequestsAreBetweenRealPlayersAndAnsweredByTheAddressee) {
    Player a = NewPlayer(), b = NewPlayer(), c = NewPlayer();
    auto req = [&](const Player& from, int to) {
        return Call(from, "friendrequest?UserId1=" + std::to_string(from.id) + "&UserId2=" + std::to_string(to)).code();
    };
    EXPECT_EQ(req(a, a.id), 400);
    // The house exists as a player but cannot be asked; it is answered like an unknown number.
    EXPECT_EQ(req(a, 65), 404);
    EXPECT_EQ(req(a, 999999), 404);
    auto asked = Call(a, "friendrequest?UserId1=" + std::to_string(a.id) + "&UserId2=" + std::to_string(b.id));
    ASSERT_EQ(asked.code(), 200);
    // One open request blocks a second one between the same two players, from either side.
    EXPECT_EQ(req(a, b.id), 409);
    EXPECT_EQ(req(b, a.id), 409);
    EXPECT_TRUE(Call(a, "friends?UserId=" + std::to_string(a.id)).data()["List"].empty());
    json list = Call(b, "friends?UserId=" + std::to_string(b.id)).data()["List"];
    ASSERT_EQ(list.size(), 1u);
    // State 4 is a request waiting for the reader's answer; once accepted it reads 1 for both
    // players.
    EXPECT_EQ(list[0]["State"], 4);
    EXPECT_EQ(list[0]["UserId"], a.id);
    // The sender does not see its request in its list; the answer names it.
    EXPECT_EQ(asked.data()["FriendshipId"], list[0]["FriendshipId"]);
    std::string fid = std::to_string(list[0]["FriendshipId"].get<int>());
    // The sender cannot accept its own request, nor can a third player. These attempts come before
    // the real answer, which shows that they left the request open.
    EXPECT_EQ(Call(a, "respondfriendshiprequest?FriendshipId=" + fid + "&State=1").code(), 403);
    EXPECT_EQ(Call(c, "respondfriendshiprequest?FriendshipId=" + fid + "&State=1").code(), 403);
    EXPECT_EQ(Call(b, "respondfriendshiprequest?FriendshipId=" + fid + "&State=3").code(), 400);
    EXPECT_EQ(Call(b, "respondfriendshiprequest?FriendshipId=" + fid + "&State=1").code(), 200);
    // A request can be answered once; declining after accepting is a conflict.
    EXPECT_EQ(Call(b, "respondfriendshiprequest?FriendshipId=" + fid + "&State=2").code(), 409);
    for (const Player* p : {&a, &b}) {
        json l = Call(*p, "friends?UserId=" + std::to_string(p->id)).data()["List"];
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0]["State"], 1);
        EXPECT_EQ(l[0]["UserId"], p == &a ? b.id : a.id);
    }
    // A declined request can be asked again.
    EXPECT_EQ(req(c, a.id), 200);
    // The second entry of A's list: the accepted friend B is the first, and C's new request
    // follows it.
    std::string cf = std::to_string(Call(a, "friends?UserId=" + std::to_string(a.id)).data()["List"][1]["FriendshipId"].get<int>());
    EXPECT_EQ(Call(a, "respondfriendshiprequest?FriendshipId=" + cf + "&State=2").code(), 200);
    // Declining takes the request out of the list, and this is also what lets C ask again below.
    EXPECT_EQ(Call(a, "friends?UserId=" + std::to_string(a.id)).data()["List"].size(), 1u);
    EXPECT_EQ(req(c, a.id), 200);
}

TEST_F(Api, APushIdIsReadOnlyByItsOwnPlayer) {
    Player a = NewPlayer(), b = NewPlayer(), stranger = NewPlayer();
    std::string getA = "getfirebaseid?UserId=" + std::to_string(a.id);
    // The player is allowed to read its id, but none has been stored yet: that answers 503 and not
    // 403.
    EXPECT_EQ(Call(a, getA).code(), 503);
    // The colon is sent as %3A and has to come back decoded.
    EXPECT_EQ(Call(a, "setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=tok%3AAPA91b-x_y").code(), 200);
    auto own = Call(a, getA);
    EXPECT_EQ(own.code(), 200);
    EXPECT_EQ(own.data()["FirebaseId"], "tok:APA91b-x_y");
    EXPECT_EQ(Call(stranger, getA).code(), 403);
    // Not even by a player linked to it: a request left unanswered, or an accepted friendship.
    ASSERT_EQ(Call(b, "friendrequest?UserId1=" + std::to_string(b.id) + "&UserId2=" + std::to_string(a.id)).code(), 200);
    EXPECT_EQ(Call(b, getA).code(), 403);
    int fid = Call(a, "friends?UserId=" + std::to_string(a.id)).data()["List"][0]["FriendshipId"].get<int>();
    ASSERT_EQ(Call(a, "respondfriendshiprequest?FriendshipId=" + std::to_string(fid) + "&State=1").code(), 200);
    EXPECT_EQ(Call(b, getA).code(), 403);
    EXPECT_EQ(Call(a, getA).data()["FirebaseId"], "tok:APA91b-x_y");
    // An id with a space in it, sent as %20, is refused, as is one without content.
    EXPECT_EQ(Call(a, "setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=a%20b").code(), 400);
    EXPECT_EQ(Call(a, "setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=").code(), 400);
}

TEST_F(Api, AReferrerIsNamedOnceAndBothAreRewarded) {
    // The reward comes from the configuration. Setting it to 100 fixes the sums below.
    ASSERT_EQ(server->Admin({"config", "set", "IntroducedBy", "100"}), 0);
    Player a = NewPlayer(), b = NewPlayer();
    std::string q = "setintroducedby?UserId=" + std::to_string(a.id) + "&FriendUserId=";
    // Four refusals: oneself, the house, an unknown player and something that is not a number. The
    // check after them shows that a refused attempt does not use up the player's one chance to
    // name somebody.
    EXPECT_EQ(Call(a, q + std::to_string(a.id)).code(), 400);
    EXPECT_EQ(Call(a, q + "65").code(), 404);
    EXPECT_EQ(Call(a, q + "999999").code(), 404);
    EXPECT_EQ(Call(a, q + "abc").code(), 400);
    EXPECT_EQ(Profile(a)["intorducedBy"], false);
    EXPECT_EQ(Call(a, q + std::to_string(b.id)).code(), 200);
    // 200 + 100 for each side: the one who names and the one who is named.
    EXPECT_EQ(Coins(a), 300);
    EXPECT_EQ(Coins(b), 300);
    EXPECT_EQ(Profile(a)["intorducedBy"], true);
    EXPECT_EQ(Call(a, q + std::to_string(b.id)).code(), 409);
    EXPECT_EQ(Coins(a), 300);
    // B naming A back would pay the pair a second time.
    auto back = Call(b, "setintroducedby?UserId=" + std::to_string(b.id) + "&FriendUserId=" + std::to_string(a.id));
    EXPECT_EQ(back.code(), 409) << back.body;
    EXPECT_EQ(Coins(a), 300);
    EXPECT_EQ(Coins(b), 300);
    EXPECT_EQ(Profile(b)["intorducedBy"], false);
    ExpectLedgerBalanced();
    std::string shown;
    ASSERT_EQ(server->Admin({"user", std::to_string(a.id)}, &shown), 0);
    EXPECT_NE(shown.find("Coins 300"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Referred yes"), std::string::npos) << shown;
    // The device string is the player's credential, so the admin's view of a player must not print
    // it.
    EXPECT_EQ(shown.find(a.device), std::string::npos);
    std::string ledger;
    ASSERT_EQ(server->Admin({"ledger", std::to_string(b.id)}, &ledger), 0);
    // The line holds the reason, the amount and the balance after it: 100 coins, bringing B to
    // 300.
    EXPECT_NE(ledger.find("referral\t100\t300"), std::string::npos) << ledger;
    EXPECT_NE(server->Admin({"user", "999999"}), 0);
}

TEST_F(Api, TheDailyRewardIsCreditedWhenDueAndOtherwiseNamesTheLastOne) {
    Player a = NewPlayer();
    std::string q = "dailyrewardt?UserId=" + std::to_string(a.id);
    auto first = Call(a, q);
    ASSERT_EQ(first.code(), 200) << first.body;
    ASSERT_EQ(first.data()["List"].size(), 3u);
    int sum = 0;
    // The three amounts are not known beforehand, so the test adds them up and expects the balance
    // to grow by exactly that sum.
    for (const auto& v : first.data()["List"]) sum += v.get<int>();
    EXPECT_GT(sum, 0);
    EXPECT_EQ(Coins(a), 200 + sum);
    auto second = Call(a, q);
    // Asked again at once, the reward is not due. The refusal carries the row of the reward
    // already given, with its date and time in fixed-length forms.
    ASSERT_EQ(second.code(), 503);
    const json& row = second.data()["error"]["row"];
    EXPECT_EQ(row["Date"].get<std::string>().size(), 10u);  // YYYY-MM-DD
    EXPECT_EQ(row["Time"].get<std::string>().size(), 8u);   // HH:MM:SS
    EXPECT_EQ(row["UserId"], a.id);
    EXPECT_EQ(Coins(a), 200 + sum);
    ExpectLedgerBalanced();
}

TEST_F(Api, LeaderboardRanksByScoreWithoutTheHouse) {
    SetCity("4", 0, 1);
    Player a = NewPlayer(), b = NewPlayer();
    int againstHouse = StartMatch(a, 65, "4");
    Decide(againstHouse, 65);
    ASSERT_EQ(Finish(a, againstHouse, 65).code(), 200);  // the house wins: no points for it
    // Two matches between the same players run side by side, each in its own room, so settling one
    // must not touch the other.
    int lost = StartMatch(a, b.id, "4"), drawn = StartMatch(a, b.id, "4");
    Decide(lost, b.id);
    Decide(drawn, -1);
    ASSERT_EQ(Finish(a, lost, b.id).code(), 200);
    ASSERT_EQ(Finish(a, drawn, -1).code(), 200);
    for (const char* t : {"total", "week"}) {
        auto r = Call(b, std::string("leaderboard?t=") + t + "&UserId=" + std::to_string(b.id));
        ASSERT_EQ(r.code(), 200) << r.body;
        int lastRank = 0, rankOfA = 0, rankOfB = 0;
        for (const auto& row : r.data()["List"]) {
            EXPECT_NE(row["UserId"], 65);
            // Ranks run 1, 2, 3 without gaps or repeats down the list, also where scores are
            // equal.
            EXPECT_EQ(row["Rank"].get<int>(), lastRank + 1);
            lastRank = row["Rank"].get<int>();
            if (row["UserId"] == a.id) rankOfA = lastRank;
            if (row["UserId"] == b.id) rankOfB = lastRank;
        }
        EXPECT_LE(r.data()["List"].size(), 50u);
        ASSERT_GT(rankOfB, 0);
        // B has to be ranked above A. This also fails when A is missing from the list, because its
        // rank then stays at 0.
        EXPECT_GT(rankOfA, rankOfB);
        EXPECT_EQ(r.data()["User"]["UserId"], b.id);
        // Three points for the win and one for the draw. A has one point, from the draw alone.
        EXPECT_EQ(r.data()["User"]["TotalScore"], 4);
        EXPECT_EQ(r.data()["User"]["Rank"], rankOfB);
    }
    // An unknown period is a bad request; asking for the board in another player's name is refused
    // as not allowed.
    EXPECT_EQ(Call(b, "leaderboard?t=month&UserId=" + std::to_string(b.id)).code(), 400);
    EXPECT_EQ(Call(b, "leaderboard?t=total&UserId=" + std::to_string(a.id)).code(), 403);
}

TEST_F(Api, AnotherDeviceCannotActForAPlayer) {
    SetCity("4", 20, 36);
    Player a = NewPlayer(), mallory = NewPlayer();
    int match = StartMatch(a, 65, "4");
    std::string id = std::to_string(a.id);
    // The whole profile is kept, so the comparison at the end notices a change to the name, the
    // avatar, the coins or the designs.
    json before = Profile(a);
    // Each query is well formed and names A or A's match, while the device is another player's.
    // `finishmatch` has no player in its query, so there the server has to check the sender
    // against the match.
    for (const std::string& q :
         {"editalias?UserId=" + id + "&Alias=x", "savedunlockedavatars?UserId=" + id + "&AvatarId=4",
          "updateavatar?UserId=" + id + "&AvatarId=2", "setfirebaseid?UserId=" + id + "&Firebaseid=t",
          "setplayerstatus?UserId=" + id + "&Status=3", "setintroducedby?UserId=" + id + "&FriendUserId=" +
                                                            std::to_string(mallory.id),
          "dailyrewardt?UserId=" + id, "friends?UserId=" + id,
          "friendrequest?UserId1=" + id + "&UserId2=" + std::to_string(mallory.id),
          "startmatch?UserId1=" + id + "&UserId2=65&CityId=4", "finishmatch?MatchId=" + std::to_string(match) + "&Winner=65",
          "leaderboard?t=total&UserId=" + id}) {
        EXPECT_EQ(Call(mallory, q).code(), 403) << q;
    }
    EXPECT_EQ(Profile(a), before);
    // The refused friend request must not have reached the list of the player it was addressed to.
    EXPECT_TRUE(Call(mallory, "friends?UserId=" + std::to_string(mallory.id)).data()["List"].empty());
}

TEST_F(Api, ARepeatedIdempotencyKeyGetsTheFirstAnswer) {
    SetCity("4", 20, 36);
    Player a = NewPlayer();
    std::string q = "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=4";
    RoomClient room1 = WaitingForTheHouse(a, "4");
    auto first = Call(a, q, "k-1");
    auto again = Call(a, q, "k-1");
    ASSERT_EQ(first.code(), 200);
    // The stored answer is given back whole, so the bodies are equal, and 180 shows that the fee
    // was taken once.
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(Coins(a), 180);
    // A key belongs to the request it was first used with; using it for a different one is
    // answered with 422 and the reward is not paid.
    EXPECT_EQ(Call(a, "dailyrewardt?UserId=" + std::to_string(a.id), "k-1").code(), 422);
    // A new room is needed for the new key to start a new match. Without one the start would find
    // the match that is already being played.
    RoomClient room2 = WaitingForTheHouse(a, "4");
    auto other = Call(a, q, "k-2");
    EXPECT_NE(other.data()["MatchId"], first.data()["MatchId"]);
    EXPECT_EQ(Coins(a), 160);
    // A key of 200 characters is too long and is refused as a bad request.
    EXPECT_EQ(server->Api(q, a.device, std::string(200, 'k')).code(), 400);

    // The same key sent at once from two connections still makes one match.
    RoomClient room3 = WaitingForTheHouse(a, "4");
    // Each thread writes to its own reply, and both are read after the joins.
    HttpReply r1, r2;
    std::thread t1([&] { r1 = Call(a, q, "k-3"); });
    std::thread t2([&] { r2 = Call(a, q, "k-3"); });
    t1.join();
    t2.join();
    EXPECT_EQ(r1.body, r2.body);
    // 160 - 20 = 140: the two requests took one fee between them.
    EXPECT_EQ(Coins(a), 140);
}

TEST_F(Api, AliasesAreCheckedAndReachTheServerWhole) {
    Player a = NewPlayer();
    std::string q = "editalias?UserId=" + std::to_string(a.id) + "&Alias=";
    // The characters &, =, # and + have a meaning in a query. Encoded, they have to arrive as part
    // of the name and must not cut it short.
    EXPECT_EQ(Call(a, q + Encode("Tom & Jerry = #1+")).code(), 200);
    EXPECT_EQ(Profile(a)["UserInfo"]["Alias"], "Tom & Jerry = #1+");
    EXPECT_EQ(Call(a, q + Encode("علی رضا")).code(), 200);
    EXPECT_EQ(Profile(a)["UserInfo"]["Alias"], "علی رضا");
    // The rows go into the query as they stand, so they have to be encoded already. "%FF%FE" is
    // written by hand because those bytes are not valid UTF-8. The first row is one of 21
    // characters, too long for an alias.
    struct Bad { std::string alias; } bads[] = {
        {std::string(21, 'x')}, {Encode("a\nb")}, {"%FF%FE"}, {Encode("a\u202Eb")}, {"%20%20"}, {""},
        // Shows nothing: zero-width space, word joiner, Hangul filler, no-break and ideographic
        // spaces, soft hyphen, tag and private-use characters, and mixes of them.
        {Encode("\u200B")}, {Encode("\u2060\u2060")}, {Encode("\u3164")}, {Encode("\u00A0\u00A0")},
        {Encode("\u3000")}, {Encode("\u00AD")}, {Encode("\U000E0041\U000E007F")}, {Encode("\uE000")},
        {Encode("\U000F0000")}, {Encode(" \u200B\u3164\u00A0 ")},
        // The house player's alias, however written.
        {"Korvish"}, {"korvish"}, {"KORVISH"}, {Encode("Kor\u200Bvish")}, {Encode("\u00A0Korvish")},
    };
    for (const auto& b : bads) EXPECT_EQ(Call(a, q + b.alias).code(), 400) << b.alias;
    EXPECT_EQ(Call(a, "editalias?UserId=" + std::to_string(a.id)).code(), 400);
    // The last accepted alias is still there, so none of the refused ones was stored even in part.
    EXPECT_EQ(Profile(a)["UserInfo"]["Alias"], "علی رضا");
    // An invisible character inside a visible name is part of it (Persian writes with ZWNJ).
    EXPECT_EQ(Call(a, q + Encode("می\u200Cخواهم")).code(), 200);
    // Only the house's alias itself is reserved; a longer name that begins with it is allowed.
    EXPECT_EQ(Call(a, q + "Korvish2").code(), 200);
}

TEST_F(Api, BadInputGetsARefusalAndNeverACrash) {
    Player a = NewPlayer();
    std::string id = std::to_string(a.id);
    // A number has to be written in plain digits and fit its type: "1e3" and 99999999999 are
    // refused. A parameter given twice is refused even when both values agree, and so is a broken
    // escape like %G6. Unknown paths answer 404, also when they begin with a known one.
    struct Case { std::string query; int code; } cases[] = {
        {"profile", 400},
        {"profile?UserId=", 400},
        {"profile?UserId=abc", 400},
        {"profile?UserId=1e3", 400},
        {"profile?UserId=99999999999", 400},
        {"profile?UserId=" + id + "&UserId=" + id, 400},
        {"profile?UserId=%G6", 400},
        {"finishmatch?MatchId=x&Winner=1", 400},
        {"startmatch?UserId1=" + id + "&UserId2=65", 400},
        {"nosuchpath", 404},
        {"profile/extra?UserId=" + id, 404},
    };
    for (const auto& c : cases) {
        auto r = Call(a, c.query);
        EXPECT_EQ(r.code(), c.code) << c.query << " -> " << r.body;
        // A refusal also has to say something: the description must not be empty.
        EXPECT_FALSE(r.json["description"].get<std::string>().empty()) << c.query;
    }
    // Oversized requests: a huge query and a body.
    auto huge = server->Api("profile?UserId=" + id + "&pad=" + std::string(20000, 'a'), a.device);
    // A request this large may be turned down at different stages, so any error status will do;
    // what counts is that the server is still alive afterwards.
    EXPECT_GE(huge.status, 400);
    auto body = server->Raw("POST /korvish/web/api/profile HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                            std::string(100000, 'b'));
    EXPECT_GE(body.status, 400);
    EXPECT_EQ(server->Raw("GARBAGE\r\n\r\n").status, 400);
    auto post = server->Raw("POST /korvish/web/api/profile?UserId=" + id + " HTTP/1.1\r\nHost: x\r\nX-Korvish-Device: " +
                            a.device + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    // The device and the query are valid here, so the method is what is refused.
    EXPECT_EQ(post.code(), 405) << post.body;
    EXPECT_TRUE(server->Alive());
    EXPECT_EQ(Coins(a), 200);
}

TEST_F(Api, PicturesAreServedFromTheDataFolderOnly) {
    std::filesystem::create_directories(server->dataDir + "/pictures");
    // The stream is a temporary, so the file is closed and written by the end of the statement,
    // before the server is asked for it.
    std::ofstream(server->dataDir + "/pictures/camp.png") << "PNGDATA";
    // The second file lies one level above the pictures. It is a .png too, so its type cannot be
    // the reason why it is not served.
    std::ofstream(server->dataDir + "/secret.png") << "SECRET";
    EXPECT_EQ(server->Get("/korvish/pictures/camp.png", {}).body, "PNGDATA");
    // The ways out of the folder are tried plain, with an encoded slash and with encoded dots. The
    // other rows are a hidden file, a name with another extension and the folder itself.
    for (const char* bad : {"/korvish/pictures/../secret.png", "/korvish/pictures/..%2Fsecret.png",
                            "/korvish/pictures/%2e%2e/secret.png", "/korvish/pictures/.hidden.png",
                            "/korvish/pictures/korvish.db", "/korvish/pictures/"}) {
        auto r = server->Get(bad, {});
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << bad;
    }
    EXPECT_EQ(server->Get("/healthz", {}).status, 200);
}

TEST(ApiLimits, RequestsBeyondTheRateLimitAreRefused) {
    // One token every ten seconds: the six requests below cannot earn a second one.
    ServerProcess server({"--rate-limit", "0.1", "--rate-burst", "3"});
    std::string device = NewDevice();
    int refused = 0;
    for (int i = 0; i < 6; ++i)
        if (server.Api("init?UDID=" + device, device).code() == 429) ++refused;
    // The burst of 3 lets the first three requests through, which leaves 6 - 3 refused.
    EXPECT_EQ(refused, 3);
    // Another device has its own allowance.
    std::string other = NewDevice();
    EXPECT_EQ(server.Api("init?UDID=" + other, other).code(), 200);
}

namespace {

// Makes one event whose id is `n` as 32 hexadecimal digits, so different numbers give different
// ids; the buffer has a 33rd place for the terminating zero. `extra` goes inside the object after
// the name and therefore has to begin with a comma.
std::string Event(int n, const std::string& extra = "") {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", n);
    return std::string(R"({"id":")") + id + R"(","name":"Shared_App")" + extra + "}";
}

// Begins with a comma so that it can be passed to Event as `extra`. The number is taken as text,
// which lets tests send values that no C++ integer type here could hold.
std::string UserParam(const std::string& user) { return R"(,"params":[{"name":"user_id","int":)" + user + "}]"; }

std::string Analytics(ServerProcess& server, const std::string& device, const std::string& batch, int* code) {
    *code = server.Api("analytics?batch=" + Encode(batch), device).code();
    // The admin's summary is read after the batch has been answered, so one call gives both the
    // answer's code and what the store holds after it.
    std::string out;
    server.Admin({"analytics"}, &out);
    return out;
}

}  // namespace

TEST_F(Api, AnalyticsComeFromRegisteredDevicesForTheirOwnPlayerOnly) {
    Player a = NewPlayer(), b = NewPlayer();
    std::string before;
    server->Admin({"analytics"}, &before);
    struct Case {
        std::string device;
        std::string batch;
        int code;
    } cases[] = {
        {NewDevice(), "[" + Event(1) + "]", 401},                                     // no player on this device
        {a.device, "[" + Event(2, UserParam(std::to_string(b.id))) + "]", 403},        // another player's number
        {a.device, "[" + Event(3) + "," + Event(4, UserParam("65")) + "]", 403},       // the house's
        {a.device, "[" + Event(5, UserParam("18446744073709551615")) + "]", 400},      // does not fit: not -1
        {a.device, "[" + Event(6, UserParam("4294967297")) + "]", 400},                // not a player number
        {a.device, "[" + Event(7, R"(,"time":18446744073709551615)") + "]", 400},
        {a.device, "[" + Event(8, R"(,"params":[{"name":"n","int":9223372036854775808}])") + "]", 400},
    };
    for (const auto& c : cases) {
        int code = 0;
        // The summary has to equal the one from before the loop, so a refused batch leaves nothing
        // behind. That includes event 3, which is acceptable by itself but shares its batch with
        // event 4.
        EXPECT_EQ(Analytics(*server, c.device, c.batch, &code), before) << c.batch;
        EXPECT_EQ(code, c.code) << c.batch;
    }
    int code = 0;
    // Three events that are allowed: the player's own number, -1, and the largest time that fits
    // 64 bits.
    std::string after = Analytics(*server, a.device,
                                  "[" + Event(9, UserParam(std::to_string(a.id))) + "," + Event(10, UserParam("-1")) +
                                      "," + Event(11, R"(,"time":9223372036854775807)") + "]",
                                  &code);
    EXPECT_EQ(code, 200);
    EXPECT_NE(after, before);
}

TEST(ApiLimits, EachDeviceHasADailyAnalyticsAllowance) {
    ServerProcess server({"--rate-limit", "0", "--analytics-events-per-day", "5", "--analytics-bytes-per-day", "1000"});
    auto init = [&](const std::string& device) { return server.Api("init?UDID=" + device, device).code(); };
    std::string a = NewDevice(), b = NewDevice();
    ASSERT_EQ(init(a), 200);
    ASSERT_EQ(init(b), 200);
    // Builds `count` events with ids from `from` upwards. The calls below use ranges that do not
    // overlap, so no event repeats an earlier one.
    auto batch = [](int from, int count) {
        std::string s = "[";
        for (int i = 0; i < count; ++i) s += (i ? "," : "") + Event(from + i);
        return s + "]";
    };
    int code = 0;
    Analytics(server, a, batch(100, 4), &code);
    EXPECT_EQ(code, 200);
    // Four events are used, so two more do not fit and the batch is refused whole: the total stays
    // 4. It uses none of the allowance either, which is why a single event is still accepted after
    // it.
    std::string used = Analytics(server, a, batch(200, 2), &code);
    EXPECT_EQ(code, 429) << "six events are more than five";
    EXPECT_NE(used.find("total 4"), std::string::npos) << used;
    Analytics(server, a, batch(300, 1), &code);
    EXPECT_EQ(code, 200);
    // Another device has its own allowance.
    Analytics(server, b, batch(400, 5), &code);
    EXPECT_EQ(code, 200);
    // A device sending long events runs out of bytes before it runs out of events.
    std::string text = R"(,"params":[{"name":"t","text":")" + std::string(250, 'x') + "\"}]";
    size_t each = ("[" + Event(500, text) + "]").size();
    // One batch with a long event has 347 bytes before it is encoded, so 1000 / 347 gives 2 that
    // fit; a third would bring the sum to 1041. The check that `fit` is below 5 makes sure that
    // the bytes run out before the events.
    size_t fit = 1000 / each;
    ASSERT_LT(fit, 5u);
    std::string c = NewDevice();
    ASSERT_EQ(init(c), 200);
    size_t accepted = 0;
    for (int i = 0; i < 5; ++i) {
        Analytics(server, c, "[" + Event(500 + i, text) + "]", &code);
        // The batches before the limit have to be accepted and the later ones refused with 429; no
        // other code will do.
        if (code == 200) ++accepted;
        else EXPECT_EQ(code, 429);
    }
    EXPECT_EQ(accepted, fit);
}

TEST(ApiLimits, NewPlayersPerAddressAndReferralRewardsPerReferrerAreCapped) {
    // Three new players per address and two rewarded referrals per referrer: small numbers that a
    // handful of requests can pass.
    ServerProcess server({"--rate-limit", "0", "--registrations-per-address", "3", "--referrals-per-referrer", "2"});
    ASSERT_EQ(server.Admin({"config", "set", "IntroducedBy", "100"}), 0);
    auto init = [&](const std::string& device) { return server.Api("init?UDID=" + device, device); };
    std::vector<Player> made;
    for (int i = 0; i < 3; ++i) {
        Player p{NewDevice(), 0};
        auto r = init(p.device);
        ASSERT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        made.push_back(p);
    }
    // The same call succeeds for a known device right after this, so the limit counts new players
    // and not requests.
    EXPECT_EQ(init(NewDevice()).code(), 429) << "a fourth new player from one address within the hour";
    EXPECT_EQ(init(made[0].device).code(), 200) << "a known device is no new player";
    // Requests come from a second loopback address from here on, so this registration does not
    // count against the first address.
    server.sourceAddress = "127.0.0.2";
    Player other{NewDevice(), 0};
    auto r = init(other.device);
    ASSERT_EQ(r.code(), 200) << "another address has its own allowance";
    other.id = r.data()["UserInfo"]["UserId"].get<int>();

    // made[0] is named as referrer by three players: rewarded twice today.
    const Player& referrer = made[0];
    // `p` names made[0] as its referrer, so the allowance that is used up belongs to made[0] and
    // not to the one who sends the request.
    auto refer = [&](const Player& p) {
        return server.Api("setintroducedby?UserId=" + std::to_string(p.id) + "&FriendUserId=" + std::to_string(referrer.id),
                          p.device);
    };
    auto coins = [&](const Player& p) {
        return server.Api("profile?UserId=" + std::to_string(p.id), p.device).data()["UserInfo"]["Coins"].get<int>();
    };
    server.sourceAddress = "";
    EXPECT_EQ(refer(made[1]).code(), 200);
    EXPECT_EQ(refer(made[1]).code(), 409);  // a refused repeat uses none of the allowance
    server.sourceAddress = "127.0.0.2";
    // The second rewarded referral, from another address: the allowance follows the referrer,
    // wherever the requests come from.
    EXPECT_EQ(refer(other).code(), 200);
    server.sourceAddress = "";
    // The third referral is refused as a whole: 200 + 2 × 100 = 400 for the referrer, and the
    // player who named it stays at 200 as well.
    EXPECT_EQ(refer(made[2]).code(), 429);
    EXPECT_EQ(coins(referrer), 400);
    EXPECT_EQ(coins(made[2]), 200);
    std::string out;
    EXPECT_EQ(server.Admin({"audit"}, &out), 0);
    EXPECT_NE(out.find("balanced"), std::string::npos) << out;
}
