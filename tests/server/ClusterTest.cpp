// Two korvish-server nodes on one PostgreSQL and one Redis: players of different nodes meet by
// random join and play across them, a match settles once wherever its report arrives, push
// messages reach their device on whichever node it is connected to (or wait for it there), and a
// node that dies ends its matches for the players of the other node.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "RoomClient.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Player {
    std::string device;
    int id = 0;
    std::string token;  // its push channel's token
};

constexpr const char* kPushPath = "/korvish/push";

// White wins on the eleventh move, in the rules library's move-list form.
const char* kWhiteWins = "5501c-1011a-3301a-5010a-5500c-1411c-4501a-1110c-5101c-2411c-5200c";

json Move(const std::string& token) {
    return json::array({token[0] - '0', token[1] - '0', token.substr(2, 2), token[4] == 'c' ? -90 : 90});
}

bool Sql(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    return ok;
}

class Cluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* pg = std::getenv("KORVISH_TEST_POSTGRES");
        const char* redis = std::getenv("KORVISH_TEST_REDIS");
        if (!pg || !*pg || !redis || !*redis) return;
        serverUrl = pg;
        redisUrl = redis;
        database = "k_cluster_" + std::to_string(::getpid());
        Sql(serverUrl, "DROP DATABASE IF EXISTS " + database);
        Sql(serverUrl, "CREATE DATABASE " + database);
        url = serverUrl.substr(0, serverUrl.rfind('/') + 1) + database;
        a = new ServerProcess(Args());
        b = new ServerProcess(Args());
        auto city = RunServerBinary({"--database", url, "admin", "city", "set", "2", "--fee", "30", "--prize", "100"}, 30);
        EXPECT_EQ(city.exitCode, 0) << city.output;
    }
    static void TearDownTestSuite() {
        delete a;
        delete b;
        a = b = nullptr;
        if (!database.empty()) Sql(serverUrl, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    }
    static std::vector<std::string> Args() {
        // The house plays without its waits, so a match against it moves on as fast as the test does.
        return {"--rate-limit", "0", "--room-rate", "0", "--database", url, "--redis", redisUrl,
                "--house-pace-percent", "0"};
    }
    void SetUp() override {
        if (!a)
            GTEST_SKIP() << "KORVISH_TEST_POSTGRES and KORVISH_TEST_REDIS are not both set, so the cluster is NOT "
                            "tested here; scripts/test starts private servers and sets them";
    }

    static Player Register(ServerProcess& on) {
        Player p{NewDevice(), 0, ""};
        auto r = on.Api("init?UDID=" + p.device, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        return p;
    }
    static RoomClient Connect(ServerProcess& on, const Player& p) {
        RoomClient c;
        EXPECT_EQ(c.Open(on.port, p.device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    }
    static std::string Unique(const std::string& stem) {
        static int n = 0;
        return stem + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    static json CreateOp(const std::string& name, const std::string& map) {
        return {{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", map}}}, {"lobbyProps", {"map"}}};
    }
    static json RandomOp(const std::string& map) {
        return {{"op", "joinRandom"}, {"props", {{"map", map}}}, {"maxPlayers", 2}};
    }
    // Opens the device's push channel on `on` and reads its token.
    static RoomClient PushOpen(ServerProcess& on, Player& p) {
        RoomClient c;
        EXPECT_EQ(c.Open(on.port, p.device, kPushPath), 101);
        auto hello = c.Next();
        EXPECT_TRUE(hello && (*hello)["op"] == "token") << (hello ? hello->dump() : "nothing");
        if (hello) p.token = (*hello)["token"].get<std::string>();
        return c;
    }
    // Opens the channel and stores its token as the player's push id.
    static RoomClient PushRegister(ServerProcess& on, Player& p) {
        RoomClient c = PushOpen(on, p);
        auto r = on.Api("setfirebaseid?UserId=" + std::to_string(p.id) + "&Firebaseid=" + p.token, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        return c;
    }
    // `from` asks `to` through `on`; the friendship number of the waiting request, read on `seenOn`.
    static int Ask(ServerProcess& on, const Player& from, ServerProcess& seenOn, const Player& to) {
        auto r = on.Api("friendrequest?UserId1=" + std::to_string(from.id) + "&UserId2=" + std::to_string(to.id),
                        from.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        json list = seenOn.Api("friends?UserId=" + std::to_string(to.id), to.device).data()["List"];
        for (const auto& f : list)
            if (f["UserId"] == from.id && f["State"] == 4) return f["FriendshipId"].get<int>();
        ADD_FAILURE() << "no waiting request in " << list.dump();
        return 0;
    }
    static void Befriend(const Player& x, const Player& y) {
        int id = Ask(*a, x, *b, y);
        auto r = b->Api("respondfriendshiprequest?FriendshipId=" + std::to_string(id) + "&State=1", y.device);
        EXPECT_EQ(r.code(), 200) << r.body;
    }
    // The alias is a new player's as the server holds it (the receiver is shown that one).
    static json PushData(const std::string& type, const Player& from, const Player& to) {
        json d = {{"receiver", std::to_string(to.id)}, {"type", type},     {"userID", std::to_string(from.id)},
                  {"alias", "مهمان"},                  {"avatarID", "2"}, {"receiverUserID", std::to_string(to.id)}};
        if (type == "playRequest") d["cityID"] = "2";
        if (type == "playResponse") d["response"] = "True";
        return d;
    }
    static json SendOp(const std::string& messageId, const json& data) {
        return {{"op", "send"}, {"messageId", messageId}, {"data", data}};
    }
    // `receiver` gets exactly this message, and acknowledges it when asked to.
    static void ExpectMessage(RoomClient& receiver, const std::string& messageId, const json& data, bool ack = true) {
        auto got = receiver.Next();
        ASSERT_TRUE(got) << "no message " << messageId;
        EXPECT_EQ(*got, json({{"op", "message"}, {"messageId", messageId}, {"data", data}}));
        if (ack) receiver.Send({{"op", "ack"}, {"messageId", messageId}});
    }
    // White (on `w`) and Black play kWhiteWins to the end; each sees the other's moves.
    static void PlayWhiteWins(RoomClient& w, RoomClient& bl) {
        std::string moves = kWhiteWins;
        for (size_t i = 0, turn = 0; i < moves.size(); i += 6, ++turn) {
            RoomClient& mover = turn % 2 == 0 ? w : bl;
            RoomClient& waiting = turn % 2 == 0 ? bl : w;
            mover.Send({{"op", "raise"}, {"code", 5}, {"content", Move(moves.substr(i, 5))}, {"to", "others"}});
            mover.Send({{"op", "raise"}, {"code", 6}, {"content", json::array()}, {"to", "all"}});
            auto place = waiting.Until("event");
            ASSERT_TRUE(place) << "turn " << turn;
            ASSERT_EQ((*place)["code"], 5) << place->dump();
            EXPECT_EQ((*place)["content"], Move(moves.substr(i, 5)));
            ASSERT_TRUE(waiting.Until("event"));
            ASSERT_TRUE(mover.Until("event"));
        }
    }
    // Reports White's win on `on` (once the decided record is stored), again on both nodes with
    // the same key and with others: White and Black are paid once and the audit balances.
    static void FinishPaidOnce(ServerProcess& on, int match, const Player& white, const Player& black) {
        std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id);
        HttpReply first;
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            first = on.Api(finish, white.device, "fin-" + std::to_string(match));
            if (first.code() == 200) break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(first.code(), 200) << first.body;
        EXPECT_EQ(a->Api(finish, white.device, "fin-" + std::to_string(match)).body, first.body);
        b->Api(finish, white.device, Unique("other-key"));
        a->Api(finish, black.device, Unique("other-key"));
        EXPECT_EQ(Coins(*a, white), 200 - 30 + 100);
        EXPECT_EQ(Coins(*b, black), 200 - 30);
        auto audit = RunServerBinary({"--database", url, "admin", "audit"}, 30);
        EXPECT_EQ(audit.exitCode, 0) << audit.output;
        EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
    }
    static int Coins(ServerProcess& on, const Player& p) {
        return on.Api("profile?UserId=" + std::to_string(p.id), p.device).data()["UserInfo"]["Coins"].get<int>();
    }

    static std::string serverUrl, redisUrl, database, url;
    static ServerProcess* a;
    static ServerProcess* b;
};

std::string Cluster::serverUrl, Cluster::redisUrl, Cluster::database, Cluster::url;
ServerProcess* Cluster::a = nullptr;
ServerProcess* Cluster::b = nullptr;

TEST_F(Cluster, PlayersOfTwoNodesMeetAndTheirEventsCrossInOrder) {
    Player host = Register(*a), guest = Register(*b);
    RoomClient ch = Connect(*a, host), cg = Connect(*b, guest);
    std::string map = Unique("m"), name = Unique("Room");
    ch.Send(CreateOp(name, map));
    ASSERT_TRUE(ch.Until("joined"));
    // The name is taken on every node.
    RoomClient other = Connect(*b, Register(*b));
    other.Send(CreateOp(name, Unique("x")));
    auto refused = other.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["op"], "createFailed") << refused->dump();

    json random = RandomOp(map);
    random["id"] = 7;
    cg.Send(random);
    auto joined = cg.Until("joined");
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["id"], 7);
    EXPECT_EQ((*joined)["room"]["name"], name);
    EXPECT_EQ((*joined)["room"]["players"], json::array({{{"actor", 1}, {"userId", host.id}},
                                                          {{"actor", 2}, {"userId", guest.id}}}));
    auto seen = ch.Until("playerJoined");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["userId"], guest.id);

    // The room is full: a third player on either node finds nothing.
    other.Send(RandomOp(map));
    EXPECT_EQ((*other.Until("joinRandomFailed"))["op"], "joinRandomFailed");

    constexpr int kEvents = 40;
    for (int i = 0; i < kEvents; ++i) {
        cg.Send({{"op", "raise"}, {"code", 20}, {"content", {i}}, {"to", "others"}});
        ch.Send({{"op", "raise"}, {"code", 21}, {"content", {i}}, {"to", "all"}});
    }
    int fromGuest = 0, fromHost = 0, ownEcho = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((fromGuest < kEvents || fromHost < kEvents || ownEcho < kEvents) && std::chrono::steady_clock::now() < deadline) {
        if (auto m = ch.Next(10ms)) {
            ASSERT_EQ((*m)["op"], "event") << m->dump();
            if ((*m)["code"] == 20) EXPECT_EQ((*m)["content"][0], fromGuest++);
            else EXPECT_EQ((*m)["content"][0], ownEcho++);
        }
        if (auto m = cg.Next(10ms)) {
            ASSERT_EQ((*m)["op"], "event") << m->dump();
            EXPECT_EQ((*m)["code"], 21);
            EXPECT_EQ((*m)["actor"], 1);
            EXPECT_EQ((*m)["content"][0], fromHost++);
        }
    }
    EXPECT_EQ(fromGuest, kEvents);
    EXPECT_EQ(fromHost, kEvents);
    EXPECT_EQ(ownEcho, kEvents);
    // Leaving from the remote node is seen at once; the player is back on its own node.
    cg.Send({{"op", "leave"}, {"id", 9}});
    EXPECT_EQ(*cg.Next(), json({{"op", "left"}, {"id", 9}}));
    EXPECT_EQ((*cg.Next())["op"], "connected");
    auto left = ch.Until("playerLeft");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["actor"], 2);
    // The place is open again, for a player of either node, once the room's node has listed it.
    std::optional<json> again;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         !(again && (*again)["op"] == "joined") && std::chrono::steady_clock::now() < until;) {
        if (again) std::this_thread::sleep_for(100ms);
        other.Send(RandomOp(map));
        again = other.Next();
    }
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["op"], "joined") << again->dump();
}

TEST_F(Cluster, TheLastPlaceGoesToOneJoinerOfAllNodes) {
    Player host = Register(*a);
    RoomClient ch = Connect(*a, host);
    std::string map = Unique("last");
    ch.Send(CreateOp(Unique("Last"), map));
    ASSERT_TRUE(ch.Until("joined"));
    std::vector<RoomClient> joiners;
    for (int i = 0; i < 6; ++i) {
        ServerProcess& on = i % 2 ? *a : *b;
        joiners.push_back(Connect(on, Register(on)));
    }
    for (auto& j : joiners) j.Send(RandomOp(map));
    int joined = 0, failed = 0;
    for (auto& j : joiners) {
        auto m = j.Next(10s);
        ASSERT_TRUE(m);
        if ((*m)["op"] == "joined") ++joined;
        else if ((*m)["op"] == "joinRandomFailed") ++failed;
        else ADD_FAILURE() << m->dump();
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(failed, 5);
}

TEST_F(Cluster, AMatchPlayedAcrossNodesSettlesOnceWhereverItIsReported) {
    Player white = Register(*a), black = Register(*b);
    RoomClient w = Connect(*a, white), bl = Connect(*b, black);
    std::string map = "2";
    std::string name = Unique("Match");
    w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", map}, {"tag", name}}},
            {"lobbyProps", {"map", "tag"}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "joinRandom"}, {"props", {{"map", map}, {"tag", name}}}, {"maxPlayers", 2}});
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    // Started through the node the room is not on, repeated through the other: one match.
    auto start = b->Api("startmatch?UserId1=" + std::to_string(black.id) + "&UserId2=" + std::to_string(white.id) +
                            "&CityId=2", black.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];
    auto repeat = a->Api("startmatch?UserId1=" + std::to_string(white.id) + "&UserId2=" + std::to_string(black.id) +
                             "&CityId=2", white.device, Unique("s"));
    EXPECT_EQ(repeat.data()["MatchId"], match) << repeat.body;
    // The record of the match in play is read on the node the room is not on.
    auto record = b->Api("matchrecord?MatchId=" + std::to_string(match), black.device);
    ASSERT_EQ(record.code(), 200) << record.body;
    EXPECT_EQ(record.data()["Result"], "none");
    EXPECT_EQ(record.data()["White"], white.id);
    EXPECT_EQ(record.data()["Black"], black.id);

    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(w, bl));
    // Reported on the other node, again on both, and with another key: paid once.
    FinishPaidOnce(*b, match, white, black);
}

