// Black-box tests of the push channel: the real korvish-server on loopback, devices as WebSocket
// clients, friendships and push ids made through the web API. Invitations live 1 s here, friend
// requests 60 s, so expiry is seen without long waits; a sender may send 30 at once, then one a
// second; four messages may wait for one device (one of each sender and kind). Built a second time as
// server_push_cluster_e2e_tests, where the server is a node of a cluster (its Redis named by
// KORVISH_TEST_REDIS): the same rules hold when tokens and waiting messages live in Redis.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPushPath = "/korvish/push";

class Push : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> args = {"--rate-limit", "0", "--push-play-ttl-seconds", "1",
                                         "--push-friend-ttl-seconds", "60", "--push-rate", "1",
                                         "--push-burst", "30", "--push-waiting", "4"};
#ifdef KORVISH_PUSH_ON_CLUSTER
        const char* redis = std::getenv("KORVISH_TEST_REDIS");
        if (!redis || !*redis) return;
        args.insert(args.end(), {"--redis", redis});
#endif
        server = new ServerProcess(args);
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so the push channel on a cluster is NOT tested here";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    struct Player {
        std::string device;
        int id = 0;
        std::string token;
        std::string alias;  // as the server holds them
        int avatar = 0;
    };
    static Player NewPlayer() {
        Player p{NewDevice(), 0, "", "", 0};
        auto r = server->Api("init?UDID=" + p.device, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        p.alias = r.data()["UserInfo"].value("Alias", "");
        // A new player owns designs 1 to 3 and has chosen none yet.
        p.avatar = r.data()["UserInfo"].value("AvatarId", 0);
        if (p.avatar == 0) p.avatar = 2;
        return p;
    }
    // Opens the device's channel and reads its token.
    static RoomClient Connect(Player& p) {
        RoomClient c;
        EXPECT_EQ(c.Open(server->port, p.device, kPushPath), 101);
        auto hello = c.Next();
        EXPECT_TRUE(hello && (*hello)["op"] == "token") << (hello ? hello->dump() : "nothing");
        if (hello) p.token = (*hello)["token"].get<std::string>();
        return c;
    }
    // Connects, stores the token as the player's push id, and stays connected.
    static RoomClient Register(Player& p) {
        RoomClient c = Connect(p);
        auto r = server->Api("setfirebaseid?UserId=" + std::to_string(p.id) + "&Firebaseid=" + p.token, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        return c;
    }
    // `from` asks `to`; returns the friendship number of the waiting request, as the answer to the
    // request gives it to the sender (and the addressee's list shows it).
    static int Ask(const Player& from, const Player& to) {
        auto r = server->Api(
            "friendrequest?UserId1=" + std::to_string(from.id) + "&UserId2=" + std::to_string(to.id), from.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        int asked = r.data().value("FriendshipId", 0);
        auto list = server->Api("friends?UserId=" + std::to_string(to.id), to.device);
        for (const auto& f : list.data()["List"])
            if (f["UserId"] == from.id) {
                EXPECT_EQ(f["FriendshipId"].get<int>(), asked) << r.body;
                return asked;
            }
        ADD_FAILURE() << "no waiting request in " << list.body;
        return 0;
    }
    static void Befriend(const Player& a, const Player& b) {
        int id = Ask(a, b);
        auto r = server->Api("respondfriendshiprequest?FriendshipId=" + std::to_string(id) + "&State=1", b.device);
        EXPECT_EQ(r.code(), 200) << r.body;
    }
    static json Data(const std::string& type, const Player& from, const Player& to) {
        json d = {{"receiver", std::to_string(to.id)},
                  {"type", type},
                  {"userID", std::to_string(from.id)},
                  {"alias", from.alias},
                  {"avatarID", std::to_string(from.avatar)},
                  {"receiverUserID", std::to_string(to.id)}};
        if (type == "playRequest") d["cityID"] = "4";
        if (type == "playResponse") d["response"] = "True";
        return d;
    }
    static json SendOp(const std::string& messageId, const json& data) {
        return {{"op", "send"}, {"messageId", messageId}, {"data", data}};
    }
    static std::string Unique(const std::string& prefix) {
        static int n = 0;
        return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }

    static ServerProcess* server;
};

ServerProcess* Push::server = nullptr;

TEST_F(Push, UpgradeNeedsARegisteredDevice) {
    for (const std::string& device : {std::string(), std::string("not-hex"), NewDevice()}) {
        RoomClient c;
        EXPECT_NE(c.Open(server->port, device, kPushPath), 101) << device;
    }
}

TEST_F(Push, TokenIsStablePerDeviceUntilRotated) {
    Player a = NewPlayer(), b = NewPlayer();
    std::string first;
    {
        RoomClient c = Connect(a);
        first = a.token;
    }
    RoomClient again = Connect(a);
    EXPECT_EQ(a.token, first);
    RoomClient other = Connect(b);
    EXPECT_NE(b.token, first);
    again.Send({{"op", "rotate"}, {"id", 3}});
    auto rotated = again.Next();
    ASSERT_TRUE(rotated);
    EXPECT_EQ((*rotated)["op"], "token");
    EXPECT_EQ((*rotated)["id"], 3);
    EXPECT_NE((*rotated)["token"], first);
    again.Drop();
    RoomClient third = Connect(a);
    EXPECT_EQ(a.token, (*rotated)["token"].get<std::string>());
}

TEST_F(Push, InvitationBetweenFriendsIsForwardedAndAcknowledged) {
    Player a = NewPlayer(), b = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a), cb = Register(b);
    json data = Data("playRequest", a, b);
    ca.Send({{"op", "send"}, {"id", 5}, {"messageId", "m1"}, {"data", data}});
    EXPECT_EQ(*ca.Next(), json({{"op", "sent"}, {"id", 5}, {"messageId", "m1"}}));
    EXPECT_EQ(*cb.Next(), json({{"op", "message"}, {"messageId", "m1"}, {"data", data}}));
    cb.Send({{"op", "ack"}, {"messageId", "m1"}});
    // The answer goes back the same way.
    json answer = Data("playResponse", b, a);
    answer["response"] = "False";
    cb.Send(SendOp("m2", answer));
    EXPECT_EQ((*cb.Next())["op"], "sent");
    EXPECT_EQ(*ca.Next(), json({{"op", "message"}, {"messageId", "m2"}, {"data", answer}}));
    ca.Send({{"op", "ack"}, {"messageId", "m2"}});
    // Acknowledged messages are gone: a reconnect brings nothing.
    cb.Drop();
    RoomClient back = Connect(b);
    EXPECT_EQ(back.FramesBeforePong(), json::array());
}

// The receiver sees the sender as the server knows it: a name the sender made up (a right-to-left
// override) is replaced, and a design it does not own is refused.
TEST_F(Push, TheSendersNameAndDesignAreTheServersRecord) {
    Player a = NewPlayer(), b = NewPlayer();
    Befriend(a, b);
    ASSERT_EQ(server->Api("editalias?UserId=" + std::to_string(a.id) + "&Alias=Parvin", a.device).code(), 200);
    RoomClient ca = Register(a), cb = Register(b);
    json forged = Data("playRequest", a, b);
    forged["alias"] = "\u202Eevil";
    ca.Send(SendOp(Unique("id"), forged));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    auto got = cb.Until("message");
    ASSERT_TRUE(got);
    json expected = forged;
    expected["alias"] = "Parvin";
    EXPECT_EQ((*got)["data"], expected);
    json unowned = Data("playRequest", a, b);
    unowned["avatarID"] = "999999";
    ca.Send(SendOp(Unique("id"), unowned));
    auto refused = ca.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["op"], "refused");
    EXPECT_EQ((*refused)["reason"], "data.avatarID is not a design the sender owns");
    // The refusal is the check's own answer, given instead of routing: 300 ms is only a margin.
    EXPECT_FALSE(cb.Next(std::chrono::milliseconds(300))) << "the refused message was forwarded";
}

