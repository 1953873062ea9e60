// The referee of two-player match rooms and the web API's checks against its record, against the
// real server: shapes, turn order, legality, results, and what startmatch and finishmatch accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>
#include <thread>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

using namespace korvish::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Player {
    std::string device;
    int id = 0;
    std::string alias;  // as the server holds it
};

// White wins on the eleventh move (found by random play), in the move-list form of the rules
// library: row, column, quadrant, 'c' clockwise (-90) or 'a' anticlockwise (+90).
const char* kWhiteWins = "5501c-1011a-3301a-5010a-5500c-1411c-4501a-1110c-5101c-2411c-5200c";

json Move(const std::string& token) {
    return json::array({token[0] - '0', token[1] - '0', token.substr(2, 2), token[4] == 'c' ? -90 : 90});
}

class Referee : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A short rejoin grace: a lost connection's seat is given up soon enough to wait for.
        server = new ServerProcess({"--rate-limit", "0", "--room-rate", "0", "--rejoin-grace", "2"});
        SetCity(*server, "2", 30, 100);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static void SetCity(ServerProcess& s, const std::string& id, int fee, int prize) {
        ASSERT_EQ(s.Admin({"city", "set", id, "--fee", std::to_string(fee), "--prize", std::to_string(prize)}), 0);
    }
    Player NewPlayer() {
        Player p{NewDevice(), 0};
        auto r = srv->Api("init?UDID=" + p.device, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        p.alias = r.data()["UserInfo"].value("Alias", "");
        return p;
    }
    RoomClient Connect(const Player& p) {
        RoomClient c;
        EXPECT_EQ(c.Open(srv->port, p.device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    }
    HttpReply Call(const Player& p, const std::string& q) { return srv->Api(q, p.device); }
    int Coins(const Player& p) {
        return Call(p, "profile?UserId=" + std::to_string(p.id)).data()["UserInfo"]["Coins"].get<int>();
    }
    HttpReply Start(const Player& by, const Player& other, const std::string& city) {
        return Call(by, "startmatch?UserId1=%20" + std::to_string(by.id) + "&UserId2=" + std::to_string(other.id) +
                            "&CityId=" + city);
    }

    void SetUp() override { Seat(*server); }
    // White creates a random-match room of city "2" on `on`, Black joins it.
    void Seat(ServerProcess& on) {
        srv = &on;
        white = NewPlayer();
        black = NewPlayer();
        w = Connect(white);
        b = Connect(black);
        static int n = 0;
        room = "Ref" + std::to_string(::getpid()) + "_" + std::to_string(++n);
        w.Send({{"op", "create"}, {"name", room}, {"maxPlayers", 2}, {"props", {{"map", "2"}}}, {"lobbyProps", {"map"}}});
        auto wj = w.Until("joined");
        ASSERT_TRUE(wj);
        b.Send({{"op", "join"}, {"name", room}});
        auto bj = b.Until("joined");
        ASSERT_TRUE(bj);
        ASSERT_TRUE(w.Until("playerJoined"));
        whiteToken = wj->value("rejoinToken", "");
        blackToken = bj->value("rejoinToken", "");
    }

    static void Raise(RoomClient& c, int code, json content, const std::string& to = "others") {
        c.Send({{"op", "raise"}, {"code", code}, {"content", std::move(content)}, {"to", to}});
    }
    // The next frame of `c`, which must be a refusal of `code`; returns its reason.
    static std::string Refused(RoomClient& c, int code) {
        auto m = c.Next();
        if (!m || (*m)["op"] != "refused") return "no refusal: " + (m ? m->dump() : std::string("nothing"));
        EXPECT_EQ((*m)["code"], code);
        return (*m)["reason"];
    }
    // One whole turn: PlaceAndRotate then ChangeTurn, both accepted (the mover hears its ChangeTurn).
    static void Turn(RoomClient& mover, RoomClient& other, const std::string& token) {
        Raise(mover, 5, Move(token));
        Raise(mover, 6, json::array(), "all");
        auto place = other.Until("event");
        ASSERT_TRUE(place);
        EXPECT_EQ((*place)["code"], 5);
        EXPECT_EQ((*place)["content"], Move(token));
        auto change = other.Until("event");
        ASSERT_TRUE(change);
        EXPECT_EQ((*change)["code"], 6);
        auto own = mover.Next();
        ASSERT_TRUE(own) << token;
        ASSERT_EQ((*own)["op"], "event") << own->dump();
        EXPECT_EQ((*own)["code"], 6);
    }

    static ServerProcess* server;
    ServerProcess* srv = nullptr;
    Player white, black;
    RoomClient w, b;
    std::string room;
    std::string whiteToken, blackToken;
};

ServerProcess* Referee::server = nullptr;

TEST_F(Referee, InMatchEventsOfTheWrongShapeAreRefusedAndNotRelayed) {
    auto started = Start(white, black, "2");
    ASSERT_EQ(started.code(), 200) << started.body;
    const int match = started.data()["MatchId"];
    // A new player owns designs 1 to 3.
    const std::vector<std::pair<int, json>> bad = {
        {1, json::array({3, white.alias})},
        {1, json::array({3, white.alias, white.id + 1000})},  // someone else's user number
        {1, json::array({3, "Ana", white.id})},                // a name that is not the sender's
        {1, json::array({999999, white.alias, white.id})},     // a design the sender does not own
        {7, json::array({match + 1})},                         // another match's number
        {2, json::array({1})},
        {3, json::array({"x"})},
        {4, json::array({0})},
        {5, json::array({6, 0, "00", 90})},
        {5, json::array({0, 0, "22", 90})},
        {5, json::array({0, 0, "00", 45})},
        {5, json::array({0, 0, "00"})},
        {6, json::array({1})},
        {7, json::array({"12"})},
    };
    for (const auto& [code, content] : bad) {
        Raise(w, code, content);
        EXPECT_NE(Refused(w, code), "") << code << " " << content.dump();
    }
    // A relay would have been queued for Black before White's refusal was sent, so ahead of the pong.
    EXPECT_EQ(b.FramesBeforePong(), json::array()) << "a refused event was relayed";
    // Well-formed handshake events pass and may repeat; codes outside 1-7 are not checked.
    for (int i = 0; i < 2; ++i) {
        Raise(w, 1, json::array({3, white.alias, white.id}));
        Raise(w, 2, json::array());
        Raise(w, 7, json::array({match}));
    }
    Raise(w, 42, json::array({json::object({{"anything", true}}), 1.5}));
    for (int code : {1, 2, 7, 1, 2, 7, 42}) {
        auto m = b.Next();
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["code"], code) << m->dump();
        EXPECT_EQ((*m)["actor"], 1);
    }
}

TEST_F(Referee, TurnsGoInOrderAndPlacementsMustBeLegal) {
    Raise(b, 4, json::array());
    EXPECT_EQ(Refused(b, 4), "not your turn");
    Raise(b, 5, Move("0000c"));
    EXPECT_EQ(Refused(b, 5), "not your turn");
    Raise(w, 6, json::array(), "all");
    EXPECT_EQ(Refused(w, 6), "ChangeTurn only after your own PlaceAndRotate");
    Raise(w, 5, Move("0000c"), "all");
    EXPECT_NE(Refused(w, 5).find("goes to \"others\""), std::string::npos);
    Raise(w, 4, json::array());
    Raise(w, 4, json::array());
    EXPECT_EQ(Refused(w, 4), "StartEnemyTimer was already sent this turn");
    ASSERT_TRUE(b.Until("event"));  // the first StartEnemyTimer
    Turn(w, b, "2211c");
    // Black may not place where the marble now is, nor play twice.
    Raise(b, 5, Move("2211c"));
    // After the clockwise turn of quadrant 11, the hole (2,2) is outside it and still White's.
    EXPECT_NE(Refused(b, 5).find("illegal move"), std::string::npos);
    Raise(b, 5, Move("0000a"));
    Raise(b, 5, Move("0101a"));
    EXPECT_EQ(Refused(b, 5), "the turn must be passed with ChangeTurn first");
    Raise(b, 6, json::array(), "all");
    ASSERT_TRUE(w.Until("event"));
    ASSERT_TRUE(w.Until("event"));
    ASSERT_TRUE(b.Until("event"));  // its own ChangeTurn
    Raise(b, 5, Move("0101a"));
    EXPECT_EQ(Refused(b, 5), "not your turn");
}

TEST_F(Referee, FiveInARowIsRecordedAndTheApiFollowsTheRecord) {
    // Issue: nobody may start a match for someone who never agreed to it.
    Player stranger = NewPlayer();
    EXPECT_EQ(Start(white, stranger, "2").code(), 409);
    EXPECT_EQ(Coins(stranger), 200);
    EXPECT_EQ(Start(white, black, "3").code(), 409);  // not the room's city
    EXPECT_EQ(Coins(white), 200);
    auto first = Start(white, black, "2");
    ASSERT_EQ(first.code(), 200) << first.body;
    int match = first.data()["MatchId"];
    auto again = Start(white, black, "2");
    EXPECT_EQ(again.data()["MatchId"], match);  // once per room
    EXPECT_EQ(Coins(white), 170);
    EXPECT_EQ(Coins(black), 170);
    EXPECT_EQ(Call(white, "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id)).code(), 409);

    std::string moves = kWhiteWins;
    for (size_t i = 0, turn = 0; i < moves.size(); i += 6, ++turn)
        Turn(turn % 2 == 0 ? w : b, turn % 2 == 0 ? b : w, moves.substr(i, 5));
    Raise(b, 5, Move("0000c"));
    EXPECT_EQ(Refused(b, 5), "the match is over");

    auto record = Call(black, "matchrecord?MatchId=" + std::to_string(match));
    ASSERT_EQ(record.code(), 200) << record.body;
    const json& r = record.data();
    EXPECT_EQ(r["Result"], "fiveInARow");
    EXPECT_EQ(r["Winner"], white.id);
    EXPECT_EQ(r["White"], white.id);
    EXPECT_EQ(r["Black"], black.id);
    EXPECT_EQ(r["CityId"], "2");
    ASSERT_EQ(r["Moves"].size(), 11u);
    EXPECT_EQ(r["Moves"][1], json({{"UserId", black.id}, {"Row", 1}, {"Column", 0}, {"Quadrant", "11"}, {"Angle", 90},
                                   {"At", r["Moves"][1]["At"]}}));
    EXPECT_LE(r["Moves"][0]["At"].get<int64_t>(), r["Moves"][10]["At"].get<int64_t>());
    EXPECT_EQ(Call(stranger, "matchrecord?MatchId=" + std::to_string(match)).code(), 403);

    std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=";
    EXPECT_EQ(Call(white, finish + "-1").code(), 409);
    EXPECT_EQ(Call(white, finish + std::to_string(black.id)).code(), 409);
    EXPECT_EQ(Coins(white), 170);
    ASSERT_EQ(Call(white, finish + std::to_string(white.id)).code(), 200);
    EXPECT_EQ(Coins(white), 270);
    EXPECT_EQ(Coins(black), 170);
    // After both leave, the record is read from the store.
    w.Send({{"op", "leave"}});
    b.Send({{"op", "leave"}});
    ASSERT_TRUE(w.Until("connected"));
    ASSERT_TRUE(b.Until("connected"));
    auto stored = Call(white, "matchrecord?MatchId=" + std::to_string(match));
    ASSERT_EQ(stored.code(), 200);
    EXPECT_EQ(stored.data(), r);
}

TEST_F(Referee, AMoverWhoSendsNothingLosesOnTime) {
    // Its own server, with a short turn, so the other tests never race the clock.
    ServerProcess quick({"--rate-limit", "0", "--room-rate", "0", "--turn-seconds", "0.5", "--turn-grace-seconds", "0.2"});
    SetCity(quick, "2", 30, 100);
    Seat(quick);
    auto start = Start(white, black, "2");
    ASSERT_EQ(start.code(), 200);
    int match = start.data()["MatchId"];
    Turn(w, b, "0000c");  // the clock starts with this turn; Black's runs from its ChangeTurn
    // Black lets its turn (0.5 s here) and the grace (0.2 s) pass: the referee decides on its own,
    // and the record says so once it has.
    json decided;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        decided = Call(white, "matchrecord?MatchId=" + std::to_string(match)).data();
        if (decided.is_object() && decided.value("Result", "") == "timeOut") break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(decided.value("Result", ""), "timeOut") << decided.dump();
    Raise(b, 5, Move("0101a"));
    EXPECT_EQ(Refused(b, 5), "the match is over");
    auto r = Call(white, "matchrecord?MatchId=" + std::to_string(match)).data();
    EXPECT_EQ(r["Result"], "timeOut");
    EXPECT_EQ(r["Winner"], white.id);
    EXPECT_EQ(Call(black, "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id)).code(), 200);
}

// White never moves: its clock runs from the match screens on, it loses on time, and the winner's
// report, sent before the referee decided and repeated with its one key, is paid once it has.
TEST_F(Referee, AWhiteWhoNeverMovesLosesOnTimeAndTheEarlyReportIsPaidOnce) {
    ServerProcess quick({"--rate-limit", "0", "--room-rate", "0", "--turn-seconds", "1", "--turn-grace-seconds", "0.5"});
    SetCity(quick, "2", 30, 100);
    Seat(quick);
    auto start = Start(white, black, "2");
    ASSERT_EQ(start.code(), 200);
    int match = start.data()["MatchId"];
    Raise(w, 3, json::array());
    Raise(b, 3, json::array());
    std::string report = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(black.id);
    auto early = srv->Api(report, black.device, "report-1");
    EXPECT_EQ(early.code(), 409) << early.body;
    EXPECT_EQ(early.json["description"], "the match has no result yet");
    // The referee decides 1.5 s after the screens loaded; wait for it (bounded at 30 s).
    json r;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        r = Call(black, "matchrecord?MatchId=" + std::to_string(match)).data();
        if (r.value("Result", "") != "none") break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(r["Result"], "timeOut");
    EXPECT_EQ(r["Winner"], black.id);
    EXPECT_TRUE(r["Moves"].empty());
    auto paid = srv->Api(report, black.device, "report-1");
    ASSERT_EQ(paid.code(), 200) << paid.body;
    EXPECT_EQ(Coins(black), 170 + 100);
    EXPECT_EQ(srv->Api(report, black.device, "report-1").body, paid.body);
    EXPECT_EQ(Call(white, report).code(), 200);  // the other device's report of the settled match
    EXPECT_EQ(Coins(black), 170 + 100);
    EXPECT_EQ(Coins(white), 170);
}

TEST_F(Referee, AFriendRoomsCityIsFixedWhenItIsMade) {
    SetCity(*server, "3", 150, 270);
    Player inviter = NewPlayer(), friendPlayer = NewPlayer();
    RoomClient ci = Connect(inviter), cf = Connect(friendPlayer);
    // A room made without a city starts no match at all.
    std::string bare = "Fr" + std::to_string(inviter.id) + "bare";
    ci.Send({{"op", "create"}, {"name", bare}, {"maxPlayers", 2}});
    ASSERT_TRUE(ci.Until("joined"));
    cf.Send({{"op", "join"}, {"name", bare}});
    ASSERT_TRUE(cf.Until("joined"));
    EXPECT_EQ(Start(inviter, friendPlayer, "2").code(), 409);
    for (RoomClient* c : {&ci, &cf}) {
        c->Send({{"op", "leave"}});
        ASSERT_TRUE(c->Until("connected"));
    }
    // The invitation named city "2": the room carries it, and the inviter cannot start a dearer one.
    std::string name = "Fr" + std::to_string(inviter.id);
    ci.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}}}});
    ASSERT_TRUE(ci.Until("joined"));
    cf.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(cf.Until("joined"));
    EXPECT_EQ(Start(inviter, friendPlayer, "3").code(), 409);
    EXPECT_EQ(Start(friendPlayer, inviter, "3").code(), 409);
    EXPECT_EQ(Coins(inviter), 200);
    EXPECT_EQ(Coins(friendPlayer), 200);
    auto start = Start(inviter, friendPlayer, "2");
    ASSERT_EQ(start.code(), 200) << start.body;
    EXPECT_EQ(Coins(friendPlayer), 170);
    EXPECT_EQ(Start(friendPlayer, inviter, "2").data()["MatchId"], start.data()["MatchId"]);
    EXPECT_EQ(Coins(friendPlayer), 170);
}