// The player waits for the house in a closed room of node a; its start reaches node b, twice at
// once through both nodes, and again with the first key: the house sits down on node a, every
// answer names the one match, the fee is taken once, and the house's win settles through node b.
TEST_F(Cluster, TheHouseSitsDownOnTheRoomsNodeWhicheverNodeTheStartReaches) {
    Player p = Register(*a);
    RoomClient room = Connect(*a, p);
    room.Send({{"op", "create"}, {"name", Unique("House")}, {"maxPlayers", 2}, {"open", false}, {"visible", false},
               {"props", {{"map", "2"}}}});
    ASSERT_TRUE(room.Until("joined"));
    const std::string start = "startmatch?UserId1=" + std::to_string(p.id) + "&UserId2=65&CityId=2";
    const std::string key = Unique("h");
    HttpReply throughB, throughA;
    std::thread other([&] { throughA = a->Api(start, p.device, Unique("h")); });
    throughB = b->Api(start, p.device, key);
    other.join();
    ASSERT_EQ(throughB.code(), 200) << throughB.body;
    ASSERT_EQ(throughA.code(), 200) << throughA.body;
    int match = throughB.data()["MatchId"];
    EXPECT_EQ(throughA.data()["MatchId"], match);
    auto repeat = b->Api(start, p.device, key);
    EXPECT_EQ(repeat.code(), 200) << repeat.body;
    EXPECT_EQ(repeat.data()["MatchId"], match);
    EXPECT_EQ(Coins(*b, p), 200 - 30);

    // Next event of `code` from the house (actor 2); nothing refused on the way.
    auto fromHouse = [&](int code) -> std::optional<json> {
        for (std::optional<json> f; (f = room.Next());) {
            EXPECT_NE((*f)["op"], "refused") << f->dump();
            if ((*f)["op"] == "event" && (*f)["actor"] == 2 && (*f)["code"] == code) return f;
        }
        return std::nullopt;
    };
    auto disguise = fromHouse(1);
    ASSERT_TRUE(disguise) << "the house did not sit down on the room's node";
    EXPECT_EQ((*disguise)["content"][2], 65);
    for (int code : {2, 3}) {
        room.Send({{"op", "raise"}, {"code", code}, {"to", "others"}, {"content", json::array()}});
        ASSERT_TRUE(fromHouse(code)) << "the house did not answer loading stage " << code;
    }
    room.Send({{"op", "raise"}, {"code", 4}, {"to", "others"}, {"content", json::array()}});
    room.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {2, 2, "00", -90}}});
    room.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
    ASSERT_TRUE(fromHouse(5)) << "the house did not play";
    ASSERT_TRUE(fromHouse(6)) << "the house did not pass its turn";
    room.Send({{"op", "leave"}});
    ASSERT_TRUE(room.Until("left"));
    // The player left after the first moves: the house won, settled once through the other node.
    const std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=65";
    HttpReply settled;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        settled = b->Api(finish, p.device, "fin-" + std::to_string(match));
        if (settled.code() == 200) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(settled.code(), 200) << settled.body;
    EXPECT_EQ(Coins(*a, p), 200 - 30);
    auto audit = RunServerBinary({"--database", url, "admin", "audit"}, 30);
    EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
}