TEST_F(Push, PingsAreBoundedLikeSends) {
    Player a = NewPlayer();
    RoomClient c = Connect(a);
    for (int i = 0; i < 200; ++i) c.Send({{"op", "ping"}, {"id", i}});
    int pongs = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        auto m = c.Next();
        ASSERT_TRUE(m) << "answer " << i;
        if ((*m)["op"] == "pong") ++pongs;
        if ((*m)["op"] == "error") {
            ++refused;
            EXPECT_EQ((*m)["reason"], "too many requests; slow down");
        }
    }
    // The suite's budget: a burst of 30, one more a second.
    EXPECT_GE(pongs, 30);
    EXPECT_LT(pongs, 100);
    EXPECT_EQ(pongs + refused, 200);
}

TEST_F(Push, EveryRefusalSaysWhyAndForwardsNothing) {
    Player a = NewPlayer(), b = NewPlayer(), stranger = NewPlayer(), unregistered = NewPlayer();
    Befriend(a, b);
    Befriend(a, unregistered);
    RoomClient ca = Register(a), cb = Register(b), cs = Register(stranger);
    int waiting = Ask(a, stranger);  // a request from a to stranger, none the other way

    auto with = [&](json d, const std::string& key, const json& value) {
        if (value.is_null()) d.erase(key);
        else d[key] = value;
        return d;
    };
    json play = Data("playRequest", a, b);
    json friendReq = Data("friendRequest", a, stranger);
    friendReq["friendshipID"] = std::to_string(waiting);
    struct Case {
        json data;
        std::string reasonHas;
    } cases[] = {
        {with(play, "userID", std::to_string(stranger.id)), "own player"},
        {with(play, "type", "chat"), "data.type"},
        {with(play, "type", nullptr), "data.type"},
        {with(play, "extra", "1"), "key"},
        {with(play, "cityID", nullptr), "cityID"},
        {with(play, "cityID", "5"), "cityID"},
        {with(play, "receiverUserID", std::to_string(stranger.id)), "receiverUserID"},
        {with(play, "avatarID", "-1"), "avatarID"},
        {with(play, "alias", ""), "alias"},
        {Data("playRequest", a, stranger), "friend"},
        {Data("playResponse", b, stranger), "friend"},
        {Data("playRequest", a, unregistered), "push id"},
        {with(Data("playResponse", a, b), "response", "maybe"), "response"},
        // Friend requests: only where a request from the sender to the receiver waits.
        {with(Data("friendRequest", stranger, a), "friendshipID", std::to_string(waiting)), "waiting friend request"},
        {with(friendReq, "friendshipID", std::to_string(waiting + 1000)), "waiting friend request"},
        {with(Data("friendRequest", a, b), "friendshipID", "1"), "waiting friend request"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string from = c.data.value("userID", "");
        RoomClient& sender = c.reasonHas == "own player"      ? ca
                             : from == std::to_string(b.id)        ? cb
                             : from == std::to_string(stranger.id) ? cs
                                                                    : ca;
        std::string id = "r" + std::to_string(++n);
        sender.Send(SendOp(id, c.data));
        auto answer = sender.Next();
        ASSERT_TRUE(answer) << c.data.dump();
        EXPECT_EQ((*answer)["op"], "refused") << c.data.dump();
        EXPECT_EQ((*answer)["messageId"], id);
        EXPECT_NE((*answer)["reason"].get<std::string>().find(c.reasonHas), std::string::npos)
            << (*answer)["reason"] << " for " << c.data.dump();
    }
    // A value beyond the size limit cannot even be read.
    ca.Send(SendOp("big", with(play, "alias", std::string(300, 'x'))));
    EXPECT_EQ((*ca.Next())["op"], "error");
    // None of it reached anyone; the well-formed request does.
    ca.Send(SendOp("ok", friendReq));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    auto got = cs.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, json({{"op", "message"}, {"messageId", "ok"}, {"data", friendReq}}));
    EXPECT_EQ(cb.FramesBeforePong(), json::array());
}