TEST_F(Referee, APlayerWhoLeavesLoses) {
    Player inviter = NewPlayer(), friendPlayer = NewPlayer();
    RoomClient ci = Connect(inviter), cf = Connect(friendPlayer);
    std::string name = "Fr" + std::to_string(inviter.id);
    ci.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"playerTtlMs", 5}, {"props", {{"map", "2"}}}});
    ASSERT_TRUE(ci.Until("joined"));
    cf.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(cf.Until("joined"));
    auto start = Start(inviter, friendPlayer, "2");
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];
    ASSERT_TRUE(ci.Until("playerJoined"));
    Turn(ci, cf, "0000c");  // a match with a move: leaving it loses it
    cf.Drop();  // the connection is lost: its seat is held for the rejoin grace, then given up
    auto away = ci.Until("playerAway");
    ASSERT_TRUE(away);
    EXPECT_EQ((*away)["graceMs"], 2000);
    ASSERT_TRUE(ci.Until("playerLeft"));
    auto r = Call(inviter, "matchrecord?MatchId=" + std::to_string(match)).data();
    EXPECT_EQ(r["Result"], "playerLeft");
    EXPECT_EQ(r["Winner"], inviter.id);
    EXPECT_EQ(r["CityId"], "2");
    EXPECT_EQ(Call(inviter, "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(inviter.id)).code(), 200);
}

// White's connection is lost after its first move; Black plays its turn meanwhile. White comes
// back on a new connection with its token, gets Black's move and turn change once, in order, and
// the match is played to its end. Other tokens, users and a finished match are refused.
TEST_F(Referee, ALostConnectionRejoinsAndTheMatchPlaysOn) {
    ServerProcess patient({"--rate-limit", "0", "--room-rate", "0", "--rejoin-grace", "60"});
    SetCity(patient, "2", 30, 100);
    Seat(patient);
    ASSERT_GE(whiteToken.size(), 32u);  // at least 128 bits in hex
    auto start = Start(white, black, "2");
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];
    const std::string moves = kWhiteWins;
    Turn(w, b, moves.substr(0, 5));
    w.Drop();
    auto away = b.Until("playerAway");
    ASSERT_TRUE(away);
    EXPECT_EQ(*away, json({{"op", "playerAway"}, {"actor", 1}, {"graceMs", 60000}}));
    Raise(b, 5, Move(moves.substr(6, 5)));
    Raise(b, 6, json::array(), "all");
    auto own = b.Until("event");  // its own ChangeTurn: both were accepted
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)["code"], 6);

    RoomClient stranger = Connect(black);  // the other player's device, with White's token
    stranger.Send({{"op", "rejoin"}, {"name", room}, {"token", whiteToken}, {"id", 1}});
    auto refused = stranger.Until("rejoinFailed");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["reason"], "the seat is another user's");

    RoomClient again = Connect(white);
    again.Send({{"op", "rejoin"}, {"name", room}, {"token", whiteToken}, {"id", 2}});
    auto rejoined = again.Next();
    ASSERT_TRUE(rejoined);
    ASSERT_EQ((*rejoined)["op"], "rejoined") << rejoined->dump();
    EXPECT_EQ((*rejoined)["actor"], 1);
    EXPECT_EQ((*rejoined)["missed"],
              json::array({{{"op", "event"}, {"code", 5}, {"content", Move(moves.substr(6, 5))}, {"actor", 2}},
                           {{"op", "event"}, {"code", 6}, {"content", json::array()}, {"actor", 2}}}));
    auto backAgain = b.Until("playerBack");
    ASSERT_TRUE(backAgain);
    EXPECT_EQ((*backAgain)["actor"], 1);
    // Nothing of the absence comes again: the frames queued for White before a ping are none.
    EXPECT_EQ(again.FramesBeforePong(), json::array());

    for (size_t i = 12, turn = 2; i < moves.size(); i += 6, ++turn)
        Turn(turn % 2 == 0 ? again : b, turn % 2 == 0 ? b : again, moves.substr(i, 5));
    auto record = Call(black, "matchrecord?MatchId=" + std::to_string(match));
    ASSERT_EQ(record.code(), 200) << record.body;
    EXPECT_EQ(record.data()["Result"], "fiveInARow");
    EXPECT_EQ(record.data()["Winner"], white.id);

    b.Drop();
    ASSERT_TRUE(again.Until("playerLeft"));  // a decided match holds no seat
    RoomClient late = Connect(black);
    late.Send({{"op", "rejoin"}, {"name", room}, {"token", blackToken}});
    auto over = late.Until("rejoinFailed");
    ASSERT_TRUE(over);
    EXPECT_EQ((*over)["reason"], "the match is finished");
}