// Without a room to sit down in on either node, a start through either node is refused at once
// and takes nothing.
TEST_F(Cluster, AStartWithoutAWaitingRoomOnAnyNodeTakesNothing) {
    Player p = Register(*b);
    RoomClient elsewhere = Connect(*a, p);
    elsewhere.Send({{"op", "create"}, {"name", Unique("House")}, {"maxPlayers", 2}, {"open", false},
                    {"visible", false}, {"props", {{"map", "3"}}}});
    ASSERT_TRUE(elsewhere.Until("joined"));
    for (ServerProcess* on : {a, b}) {
        auto r = on->Api("startmatch?UserId1=" + std::to_string(p.id) + "&UserId2=65&CityId=2", p.device, Unique("h"));
        EXPECT_EQ(r.code(), 409) << "the waiting room is of another city: " << r.body;
    }
    elsewhere.Send({{"op", "leave"}});
    ASSERT_TRUE(elsewhere.Until("left"));
    auto r = b->Api("startmatch?UserId1=" + std::to_string(p.id) + "&UserId2=65&CityId=2", p.device, Unique("h"));
    EXPECT_EQ(r.code(), 409) << r.body;
    EXPECT_EQ(Coins(*a, p), 200);
}

// Black plays from node b in a room of node a. Its connection is lost: its seat on node a is held,
// and a rejoin sent to node b (which does not hold the room) and later to node a takes it back,
// with the event raised meanwhile once; the match then plays to its end.
TEST_F(Cluster, ARejoinOnEitherNodeTakesTheSeatBackOnTheRoomsNode) {
    Player white = Register(*a), black = Register(*b);
    RoomClient w = Connect(*a, white), bl = Connect(*b, black);
    std::string name = Unique("Back");
    w.Send(CreateOp(name, "2"));
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "join"}, {"name", name}});
    auto joined = bl.Until("joined");
    ASSERT_TRUE(joined);
    std::string token = joined->value("rejoinToken", "");
    ASSERT_FALSE(token.empty()) << joined->dump();
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = a->Api("startmatch?UserId1=" + std::to_string(white.id) + "&UserId2=" + std::to_string(black.id) +
                            "&CityId=2", white.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;

    RoomClient* seat = &bl;
    RoomClient again[2];
    ServerProcess* through[2] = {b, a};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? "through the other node" : "through the room's node");
        seat->Drop();
        auto away = w.Until("playerAway");
        ASSERT_TRUE(away);
        EXPECT_EQ((*away)["actor"], 2);
        // Raised to all, so White's own copy shows the room's node has taken it before the rejoin
        // (sent on another connection) can get there first.
        w.Send({{"op", "raise"}, {"code", 100}, {"content", {n}}, {"to", "all"}});
        auto own = w.Until("event");
        ASSERT_TRUE(own);
        ASSERT_EQ((*own)["code"], 100) << own->dump();
        again[n] = Connect(*through[n], black);
        again[n].Send({{"op", "rejoin"}, {"name", name}, {"token", token}, {"id", 5}});
        auto back = again[n].Until("rejoined");
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)["actor"], 2);
        EXPECT_EQ((*back)["id"], 5);
        EXPECT_EQ((*back)["missed"], json::array({{{"op", "event"}, {"code", 100}, {"content", {n}}, {"actor", 1}}}));
        ASSERT_TRUE(w.Until("playerBack"));
        seat = &again[n];
    }
    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(w, *seat));
}