TEST_F(Push, AMessageWaitsForItsDeviceUpToItsTimeToLive) {
    Player a = NewPlayer(), b = NewPlayer(), c = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a);
    { RoomClient cb = Register(b); }
    int request = Ask(c, b);
    RoomClient cc = Register(c);
    ca.Send(SendOp("late-invite", Data("playRequest", a, b)));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    // The server stamped the invitation before it said "sent": its second runs out by then + 1 s.
    auto invitationGone = std::chrono::steady_clock::now() + 1s;
    json friendReq = Data("friendRequest", c, b);
    friendReq["friendshipID"] = std::to_string(request);
    cc.Send(SendOp("kept-request", friendReq));
    EXPECT_EQ((*cc.Next())["op"], "sent");
    // Past the invitation's second (a margin for the server's clock reading); well within the
    // friend request's minute. What is waited for is the wall clock itself: nothing on the
    // server shows that a waiting message has run out before its device comes back.
    std::this_thread::sleep_until(invitationGone + 200ms);
    Player again = b;
    RoomClient back = Connect(again);
    auto got = back.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, json({{"op", "message"}, {"messageId", "kept-request"}, {"data", friendReq}}));
    EXPECT_EQ(back.FramesBeforePong(), json::array());
}

TEST_F(Push, DeliveredOnceAcrossRepeatsAndReconnects) {
    Player a = NewPlayer(), b = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a);
    RoomClient cb = Register(b);
    json data = Data("playRequest", a, b);
    ca.Send(SendOp("once", data));
    ca.Send(SendOp("once", data));  // the same message again
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ((*cb.Next())["messageId"], "once");
    EXPECT_EQ(cb.FramesBeforePong(), json::array());
    // Lost before it was acknowledged: it comes again on the next connection, and only there.
    cb.Drop();
    RoomClient back = Connect(b);
    auto again = back.Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, json({{"op", "message"}, {"messageId", "once"}, {"data", data}}));
    back.Send({{"op", "ack"}, {"messageId", "once"}});
    // A connection's messages are taken in order: once the pong is back, so is the ack.
    EXPECT_EQ(back.FramesBeforePong(), json::array());
    back.Drop();
    RoomClient third = Connect(b);
    EXPECT_EQ(third.FramesBeforePong(), json::array());
}