// A player who leaves before the first move leaves a void match: the one who stayed gets its fee
// back at once (the room service refunds it as the match ends), the leaver's fee is kept, and
// nobody can report a result. refundmatch tells each player what it got back, as often as asked.
TEST_F(Referee, LeavingBeforeTheFirstMoveGivesTheOtherPlayerItsFeeBack) {
    auto start = Start(white, black, "2");
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];
    const std::string refund = "refundmatch?MatchId=" + std::to_string(match) + "&UserId=";
    EXPECT_EQ(Call(white, refund + std::to_string(white.id)).code(), 409);  // not ended yet
    for (RoomClient* c : {&w, &b}) {
        Raise(*c, 2, json::array());
        Raise(*c, 3, json::array());
    }
    ASSERT_TRUE(w.Until("event"));
    ASSERT_TRUE(b.Until("event"));
    EXPECT_EQ(Coins(white), 170);
    b.Send({{"op", "leave"}});
    ASSERT_TRUE(w.Until("playerLeft"));
    // The room service's own refund follows the end of the match on its thread.
    int coins = 0;
    for (int i = 0; i < 500 && (coins = Coins(white)) != 200; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(coins, 200);
    for (int i = 0; i < 2; ++i) {
        auto mine = Call(white, refund + std::to_string(white.id));
        ASSERT_EQ(mine.code(), 200) << mine.body;
        EXPECT_EQ(mine.data()["Refund"], 30);
        EXPECT_EQ(mine.data()["Coins"], 200);
    }
    auto leaver = Call(black, refund + std::to_string(black.id));
    ASSERT_EQ(leaver.code(), 200) << leaver.body;
    EXPECT_EQ(leaver.data()["Refund"], 0);
    EXPECT_EQ(Coins(black), 170);
    EXPECT_EQ(Call(black, refund + std::to_string(white.id)).code(), 403);  // not its player
    Player stranger = NewPlayer();
    EXPECT_EQ(Call(stranger, refund + std::to_string(stranger.id)).code(), 403);
    EXPECT_EQ(Call(white, "refundmatch?MatchId=999999&UserId=" + std::to_string(white.id)).code(), 404);
    EXPECT_EQ(Call(white, "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id)).code(), 409);
    EXPECT_EQ(Coins(white), 200);
    auto r = Call(white, "matchrecord?MatchId=" + std::to_string(match)).data();
    EXPECT_EQ(r["Result"], "playerLeft");
    EXPECT_TRUE(r["Moves"].empty());
    EXPECT_GT(r["Loading"]["White"]["GameScene"].get<int64_t>(), 0);
    EXPECT_GT(r["Loading"]["Black"]["LoadingScene"].get<int64_t>(), 0);
}

}  // namespace

namespace {

// The server dies (kill -9) with one match decided but not reported and one in play; started
// again on its database, it pays the first as recorded and gives both fees of the second back.
TEST_F(Referee, AfterACrashDecidedMatchesArePaidAndUnfinishedOnesRefunded) {
    namespace fs = std::filesystem;
    korvish::test::TempDir folder("korvish-crash");
    fs::path dir = folder.path();
    const std::string db = "sqlite:" + (dir / "k.db").string();
    std::vector<std::string> args = {"--rate-limit", "0", "--room-rate", "0", "--database", db,
                                     "--match-sweep-seconds", "0.2", "--unreported-result-seconds", "1",
                                     "--unrecorded-match-seconds", "2"};
    auto first = std::make_unique<ServerProcess>(args);
    auto city = RunServerBinary({"--database", db, "admin", "city", "set", "2", "--fee", "30", "--prize", "100"}, 30);
    ASSERT_EQ(city.exitCode, 0) << city.output;
    Seat(*first);
    Player played[2] = {white, black};
    auto start = Start(white, black, "2");
    ASSERT_EQ(start.code(), 200) << start.body;
    int decided = start.data()["MatchId"];
    std::string moves = kWhiteWins;
    for (size_t i = 0, turn = 0; i < moves.size(); i += 6, ++turn)
        Turn(turn % 2 == 0 ? w : b, turn % 2 == 0 ? b : w, moves.substr(i, 5));
    // Nobody reports it; once both are out of the room its record is the stored one.
    w.Send({{"op", "leave"}});
    b.Send({{"op", "leave"}});
    ASSERT_TRUE(w.Until("connected"));
    ASSERT_TRUE(b.Until("connected"));
    auto stored = Call(white, "matchrecord?MatchId=" + std::to_string(decided));
    ASSERT_EQ(stored.code(), 200) << stored.body;
    ASSERT_EQ(stored.data()["Result"], "fiveInARow");

    Seat(*first);
    auto second = Start(white, black, "2");
    ASSERT_EQ(second.code(), 200) << second.body;
    int cut = second.data()["MatchId"];
    Turn(w, b, "5501c");
    // The move is in the database before the crash (the room writes each one as it is played).
    auto storedMoves = [&] {
        sqlite3* file = nullptr;
        size_t n = 0;
        if (sqlite3_open_v2((dir / "k.db").string().c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            std::string q = "SELECT record FROM match_records WHERE match_id = " + std::to_string(cut);
            if (sqlite3_prepare_v2(file, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                n = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))["Moves"].size();
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return n;
    };
    auto stored1 = std::chrono::steady_clock::now() + 20s;
    while (storedMoves() < 1 && std::chrono::steady_clock::now() < stored1) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(storedMoves(), 1u);
    first->Kill();
    first.reset();

    ServerProcess again(args);
    srv = &again;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    auto open = [&] { return Coins(white) != 200 || Coins(black) != 200 || Coins(played[0]) != 270; };
    while (open() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Coins(played[0]), 200 - 30 + 100) << "the decided match is paid as recorded";
    EXPECT_EQ(Coins(played[1]), 200 - 30);
    EXPECT_EQ(Coins(white), 200) << "the unfinished match's fees are back";
    EXPECT_EQ(Coins(black), 200);
    // A report afterwards is refused and changes nothing; its record keeps the move played.
    auto late = Call(white, "finishmatch?MatchId=" + std::to_string(cut) + "&Winner=" + std::to_string(white.id));
    EXPECT_EQ(late.code(), 409) << late.body;
    EXPECT_EQ(Coins(white), 200);
    auto record = Call(black, "matchrecord?MatchId=" + std::to_string(cut));
    ASSERT_EQ(record.code(), 200) << record.body;
    EXPECT_EQ(record.data()["Result"], "none");
    EXPECT_EQ(record.data()["Moves"].size(), 1u) << record.body;
    auto audit = RunServerBinary({"--database", db, "admin", "audit"}, 30);
    EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
}

}  // namespace

// A node asked to stop in the middle of a match: it says it is draining, refuses new rooms, lets
// the match play to its end and be paid, tells its connections why they close, and exits by
// itself once nothing is left in play, long before its drain limit.
TEST_F(Referee, ASigtermedNodeDrainsItsLiveMatchThenExitsByItself) {
    ServerProcess node({"--rate-limit", "0", "--room-rate", "0", "--drain-seconds", "40"});
    SetCity(node, "2", 30, 100);
    Seat(node);
    auto started = Start(white, black, "2");
    ASSERT_EQ(started.code(), 200) << started.body;
    const int match = started.data()["MatchId"];
    const std::string moves = kWhiteWins;
    const size_t half = 4;
    for (size_t turn = 0; turn < half; ++turn)
        Turn(turn % 2 == 0 ? w : b, turn % 2 == 0 ? b : w, moves.substr(turn * 6, 5));

    node.Terminate();
    HttpReply ready;
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        ready = node.Get("/readyz", {});
    } while (ready.status != 503 && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(ready.status, 503) << ready.body;
    EXPECT_NE(ready.body.find("node: draining"), std::string::npos) << ready.body;

    // New play is refused with the reason; the node still answers the API.
    Player late = NewPlayer();
    RoomClient l = Connect(late);
    l.Send({{"op", "create"}, {"name", room + "_late"}, {"maxPlayers", 2}});
    auto refused = l.Until("createFailed");
    ASSERT_TRUE(refused) << "a create on a draining node was not refused";
    EXPECT_EQ((*refused)["reason"], "this server is stopping; connect again");
    l.Send({{"op", "joinRandom"}});
    ASSERT_TRUE(l.Until("joinRandomFailed"));
    l.Send({{"op", "join"}, {"name", room}});
    ASSERT_TRUE(l.Until("joinFailed"));

    for (size_t turn = half; turn * 6 < moves.size(); ++turn)
        Turn(turn % 2 == 0 ? w : b, turn % 2 == 0 ? b : w, moves.substr(turn * 6, 5));
    std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id);
    ASSERT_EQ(Call(white, finish).code(), 200);
    EXPECT_EQ(Coins(white), 270);
    EXPECT_EQ(Coins(black), 170);
    EXPECT_FALSE(node.ExitWithin(0ms)) << "the node left before its players did";

    // Once both have left the decided match the node closes its connections with the cause and ends.
    w.Send({{"op", "leave"}});
    b.Send({{"op", "leave"}});
    auto cause = l.Until("disconnected");
    ASSERT_TRUE(cause) << "no disconnected frame before the close";
    EXPECT_EQ((*cause)["cause"], "the server is stopping; connect again");
    EXPECT_EQ(node.ExitWithin(30s), std::optional<int>(0));
}