TEST_F(Cluster, AFriendRequestCrossesNodesAndIsAcceptedOnTheOther) {
    Player asker = Register(*a), asked = Register(*b);
    RoomClient pa = PushRegister(*a, asker), pb = PushRegister(*b, asked);
    int friendship = Ask(*a, asker, *b, asked);
    json request = PushData("friendRequest", asker, asked);
    request["friendshipID"] = std::to_string(friendship);
    pa.Send(SendOp("fr-1", request));
    EXPECT_EQ(*pa.Next(), json({{"op", "sent"}, {"messageId", "fr-1"}}));
    ExpectMessage(pb, "fr-1", request);
    // The checks stay the sender node's, against the shared database: a request nobody asked
    // for through the API is refused.
    json unasked = PushData("friendRequest", asked, asker);
    unasked["friendshipID"] = std::to_string(friendship);
    pb.Send(SendOp("fr-2", unasked));
    auto refused = pb.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["op"], "refused") << refused->dump();
    EXPECT_EQ(pa.FramesBeforePong(), json::array());

    auto accept = b->Api("respondfriendshiprequest?FriendshipId=" + std::to_string(friendship) + "&State=1",
                         asked.device);
    ASSERT_EQ(accept.code(), 200) << accept.body;
    bool friends = false;
    json list = a->Api("friends?UserId=" + std::to_string(asker.id), asker.device).data()["List"];
    for (const auto& f : list)
        if (f["UserId"] == asked.id && f["State"] == 1) friends = true;
    EXPECT_TRUE(friends);
}

TEST_F(Cluster, AnInvitationCrossesNodesIntoAFriendMatchThatPaysOnce) {
    Player inviter = Register(*a), invited = Register(*b);
    Befriend(inviter, invited);
    RoomClient pa = PushRegister(*a, inviter), pb = PushRegister(*b, invited);
    json invitation = PushData("playRequest", inviter, invited);
    pa.Send(SendOp("inv-1", invitation));
    EXPECT_EQ((*pa.Next())["op"], "sent");
    ExpectMessage(pb, "inv-1", invitation);
    json answer = PushData("playResponse", invited, inviter);
    pb.Send(SendOp("ans-1", answer));
    EXPECT_EQ((*pb.Next())["op"], "sent");
    ExpectMessage(pa, "ans-1", answer);

    // The inviter's friend room on A, joined by its name from B.
    RoomClient w = Connect(*a, inviter), bl = Connect(*b, invited);
    const std::string room = "Fr" + std::to_string(inviter.id);
    w.Send({{"op", "create"}, {"name", room}, {"maxPlayers", 2}, {"props", {{"map", "2"}}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "join"}, {"name", room}});
    auto joined = bl.Until("joined");
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["room"]["name"], room);
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = a->Api("startmatch?UserId1=" + std::to_string(inviter.id) + "&UserId2=" +
                            std::to_string(invited.id) + "&CityId=2",
                        inviter.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;
    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(w, bl));
    FinishPaidOnce(*b, start.data()["MatchId"].get<int>(), inviter, invited);
}

TEST_F(Cluster, AMessageForADeviceConnectedNowhereReachesItOnceOnAnyNode) {
    Player sender = Register(*a), away = Register(*b);
    Befriend(sender, away);
    RoomClient ps = PushRegister(*a, sender);
    const std::string token = [&] {
        RoomClient pb = PushRegister(*b, away);
        return away.token;
    }();
    // Sent while the device is connected nowhere: it waits.
    json invitation = PushData("playRequest", sender, away);
    ps.Send(SendOp("wait-1", invitation));
    EXPECT_EQ((*ps.Next())["op"], "sent");
    ps.Send(SendOp("wait-1", invitation));  // the same message again
    EXPECT_EQ((*ps.Next())["op"], "sent");
    // The device keeps its token on the other node and finds the message there, once.
    RoomClient onA = PushOpen(*a, away);
    EXPECT_EQ(away.token, token);
    ExpectMessage(onA, "wait-1", invitation, false);
    EXPECT_EQ(onA.FramesBeforePong(), json::array());
    // Not acknowledged on A; the device moves to B, which takes over and sends it again there.
    RoomClient onB = PushOpen(*b, away);
    EXPECT_TRUE(onA.Until("disconnected"));
    ExpectMessage(onB, "wait-1", invitation);
    EXPECT_EQ(onB.FramesBeforePong(), json::array());
    onB.Drop();
    RoomClient again = PushOpen(*a, away);
    EXPECT_EQ(again.FramesBeforePong(), json::array());
}