TEST_F(Push, ANewConnectionOfTheDeviceTakesOver) {
    Player a = NewPlayer(), b = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a);
    RoomClient first = Register(b);
    RoomClient second = Connect(b);
    auto bye = first.Until("disconnected");
    ASSERT_TRUE(bye);
    EXPECT_TRUE(first.Closed());
    ca.Send(SendOp("to-second", Data("playRequest", a, b)));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ((*second.Next())["messageId"], "to-second");
}

TEST_F(Push, SendersAndReceiversAreBounded) {
    Player b = NewPlayer();
    { RoomClient cb = Register(b); }
    // Four players' friend requests wait for the absent receiver; the fifth player's is refused.
    std::vector<RoomClient> senders;
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
        Player a = NewPlayer();
        json request = Data("friendRequest", a, b);
        request["friendshipID"] = std::to_string(Ask(a, b));
        senders.push_back(Register(a));
        senders.back().Send(SendOp(Unique("w"), request));
        auto r = senders.back().Next();
        ASSERT_TRUE(r);
        answers.push_back((*r)["op"].get<std::string>() + ":" + r->value("reason", ""));
    }
    EXPECT_EQ(answers.back(), "refused:too many messages wait for the receiver");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[i], "sent:") << i;
    // The sender's burst is thirty at one a second; fifty at once run past it.
    Player a = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a);
    int slowed = 0;
    for (int i = 0; i < 50; ++i) {
        ca.Send(SendOp(Unique("f"), Data("playRequest", a, b)));
        auto r = ca.Next();
        ASSERT_TRUE(r);
        if (r->value("reason", "") == "too many messages; slow down") ++slowed;
    }
    EXPECT_GE(slowed, 10);
}

// One sender repeating a friend request under new message ids cannot fill an absent player's
// places: the newest of each sender and kind is what waits, and the others' requests still find room.
TEST_F(Push, AFloodFromOneSenderKeepsOnePlace) {
    Player b = NewPlayer(), flooder = NewPlayer(), other = NewPlayer();
    { RoomClient cb = Register(b); }
    json flood = Data("friendRequest", flooder, b);
    flood["friendshipID"] = std::to_string(Ask(flooder, b));
    json real = Data("friendRequest", other, b);
    real["friendshipID"] = std::to_string(Ask(other, b));
    RoomClient cf = Register(flooder), co = Register(other);
    std::string last;
    for (int i = 0; i < 10; ++i) {
        last = Unique("flood");
        cf.Send(SendOp(last, flood));
        auto r = cf.Next();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["op"], "sent") << r->dump();
    }
    co.Send(SendOp("real", real));
    auto r = co.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["op"], "sent") << r->dump();
    RoomClient back = Connect(b);
    auto first = back.Next(), second = back.Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, json({{"op", "message"}, {"messageId", last}, {"data", flood}}));
    EXPECT_EQ(*second, json({{"op", "message"}, {"messageId", "real"}, {"data", real}}));
    EXPECT_EQ(back.FramesBeforePong(), json::array());
}