TEST_F(Cluster, ANodeThatDiesEndsItsMatchesAndLeavesNoListings) {
    auto c = std::make_unique<ServerProcess>(Args());
    Player white = Register(*c), black = Register(*b), late = Register(*b);
    RoomClient w = Connect(*c, white), bl = Connect(*b, black), lt = Connect(*b, late);
    std::string map = Unique("dies"), spare = Unique("spare"), name = Unique("Dies");
    w.Send(CreateOp(name, map));
    ASSERT_TRUE(w.Until("joined"));
    RoomClient lonely = Connect(*c, Register(*c));
    lonely.Send(CreateOp(Unique("Spare"), spare));
    ASSERT_TRUE(lonely.Until("joined"));
    bl.Send(RandomOp(map));
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    // A device whose push channel is on the node that dies.
    Befriend(late, white);
    RoomClient pw = PushRegister(*c, white);
    RoomClient pl = PushRegister(*b, late);

    c->Kill();
    auto left = bl.Until("playerLeft", 10s);
    ASSERT_TRUE(left) << "no playerLeft within 10 s of the node's end";
    EXPECT_EQ((*left)["actor"], 1);
    EXPECT_EQ((*left)["master"], 2);
    // Its open room is off the lists, and its room names are free again.
    lt.Send(RandomOp(spare));
    EXPECT_TRUE(lt.Until("joinRandomFailed"));
    lt.Send(CreateOp(name, Unique("again")));
    EXPECT_TRUE(lt.Until("joined"));
    // The orphaned player gets back to its own node.
    bl.Send({{"op", "leave"}});
    EXPECT_TRUE(bl.Until("connected"));
    // A message for the device that was on it waits, and reaches it on a node that lives.
    json invitation = PushData("playRequest", late, white);
    pl.Send(SendOp("after-death", invitation));
    EXPECT_EQ((*pl.Next())["op"], "sent");
    RoomClient back = PushOpen(*b, white);
    ExpectMessage(back, "after-death", invitation);
}

}  // namespace

namespace {

TEST_F(Cluster, ADeviceHasOneRateBudgetAcrossTheNodes) {
    // Almost no refill: the burst of 4 is all a device gets while the test runs.
    std::vector<std::string> limited = {"--rate-limit", "0.001", "--rate-burst", "4", "--room-rate", "0",
                                        "--database", url, "--redis", redisUrl};
    ServerProcess c(limited), d(limited);
    std::string device = NewDevice();
    int allowed = 0, refused = 0;
    auto count = [&](const HttpReply& r) {
        if (r.code() == 200) ++allowed;
        else if (r.status == 429) ++refused;
        else ADD_FAILURE() << r.status << " " << r.body;
    };
    auto init = c.Api("init?UDID=" + device, device);
    count(init);
    ASSERT_EQ(init.code(), 200) << init.body;
    std::string profile = "profile?UserId=" + std::to_string(init.data()["UserInfo"]["UserId"].get<int>());
    for (int i = 0; i < 10; ++i) count((i % 2 ? c : d).Api(profile, device));
    // Each node alone would have allowed 4.
    EXPECT_EQ(allowed, 4);
    EXPECT_EQ(refused, 7);
}

}  // namespace

namespace {

// One value read from the cluster's database outside any node ("" when there is no row).
std::string SqlValue(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    else if (PQresultStatus(r) != PGRES_TUPLES_OK) ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    return out;
}

// A node dies in the middle of one match and after the end of another, before either is reported:
// the node that lives settles the decided one as recorded and gives both fees of the other back,
// each once, and the audit balances.
TEST_F(Cluster, MatchesOfANodeThatDiesAreSettledOrRefundedByTheOthers) {
    std::vector<std::string> quick = Args();
    for (std::string flag : {"--match-sweep-seconds", "0.3", "--node-gone-seconds", "2", "--unreported-result-seconds", "1"})
        quick.push_back(flag);
    auto dies = std::make_unique<ServerProcess>(quick);
    ServerProcess lives(quick);
    struct Pair {
        Player white, black;
        RoomClient w, bl;
        int match = 0;
    };
    auto seat = [&](const std::string& tag) {
        Pair p;
        p.white = Register(*dies);
        p.black = Register(lives);
        p.w = Connect(*dies, p.white);
        p.bl = Connect(lives, p.black);
        std::string name = Unique(tag);
        p.w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}, {"tag", name}}},
                  {"lobbyProps", {"map", "tag"}}});
        EXPECT_TRUE(p.w.Until("joined"));
        p.bl.Send({{"op", "joinRandom"}, {"props", {{"map", "2"}, {"tag", name}}}, {"maxPlayers", 2}});
        EXPECT_TRUE(p.bl.Until("joined"));
        EXPECT_TRUE(p.w.Until("playerJoined"));
        auto start = lives.Api("startmatch?UserId1=" + std::to_string(p.black.id) + "&UserId2=" +
                                   std::to_string(p.white.id) + "&CityId=2",
                               p.black.device, Unique("s"));
        EXPECT_EQ(start.code(), 200) << start.body;
        p.match = start.data().value("MatchId", 0);
        return p;
    };
    Pair played = seat("Played"), cut = seat("Cut");
    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(played.w, played.bl));
    // Two moves of the other match.
    cut.w.Send({{"op", "raise"}, {"code", 5}, {"content", Move("5501c")}, {"to", "others"}});
    cut.w.Send({{"op", "raise"}, {"code", 6}, {"content", json::array()}, {"to", "all"}});
    ASSERT_TRUE(cut.bl.Until("event"));
    ASSERT_TRUE(cut.bl.Until("event"));
    cut.bl.Send({{"op", "raise"}, {"code", 5}, {"content", Move("1011a")}, {"to", "others"}});
    ASSERT_TRUE(cut.w.Until("event"));
    // What the dead node's rooms stored is what there is to go by.
    auto stored = [&](int match, const std::string& column) {
        return SqlValue(url, "SELECT " + column + " FROM match_records WHERE match_id = " + std::to_string(match));
    };
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((stored(played.match, "decided") != "1" ||
            json::parse(stored(cut.match, "record").empty() ? "{}" : stored(cut.match, "record"))
                    .value("Moves", json::array())
                    .size() < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(stored(played.match, "decided"), "1");

    dies->Kill();
    auto started = std::chrono::steady_clock::now();
    auto open = [&](int match) {
        return SqlValue(url, "SELECT finished FROM matches WHERE id = " + std::to_string(match)) == "0";
    };
    while ((open(played.match) || open(cut.match)) && std::chrono::steady_clock::now() - started < 60s)
        std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(open(played.match)) << "the decided match was not settled within a minute of its node's death";
    ASSERT_FALSE(open(cut.match)) << "the unfinished match was not refunded within a minute of its node's death";
    std::printf("both matches ended %.1f s after the node's death\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    EXPECT_EQ(Coins(lives, played.white), 200 - 30 + 100);
    EXPECT_EQ(Coins(lives, played.black), 200 - 30);
    EXPECT_EQ(Coins(lives, cut.white), 200);
    EXPECT_EQ(Coins(lives, cut.black), 200);
    // Reports afterwards change nothing (the void one is refused); its record stays readable.
    auto late = lives.Api("finishmatch?MatchId=" + std::to_string(cut.match) + "&Winner=" + std::to_string(cut.black.id),
                          cut.black.device, Unique("late"));
    EXPECT_EQ(late.code(), 409) << late.body;
    auto paid = lives.Api("finishmatch?MatchId=" + std::to_string(played.match) + "&Winner=" +
                              std::to_string(played.white.id),
                          played.white.device, Unique("late"));
    EXPECT_EQ(paid.code(), 200) << paid.body;
    EXPECT_EQ(Coins(lives, played.white), 200 - 30 + 100);
    EXPECT_EQ(Coins(lives, cut.black), 200);
    auto record = lives.Api("matchrecord?MatchId=" + std::to_string(cut.match), cut.black.device);
    ASSERT_EQ(record.code(), 200) << record.body;
    EXPECT_EQ(record.data()["Moves"].size(), 2u) << record.body;
    auto audit = RunServerBinary({"--database", url, "admin", "audit"}, 30);
    EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
}

}  // namespace

namespace {

// A node whose link to Redis is black-holed, then reset, by a proxy between them: room requests
// that need the shared directory are refused "try again" within the node's deadline (never a
// room made behind the directory's back, never a frozen node), the web API keeps answering, and
// once the link passes again the node serves as before.
TEST_F(Cluster, ANodeCutOffFromRedisAnswersTryAgainInTimeAndRecovers) {
    auto colon = redisUrl.rfind(':');
    FaultProxy proxy("127.0.0.1", static_cast<uint16_t>(std::stoi(redisUrl.substr(colon + 1))));
    std::vector<std::string> args = {"--rate-limit", "0", "--room-rate", "0", "--database", url,
                                     "--redis", "redis://127.0.0.1:" + std::to_string(proxy.port()),
                                     "--redis-deadline-seconds", "0.5"};
    ServerProcess cut(args);
    Player p = Register(cut);
    RoomClient c = Connect(cut, p);
    c.Send(CreateOp(Unique("Before"), Unique("m")));
    ASSERT_TRUE(c.Until("joined"));
    c.Send({{"op", "leave"}});
    ASSERT_TRUE(c.Until("connected"));

    for (auto mode : {FaultProxy::Mode::BlackHole, FaultProxy::Mode::Reset}) {
        SCOPED_TRACE(mode == FaultProxy::Mode::BlackHole ? "black hole" : "reset");
        proxy.Set(mode);
        std::string name = Unique("During");
        auto asked = std::chrono::steady_clock::now();
        c.Send(CreateOp(name, Unique("m")));
        auto answer = c.Next(10s);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        ASSERT_TRUE(answer) << "no answer within 10 s";
        EXPECT_EQ(*answer, json({{"op", "createFailed"}, {"reason", "the room directory cannot be reached; try again"}}));
        // The deadline is 0.5 s a call; the create asks at most two calls before it gives up.
        EXPECT_LT(waited, 3.0);
        std::printf("create refused after %.2f s\n", waited);
        c.Send(RandomOp(Unique("m")));
        auto random = c.Next(10s);
        ASSERT_TRUE(random);
        EXPECT_EQ((*random)["op"], "joinRandomFailed") << random->dump();
        // The web API does not wait on Redis; the node is alive but says it is not ready.
        EXPECT_EQ(cut.Api("profile?UserId=" + std::to_string(p.id), p.device).code(), 200);
        EXPECT_EQ(cut.Get("/healthz", {}).status, 200);
        HttpReply ready;
        for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms)) {
            ready = cut.Get("/readyz", {});
            if (ready.status == 503) break;
        }
        EXPECT_EQ(ready.status, 503) << ready.body;
        EXPECT_NE(ready.body.find("redis: not answering"), std::string::npos) << ready.body;
        EXPECT_NE(ready.body.find("database: ok"), std::string::npos) << ready.body;
        EXPECT_NE(cut.Get("/metrics", {}).body.find("korvish_redis_errors_total "), std::string::npos);

        proxy.Set(FaultProxy::Mode::Pass);
        std::optional<json> again;
        auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            c.Send(CreateOp(Unique("After"), Unique("m")));
            again = c.Next(10s);
            if (again && (*again)["op"] == "created") break;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(again && (*again)["op"] == "created") << (again ? again->dump() : "nothing");
        ASSERT_TRUE(c.Until("joined"));
        for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms)) {
            ready = cut.Get("/readyz", {});
            if (ready.status == 200) break;
        }
        EXPECT_EQ(ready.status, 200) << ready.body;
        c.Send({{"op", "leave"}});
        ASSERT_TRUE(c.Until("connected"));
    }
}

}  // namespace

namespace {

// Nodes that spell the database's address differently are still one cluster: the cluster's name
// is kept in the database, so a match is started through either for a room on the other.
TEST_F(Cluster, NodesThatSpellTheDatabaseDifferentlyAreOneCluster) {
    std::vector<std::string> args = Args();
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--database") args[i + 1] = url + "?application_name=spelled_otherwise";
    ServerProcess other(args);
    Player white = Register(*a), black = Register(other);
    RoomClient w = Connect(*a, white), bl = Connect(other, black);
    std::string name = Unique("Spelled");
    w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}, {"tag", name}}},
            {"lobbyProps", {"map", "tag"}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "joinRandom"}, {"props", {{"map", "2"}, {"tag", name}}}, {"maxPlayers", 2}});
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = other.Api("startmatch?UserId1=" + std::to_string(black.id) + "&UserId2=" + std::to_string(white.id) +
                               "&CityId=2",
                           black.device, Unique("s"));
    EXPECT_EQ(start.code(), 200) << start.body;
}

}  // namespace