// After `rotate` the receiver's stored push id names a token no device holds: a send is refused
// with why (it was answered "sent" and waited for no one), and goes through once the new token is
// stored.
TEST_F(Push, ASendToATokenRotatedAwayIsRefusedUntilTheNewOneIsStored) {
    Player a = NewPlayer(), b = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a), cb = Register(b);
    cb.Send({{"op", "rotate"}});
    auto rotated = cb.Next();
    ASSERT_TRUE(rotated);
    ASSERT_EQ((*rotated)["op"], "token");
    const std::string fresh = (*rotated)["token"];
    ca.Send(SendOp("before", Data("playRequest", a, b)));
    auto refused = ca.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, json({{"op", "refused"},
                              {"messageId", "before"},
                              {"reason", "the receiver's device has a new token; try again in a moment"}}));
    auto r = server->Api("setfirebaseid?UserId=" + std::to_string(b.id) + "&Firebaseid=" + fresh, b.device);
    ASSERT_EQ(r.code(), 200) << r.body;
    json data = Data("playRequest", a, b);
    ca.Send(SendOp("after", data));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ(*cb.Next(), json({{"op", "message"}, {"messageId", "after"}, {"data", data}}));
    // The refused one never reached the device: once the pong is back, nothing else came.
    EXPECT_EQ(cb.FramesBeforePong(), json::array());
}

}  // namespace

namespace {

// One figure of the server's /metrics ("name{labels}" as written there), 0 when it is not there.
double Figure(ServerProcess& server, const std::string& series) {
    const std::string body = server.Get("/metrics", {}).body;
    for (size_t at = body.find(series + " "); at != std::string::npos; at = body.find(series + " ", at + 1))
        if (at == 0 || body[at - 1] == '\n') return std::stod(body.substr(at + series.size() + 1));
    return 0;
}

// Each send is counted once by how it ended (handed to the receiver's connection, kept waiting for
// it, a repeat, or refused at the gate), every message handed to a connection is counted where it
// went out, and what is held for devices (not sent yet or not acknowledged) is a figure that
// falls back once the device acknowledges.
TEST_F(Push, SendsAreCountedByOutcomeAndDeliveriesWhereTheyGoOut) {
    Player a = NewPlayer(), b = NewPlayer(), stranger = NewPlayer();
    Befriend(a, b);
    RoomClient ca = Register(a);
    RoomClient cb = Register(b);
    auto sends = [&](const char* outcome) {
        return Figure(*server, std::string("korvish_push_sends_total{outcome=\"") + outcome + "\"}");
    };
    const char* outcomes[] = {"delivered", "waiting", "repeat", "refused"};
    std::map<std::string, double> before;
    for (const char* o : outcomes) before[o] = sends(o);
    const double deliveredBefore = Figure(*server, "korvish_push_delivered_total");
    const double heldBefore = Figure(*server, "korvish_push_held");
    const double connectedBefore = Figure(*server, "korvish_push_connections");

    json play = Data("playRequest", a, b);
    ca.Send(SendOp("counted", play));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    ca.Send(SendOp("counted", play));  // a repeat
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ((*cb.Next())["messageId"], "counted");
    ca.Send(SendOp("refused", Data("playRequest", a, stranger)));
    EXPECT_EQ((*ca.Next())["op"], "refused");
    // Once the server has seen the receiver go, the next message waits for it.
    cb.Drop();
    for (auto until = std::chrono::steady_clock::now() + 10s;
         Figure(*server, "korvish_push_connections") > connectedBefore - 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(Figure(*server, "korvish_push_connections"), connectedBefore - 1);
    json later = Data("playResponse", a, b);
    ca.Send(SendOp("waits", later));
    EXPECT_EQ((*ca.Next())["op"], "sent");
    EXPECT_EQ(sends("delivered") - before["delivered"], 1);
    EXPECT_EQ(sends("repeat") - before["repeat"], 1);
    EXPECT_EQ(sends("refused") - before["refused"], 1);
    EXPECT_EQ(sends("waiting") - before["waiting"], 1);
    EXPECT_EQ(Figure(*server, "korvish_push_delivered_total") - deliveredBefore, 1);

    // Back: the unacknowledged one comes again, and the one that waited; both held until acknowledged.
    RoomClient back = Connect(b);
    std::set<std::string> got;
    for (int i = 0; i < 2; ++i)
        if (auto m = back.Next()) got.insert((*m)["messageId"].get<std::string>());
    EXPECT_EQ(got, (std::set<std::string>{"counted", "waits"}));
    EXPECT_EQ(Figure(*server, "korvish_push_delivered_total") - deliveredBefore, 3);
    EXPECT_EQ(Figure(*server, "korvish_push_held") - heldBefore, 2);
    back.Send({{"op", "ack"}, {"messageId", "counted"}});
    back.Send({{"op", "ack"}, {"messageId", "waits"}});
    EXPECT_EQ(back.FramesBeforePong(), json::array());
    EXPECT_EQ(Figure(*server, "korvish_push_held"), heldBefore);
}

}  // namespace