namespace {

// PostgreSQL goes away (every connection of the node reset, new ones refused) just before a match
// ends: the web API answers "try again" meanwhile, the room keeps the decided record and writes it
// once the database is back, the report is then paid once, and no request gets a 500 from a
// pooled connection that broke while the database was away.
TEST_F(Cluster, AResultDecidedWhileTheDatabaseIsAwayIsPaidOnceItIsBack) {
    auto at = url.rfind('@'), colon = url.find(':', at), slash = url.find('/', at);
    FaultProxy proxy("127.0.0.1", static_cast<uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1))));
    std::string proxied = url.substr(0, at + 1) + "127.0.0.1:" + std::to_string(proxy.port()) + url.substr(slash);
    std::vector<std::string> args = Args();
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--database") args[i + 1] = proxied;
    ServerProcess node(args);
    Player white = Register(node), black = Register(node);
    RoomClient w = Connect(node, white), bl = Connect(node, black);
    std::string name = Unique("Away");
    w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}, {"tag", name}}},
            {"lobbyProps", {"map", "tag"}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = node.Api("startmatch?UserId1=" + std::to_string(white.id) + "&UserId2=" + std::to_string(black.id) +
                              "&CityId=2",
                          white.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];

    std::string moves = kWhiteWins;
    for (size_t i = 0, turn = 0; i < moves.size(); i += 6, ++turn) {
        if (i + 6 > moves.size()) proxy.Set(FaultProxy::Mode::Reset);  // before the deciding move
        RoomClient& mover = turn % 2 == 0 ? w : bl;
        RoomClient& waiting = turn % 2 == 0 ? bl : w;
        mover.Send({{"op", "raise"}, {"code", 5}, {"content", Move(moves.substr(i, 5))}, {"to", "others"}});
        mover.Send({{"op", "raise"}, {"code", 6}, {"content", json::array()}, {"to", "all"}});
        ASSERT_TRUE(waiting.Until("event"));
        ASSERT_TRUE(waiting.Until("event"));
        ASSERT_TRUE(mover.Until("event"));
    }
    std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=" + std::to_string(white.id);
    auto away = node.Api(finish, white.device, Unique("f"));
    EXPECT_EQ(away.code(), 503) << away.body;
    EXPECT_EQ(node.Api("profile?UserId=" + std::to_string(white.id), white.device).code(), 503);

    proxy.Set(FaultProxy::Mode::Pass);
    HttpReply paid;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        paid = node.Api(finish, white.device, Unique("f"));
        EXPECT_NE(paid.code(), 500) << paid.body;
        if (paid.code() == 200) break;
    }
    ASSERT_EQ(paid.code(), 200) << paid.body;
    EXPECT_EQ(Coins(node, white), 200 - 30 + 100);
    EXPECT_EQ(Coins(node, black), 200 - 30);
    auto audit = RunServerBinary({"--database", url, "admin", "audit"}, 30);
    EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
}

}  // namespace

namespace {

// One command to the cluster's Redis over a plain socket (the test needs no Redis client of its
// own); its reply as Redis wrote it.
std::string RedisCommand(const std::string& redisUrl, const std::vector<std::string>& args) {
    auto colon = redisUrl.rfind(':');
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(redisUrl.substr(colon + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        ADD_FAILURE() << "Redis at " << redisUrl << " does not answer";
        return "";
    }
    std::string command = "*" + std::to_string(args.size()) + "\r\n";
    for (const auto& a : args) command += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    EXPECT_EQ(::send(fd, command.data(), command.size(), 0), static_cast<ssize_t>(command.size()));
    char reply[512] = {};
    ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    EXPECT_GT(got, 0);
    return got > 0 ? std::string(reply, static_cast<size_t>(got)) : "";
}

// Redis loses every key at once, as at a restart without persistence.
void FlushRedis(const std::string& redisUrl) { ASSERT_EQ(RedisCommand(redisUrl, {"FLUSHALL"}), "+OK\r\n"); }

// Redis loses every key at once (as at a restart without persistence): each node's alive key and
// the set of nodes are gone until the nodes renew them a second later. Neither node takes the
// other for gone meanwhile, so the players of a match across them are not told the other left,
// and their events still cross.
TEST_F(Cluster, NodesDoNotTakeEachOtherForGoneWhenRedisLosesItsKeys) {
    Player white = Register(*a), black = Register(*b);
    RoomClient w = Connect(*a, white), bl = Connect(*b, black);
    std::string map = Unique("flush"), name = Unique("Flush");
    w.Send(CreateOp(name, map));
    ASSERT_TRUE(w.Until("joined"));
    bl.Send(RandomOp(map));
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    // Whichever node beats first after a flush sees the set of nodes without the other; three
    // flushes at different points of the beat give each node its chances. A node taken for gone
    // shows within its key's 4 s lifetime plus the 3 s grace plus a beat (the other's players
    // get playerLeft, its own remote player playerAway): 10 s after the last flush is past that.
    auto until = std::chrono::steady_clock::now() + 13s;
    int flushes = 0;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        if (flushes < 3 && std::chrono::steady_clock::now() >= next) {
            ASSERT_NO_FATAL_FAILURE(FlushRedis(redisUrl));
            ++flushes;
            next += 1300ms;
        }
        for (RoomClient* c : {&w, &bl})
            if (auto m = c->Next(50ms)) ADD_FAILURE() << (c == &w ? "White got " : "Black got ") << m->dump();
    }
    w.Send({{"op", "raise"}, {"code", 30}, {"content", {1}}, {"to", "others"}});
    auto event = bl.Until("event");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["content"], json::array({1}));
}

}  // namespace

namespace {

// After Redis lost its data, open push channels still receive: each node puts back the records
// of its connections (same tokens) within its refresh, and what was sent meanwhile (answered
// "sent", kept waiting under the token) reaches the device once; the device keeps its token.
TEST_F(Cluster, OpenPushChannelsStillReceiveAfterRedisLosesItsData) {
    std::vector<std::string> quick = Args();
    quick.insert(quick.end(), {"--push-refresh-seconds", "0.5"});
    ServerProcess c(quick), d(quick);
    Player sender = Register(c), receiver = Register(d);
    Befriend(sender, receiver);
    RoomClient ps = PushRegister(c, sender), pr = PushRegister(d, receiver);
    const std::string token = receiver.token;
    ASSERT_NO_FATAL_FAILURE(FlushRedis(redisUrl));
    json invitation = PushData("playRequest", sender, receiver);
    ps.Send(SendOp("after-flush", invitation));
    auto sent = ps.Next(10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["op"], "sent") << sent->dump();
    // Put back within the 0.5 s refresh (and the sender's records likewise): 10 s is ample.
    auto got = pr.Next(10s);
    ASSERT_TRUE(got) << "the open channel never got the message";
    EXPECT_EQ(*got, json({{"op", "message"}, {"messageId", "after-flush"}, {"data", invitation}}));
    pr.Send({{"op", "ack"}, {"messageId", "after-flush"}});
    // Sent once the records are back: delivered too, whether or not the receiver's node has
    // renewed its alive key yet (the nodes beat once a second; the refresh came first).
    json answer = PushData("playRequest", sender, receiver);
    ps.Send(SendOp("after-restore", answer));
    auto sentAgain = ps.Next(10s);
    ASSERT_TRUE(sentAgain);
    EXPECT_EQ((*sentAgain)["op"], "sent") << sentAgain->dump();
    auto gotAgain = pr.Next(10s);
    ASSERT_TRUE(gotAgain) << "a message sent after the records were put back never arrived";
    EXPECT_EQ(*gotAgain, json({{"op", "message"}, {"messageId", "after-restore"}, {"data", answer}}));
    pr.Send({{"op", "ack"}, {"messageId", "after-restore"}});
    EXPECT_EQ(pr.FramesBeforePong(), json::array());
    // The device keeps the token it had.
    pr.Drop();
    RoomClient again = PushOpen(c, receiver);
    EXPECT_EQ(receiver.token, token);
}

}  // namespace

namespace {

// The room's node freezes (its connections stay open, nothing answers) while a player of another
// node asks to join its room: the player is told to try again within the seat deadline (5 s),
// before the frozen node could count as gone (its key's 4 s lifetime plus the 3 s grace, which
// would answer otherwise), and is free to play elsewhere.
TEST_F(Cluster, AJoinThatTheRoomsNodeNeverAnswersIsRefusedTryAgain) {
    auto frozen = std::make_unique<ServerProcess>(Args());
    Player white = Register(*frozen), black = Register(*b);
    RoomClient w = Connect(*frozen, white), bl = Connect(*b, black);
    std::string name = Unique("Frozen");
    w.Send(CreateOp(name, Unique("m")));
    ASSERT_TRUE(w.Until("joined"));
    frozen->Pause();
    auto asked = std::chrono::steady_clock::now();
    bl.Send({{"op", "join"}, {"name", name}});
    auto answer = bl.Next(15s);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    frozen->Resume();
    ASSERT_TRUE(answer) << "no answer within 15 s";
    EXPECT_EQ(*answer, json({{"op", "joinFailed"}, {"reason", "the room's server did not answer; try again"}}));
    EXPECT_LT(waited, 7.0);
    bl.Send(CreateOp(Unique("After"), Unique("m")));
    EXPECT_TRUE(bl.Until("joined"));
}

}  // namespace

namespace {

// A node drains (SIGTERM) while it holds a match in play, a room waiting for a random join and a
// push channel with a message its device has not acknowledged. At once its waiting room leaves the
// cluster's lists: a random join on another node finds nothing there (it is not seated on the
// stopping node). The match plays out; when the node closes, the unacknowledged message goes back
// to Redis and reaches the device's next connection, on another node, once.
TEST_F(Cluster, ADrainingNodeLeavesTheListsAndPutsItsPushMessagesBack) {
    std::vector<std::string> args = Args();
    args.insert(args.end(), {"--drain-seconds", "60"});
    ServerProcess stopping(args);
    Player white = Register(stopping), black = Register(stopping), host = Register(stopping);
    Player seeker = Register(*b), device = Register(stopping), sender = Register(*a);
    RoomClient w = Connect(stopping, white), bl = Connect(stopping, black), h = Connect(stopping, host);
    RoomClient s = Connect(*b, seeker);
    std::string name = Unique("Live"), map = Unique("drain");
    w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = stopping.Api("startmatch?UserId1=" + std::to_string(white.id) + "&UserId2=" +
                                  std::to_string(black.id) + "&CityId=2",
                              white.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;
    h.Send(CreateOp(Unique("Waiting"), map));
    ASSERT_TRUE(h.Until("joined"));
    Befriend(sender, device);
    RoomClient ps = PushRegister(*a, sender), pd = PushRegister(stopping, device);
    json invitation = PushData("playRequest", sender, device);
    ps.Send(SendOp("before-stop", invitation));
    EXPECT_EQ((*ps.Next())["op"], "sent");
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(pd, "before-stop", invitation, false));

    stopping.Terminate();
    HttpReply ready;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
        ready = stopping.Get("/readyz", {});
        if (ready.status == 503) break;
    }
    ASSERT_NE(ready.body.find("node: draining"), std::string::npos) << ready.body;
    // The drain takes the room off the lists on its one listing thread, right after it begins:
    // a join asked once the node says it drains may still meet the room before that, and is then
    // refused by the node itself; never seated there.
    std::optional<json> answer;
    for (int i = 0; i < 3; ++i) {
        s.Send(RandomOp(map));
        answer = s.Next(10s);
        ASSERT_TRUE(answer);
        ASSERT_EQ((*answer)["op"], "joinRandomFailed") << answer->dump();
        if ((*answer)["reason"] != "this server is stopping; connect again") break;
    }
    EXPECT_NE((*answer)["reason"], "this server is stopping; connect again") << "the room is still listed";

    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(w, bl));
    w.Send({{"op", "leave"}});
    bl.Send({{"op", "leave"}});
    auto cause = pd.Until("disconnected", 30s);
    ASSERT_TRUE(cause) << "the push channel was not closed with a cause";
    EXPECT_EQ((*cause)["cause"], "the server is stopping; connect again");
    EXPECT_EQ(stopping.ExitWithin(30s), std::optional<int>(0));
    RoomClient again = PushOpen(*b, device);
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(again, "before-stop", invitation));
    EXPECT_EQ(again.FramesBeforePong(), json::array());
}

}  // namespace

namespace {

// A player connected to a draining node who plays in a room of another node keeps its match: the
// node waits for it as for the matches of its own rooms, and exits by itself once it is over.
TEST_F(Cluster, ADrainingNodeWaitsForTheMatchesItsPlayersPlayInRoomsOfOtherNodes) {
    std::vector<std::string> args = Args();
    args.insert(args.end(), {"--drain-seconds", "60"});
    ServerProcess stopping(args);
    Player white = Register(*a), black = Register(stopping);
    RoomClient w = Connect(*a, white), bl = Connect(stopping, black);
    std::string name = Unique("Across");
    w.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"props", {{"map", "2"}}}});
    ASSERT_TRUE(w.Until("joined"));
    bl.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(bl.Until("joined"));
    ASSERT_TRUE(w.Until("playerJoined"));
    auto start = a->Api("startmatch?UserId1=" + std::to_string(white.id) + "&UserId2=" + std::to_string(black.id) +
                            "&CityId=2",
                        white.device, Unique("s"));
    ASSERT_EQ(start.code(), 200) << start.body;
    int match = start.data()["MatchId"];

    stopping.Terminate();
    HttpReply ready;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
        ready = stopping.Get("/readyz", {});
        if (ready.status == 503) break;
    }
    ASSERT_NE(ready.body.find("node: draining"), std::string::npos) << ready.body;
    ASSERT_NO_FATAL_FAILURE(PlayWhiteWins(w, bl));
    ASSERT_NO_FATAL_FAILURE(FinishPaidOnce(*a, match, white, black));
    w.Send({{"op", "leave"}});
    bl.Send({{"op", "leave"}});
    EXPECT_EQ(stopping.ExitWithin(30s), std::optional<int>(0));
}

}  // namespace
