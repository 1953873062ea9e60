// Black-box tests of the room service: the real korvish-server on loopback, driven by WebSocket
// clients, one behaviour per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The tests share one server process, started before the first and deleted after the last; a test
// that needs other limits starts its own. Rooms and players of earlier tests may still exist
// there, so tests use new devices and unique names.
class Rooms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With both rates at 0, the hundreds of frames a test may send in one burst are not
        // refused.
        server = new ServerProcess({"--rate-limit", "0", "--room-rate", "0"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    struct Player {
        std::string device;
        int id = 0;
    };
    // The init call registers the device, without which the room service answers the upgrade with
    // 401. The server picks the user number, which later shows up as userId in the room frames.
    static Player NewPlayer() {
        Player p{NewDevice(), 0};
        auto r = server->Api("init?UDID=" + p.device, p.device);
        EXPECT_EQ(r.code(), 200) << r.body;
        p.id = r.data()["UserInfo"]["UserId"].get<int>();
        return p;
    }
    // A connected client of a new player, past `connected`.
    static RoomClient Connect(const Player& p) {
        RoomClient c;
        EXPECT_EQ(c.Open(server->port, p.device), 101);
        // The greeting is taken here so that the next frame a test reads is the answer to its own
        // request.
        auto hello = c.Next();
        EXPECT_TRUE(hello && (*hello)["op"] == "connected") << (hello ? hello->dump() : "nothing");
        return c;
    }
    // The process id separates runs and the counter separates calls within one: the third call in
    // process 4711, with prefix R, gives R4711_3.
    static std::string Unique(const std::string& prefix) {
        static int n = 0;
        return prefix + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    static json CreateOp(const std::string& name, int maxPlayers = 2, json extra = json::object()) {
        json j = {{"op", "create"}, {"name", name}, {"maxPlayers", maxPlayers}};
        // Keys in extra replace those set above, so a caller can override a default as well as add
        // fields.
        j.update(extra);
        return j;
    }

    static ServerProcess* server;
};

ServerProcess* Rooms::server = nullptr;

TEST_F(Rooms, UpgradeNeedsARegisteredDevice) {
    struct Case {
        std::string device;
        // Malformed ids get 400. A missing id, or a well-formed one that was never registered,
        // gets 401.
        int status;
    } cases[] = {{"", 401}, {"not-hex", 400}, {std::string(32, 'z'), 400}, {NewDevice(), 401}};
    for (const auto& c : cases) {
        // Sent by hand because Open gives back only the status, while this test also looks at the
        // body of the refusal.
        std::string req =
            "GET /korvish/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        if (!c.device.empty()) req += "X-Korvish-Device: " + c.device + "\r\n";
        // The extra line break is the blank line that ends the request headers; without it the
        // server would go on waiting for more.
        auto reply = server->Raw(req + "\r\n");
        EXPECT_EQ(reply.status, c.status) << c.device;
        EXPECT_NE(reply.body.find("description"), std::string::npos);
        RoomClient client;
        EXPECT_NE(client.Open(server->port, c.device), 101);
    }
    auto r = server->Get("/korvish/rooms", {});
    // 426 means Upgrade Required: the path exists, but a plain GET without upgrade headers is no
    // use there.
    EXPECT_EQ(r.status, 426);
    Player p = NewPlayer();
    RoomClient ok = Connect(p);
    ok.Send({{"op", "ping"}, {"id", 9}});
    auto pong = ok.Next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, json({{"op", "pong"}, {"id", 9}}));
}

TEST_F(Rooms, CreateJoinAndLeaveTellEveryone) {
    Player a = NewPlayer(), b = NewPlayer();
    RoomClient ca = Connect(a), cb = Connect(b);
    std::string name = Unique("R");
    ca.Send({{"op", "joinLobby"}, {"id", 1}});
    EXPECT_EQ(*ca.Next(), json({{"op", "joinedLobby"}, {"id", 1}}));
    // lobbyProps names the properties a random join may match on; the map is stored in the room
    // either way.
    ca.Send(CreateOp(name, 2, {{"id", 2}, {"props", {{"map", "4"}}}, {"lobbyProps", {"map"}}}));
    // A create is answered by two frames, created and then joined, and both carry the id of the
    // request.
    EXPECT_EQ(*ca.Next(), json({{"op", "created"}, {"id", 2}}));
    auto joined = ca.Next();
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["op"], "joined");
    EXPECT_EQ((*joined)["id"], 2);
    // Actor numbers start at 1 in order of entry, and the creator is the first master.
    EXPECT_EQ((*joined)["actor"], 1);
    EXPECT_EQ((*joined)["room"]["master"], 1);
    EXPECT_EQ((*joined)["room"]["props"], json({{"map", "4"}}));
    EXPECT_EQ((*joined)["room"]["players"], json::array({{{"actor", 1}, {"userId", a.id}}}));

    cb.Send({{"op", "join"}, {"name", name}});
    auto bj = cb.Next();
    ASSERT_TRUE(bj);
    EXPECT_EQ((*bj)["actor"], 2);
    EXPECT_EQ((*bj)["room"]["players"],
              json::array({{{"actor", 1}, {"userId", a.id}}, {{"actor", 2}, {"userId", b.id}}}));
    // Players already inside hear of the newcomer in this frame; the newcomer learns of them from
    // the list in its own joined frame.
    EXPECT_EQ(*ca.Next(), json({{"op", "playerJoined"}, {"actor", 2}, {"userId", b.id}}));

    // The master leaves: the other is told who the master is now, the leaver is back on the master server.
    ca.Send({{"op", "leave"}, {"id", 3}});
    EXPECT_EQ(*ca.Next(), json({{"op", "left"}, {"id", 3}}));
    EXPECT_EQ((*ca.Next())["op"], "connected");
    EXPECT_EQ(*cb.Next(), json({{"op", "playerLeft"}, {"actor", 1}, {"master", 2}}));
    ca.Send({{"op", "leave"}, {"id", 4}});
    auto notIn = ca.Next();
    EXPECT_EQ((*notIn)["op"], "error");
    // Even a failed request gets its id back, so a client can match the error to what it sent.
    EXPECT_EQ((*notIn)["id"], 4);
}

TEST_F(Rooms, JoinFailuresSayWhy) {
    Player a = NewPlayer(), b = NewPlayer(), c = NewPlayer();
    RoomClient ca = Connect(a), cb = Connect(b), cc = Connect(c);
    std::string full = Unique("Full"), closed = Unique("Closed");
    // With one place, the creator alone fills the room.
    ca.Send(CreateOp(full, 1));
    ASSERT_TRUE(ca.Until("joined"));
    // The open flag does not keep the creator out, only those who try to join later.
    cb.Send(CreateOp(closed, 2, {{"open", false}}));
    ASSERT_TRUE(cb.Until("joined"));
    struct Case {
        json request;
        std::string answer;
        std::string reasonHas;
    } cases[] = {
        {{{"op", "join"}, {"name", Unique("Nobody")}}, "joinFailed", "no such room"},
        {{{"op", "join"}, {"name", full}}, "joinFailed", "full"},
        {{{"op", "join"}, {"name", closed}}, "joinFailed", "closed"},
        {CreateOp(full), "createFailed", "exists"},
        {{{"op", "joinRandom"}, {"props", {{"map", Unique("nowhere")}}}, {"maxPlayers", 2}}, "joinRandomFailed", "no open room"},
    };
    // Every request fails, so this client never enters a room and one connection serves all the
    // cases. Only part of each reason is compared, which leaves room for details in the wording.
    for (const auto& k : cases) {
        cc.Send(k.request);
        auto m = cc.Next();
        ASSERT_TRUE(m) << k.request.dump();
        EXPECT_EQ((*m)["op"], k.answer) << k.request.dump();
        EXPECT_NE((*m)["reason"].get<std::string>().find(k.reasonHas), std::string::npos) << m->dump();
    }
    // A player already in a room cannot enter another.
    ca.Send(CreateOp(Unique("Second")));
    // This client still holds the only place in the full room, so the name being new does not help
    // it.
    EXPECT_EQ((*ca.Next())["op"], "createFailed");
}

TEST_F(Rooms, JoinRandomTakesTheOldestMatchingRoomAndNeverOverfills) {
    // A map value of its own keeps rooms left by other tests from matching the random joins below.
    std::string city = Unique("city");
    Player owner1 = NewPlayer(), owner2 = NewPlayer(), other = NewPlayer();
    RoomClient o1 = Connect(owner1), o2 = Connect(owner2), oo = Connect(other);
    json props = {{"props", {{"map", city}}}, {"lobbyProps", {"map"}}};
    std::string older = Unique("Old"), newer = Unique("New");
    o1.Send(CreateOp(older, 2, props));
    ASSERT_TRUE(o1.Until("joined"));
    o2.Send(CreateOp(newer, 2, props));
    ASSERT_TRUE(o2.Until("joined"));
    // Not listed in the lobby: never matched by random join.
    oo.Send(CreateOp(Unique("Unlisted"), 2, {{"props", {{"map", city}}}}));
    ASSERT_TRUE(oo.Until("joined"));

    // Eight joiners at once for the two places: exactly two get in, the older room first.
    std::vector<Player> joiners;
    for (int i = 0; i < 8; ++i) joiners.push_back(NewPlayer());
    std::vector<RoomClient> clients;
    for (const auto& j : joiners) clients.push_back(Connect(j));
    // All the requests go out before any answer is read, so the eight joins compete on the server
    // instead of running one after another.
    for (auto& c : clients) c.Send({{"op", "joinRandom"}, {"props", {{"map", city}}}, {"maxPlayers", 2}});
    std::vector<std::string> rooms;
    int failed = 0;
    for (auto& c : clients) {
        auto m = c.Next();
        ASSERT_TRUE(m);
        if ((*m)["op"] == "joined") rooms.push_back((*m)["room"]["name"]);
        else if ((*m)["op"] == "joinRandomFailed") ++failed;
    }
    // Each listed room has one free place beside its owner, so 8 - 2 = 6 joiners must be turned
    // away.
    EXPECT_EQ(failed, 6);
    ASSERT_EQ(rooms.size(), 2u);
    // Which client gets which room depends on the order of arrival, so the names are compared
    // sorted. The match shows that each room took one joiner and neither took two.
    std::sort(rooms.begin(), rooms.end());
    std::vector<std::string> both = {newer, older};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(rooms, both);
    // maxPlayers must match exactly.
    RoomClient late = Connect(NewPlayer()), host = Connect(NewPlayer());
    std::string three = Unique("Three");
    // The fresh value makes the three-place room the sole candidate, so the first join below can
    // fail only on maxPlayers, although two places are free.
    city = Unique("city");
    props = {{"props", {{"map", city}}}, {"lobbyProps", {"map"}}};
    host.Send(CreateOp(three, 3, props));
    ASSERT_TRUE(host.Until("joined"));
    late.Send({{"op", "joinRandom"}, {"props", {{"map", city}}}, {"maxPlayers", 2}});
    EXPECT_EQ((*late.Next())["op"], "joinRandomFailed");
    late.Send({{"op", "joinRandom"}, {"props", {{"map", city}}}, {"maxPlayers", 3}});
    EXPECT_EQ((*late.Next())["room"]["name"], three);
}

TEST_F(Rooms, EventsReachOthersOrAllOnceAndInOrderUnderLoad) {
    std::string name = Unique("Load");
    constexpr int kPlayers = 4, kEach = 300;
    std::vector<Player> players;
    std::vector<RoomClient> clients;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(NewPlayer());
        clients.push_back(Connect(players.back()));
        clients.back().Send(i == 0 ? CreateOp(name, kPlayers) : json{{"op", "join"}, {"name", name}});
        ASSERT_TRUE(clients.back().Until("joined"));
    }
    for (int i = 0; i < kPlayers; ++i)
        for (int k = i + 1; k < kPlayers; ++k) ASSERT_TRUE(clients[i].Until("playerJoined"));
    // Three senders at once from their own threads; actor 1 sends to all (itself included).
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s)
        senders.emplace_back([&, s] {
            for (int n = 0; n < kEach; ++n)
                clients[s].Send({{"op", "raise"}, {"code", 100}, {"content", {n, "x"}}, {"to", s == 0 ? "all" : "others"}});
        });
    for (auto& t : senders) t.join();
    for (int r = 0; r < kPlayers; ++r) {
        std::map<int, int> next;  // actor -> next expected number
        int expected = 0;
        for (int s = 0; s < 3; ++s) expected += (s == r && s != 0) ? 0 : kEach;
        for (int got = 0; got < expected; ++got) {
            auto m = clients[r].Until("event", 10s);
            ASSERT_TRUE(m) << "receiver " << r << " after " << got;
            int actor = (*m)["actor"];
            ASSERT_EQ((*m)["content"][0].get<int>(), next[actor]) << "receiver " << r << " from " << actor;
            ++next[actor];
        }
        // Every sender's events were all read above, so a repeat would be queued before the pong.
        EXPECT_EQ(clients[r].FramesBeforePong(), json::array()) << "an event arrived twice";
    }
}

TEST_F(Rooms, BadInputGetsAnErrorAndTheServerServesOthers) {
    Player a = NewPlayer();
    RoomClient c = Connect(a);
    // Each frame is paired with part of the reason it must get. The last is over the 4096-byte
    // limit, yet small enough to be answered with an error instead of a closed connection.
    const std::vector<std::pair<std::string, std::string>> frames = {
        {"not json", "not valid JSON"},
        {"[1,2,3]", "JSON object"},
        {R"({"op":"teleport","id":5})", "unknown op"},
        {R"({"op":"create","name":7})", "name must be text"},
        {R"({"op":"raise","code":5,"content":[]})", "not in a room"},
        {R"({"op":"join","name":""})", "name must be"},
        {"{\"op\":\"ping\",\"pad\":\"" + std::string(5000, 'a') + "\"}", "larger than 4096"},
    };
    // All the frames go through one connection, which also shows that an error leaves it usable.
    for (const auto& [frame, reason] : frames) {
        c.SendText(frame);
        auto m = c.Next();
        ASSERT_TRUE(m) << frame.substr(0, 40);
        EXPECT_EQ((*m)["op"], "error") << frame.substr(0, 40);
        EXPECT_NE((*m)["reason"].get<std::string>().find(reason), std::string::npos) << m->dump();
    }
    c.SendBinary("\x01\x02");
    EXPECT_EQ((*c.Next())["reason"], "text frames only");
    // Raising into a room one is not in: there is no way to name one, the event goes nowhere.
    c.Send({{"op", "ping"}, {"id", 1}});
    EXPECT_EQ((*c.Next())["op"], "pong");
    // A frame far over the limit ends the connection; the server goes on serving.
    c.SendText(std::string(100000, ' '));
    EXPECT_TRUE(c.Closed());
    RoomClient other = Connect(NewPlayer());
    other.Send({{"op", "ping"}});
    EXPECT_EQ((*other.Next())["op"], "pong");
    EXPECT_TRUE(server->Alive());
}

// A flood of WebSocket pings (each would be answered with a pong ahead of the room's frames) ends
// the connection; a few pings a second are answered.
TEST_F(Rooms, APingFloodEndsTheConnection) {
    Player a = NewPlayer();
    RoomClient calm = Connect(a);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(calm.SendPing());
    calm.Send({{"op", "ping"}, {"id", 1}});
    auto pong = calm.Until("pong");
    ASSERT_TRUE(pong) << "a few pings closed the connection";
    Player b = NewPlayer();
    RoomClient flood = Connect(b);
    int sent = 0;
    while (sent < 100000 && flood.SendPing()) ++sent;
    EXPECT_TRUE(flood.Closed(10s)) << sent << " pings sent";
    EXPECT_LT(sent, 100000);
}

TEST_F(Rooms, AClientThatDoesNotReadIsDroppedWithoutHoldingUpTheRoom) {
    // A queue of 64 frames makes a client that does not read fall behind after a fraction of the
    // events sent below.
    ServerProcess small({"--rate-limit", "0", "--room-rate", "0", "--room-queue-frames", "64"});
    auto player = [&] {
        std::string device = NewDevice();
        EXPECT_EQ(small.Api("init?UDID=" + device, device).code(), 200);
        RoomClient c;
        EXPECT_EQ(c.Open(small.port, device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    };
    std::string name = Unique("Slow");
    // The order of joining fixes the actor numbers: fast is 1, slow is 2 and watcher is 3.
    RoomClient fast = player(), slow = player(), watcher = player();
    fast.Send(CreateOp(name, 3));
    ASSERT_TRUE(fast.Until("joined"));
    slow.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(slow.Until("joined"));
    watcher.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(watcher.Until("joined"));
    ASSERT_TRUE(fast.Until("playerJoined"));
    ASSERT_TRUE(fast.Until("playerJoined"));
    // `slow` never reads again; `watcher` reads everything. Each frame is about 3 KB.
    std::string pad(3000, 'p');
    // At 3 KB each this is about 18 MB, against about 192 KB for a full queue of 64 frames, so
    // that socket buffers do not hide the client that stopped reading.
    constexpr int kEvents = 6000;
    // Written by the reader thread and polled by the sending loop, hence atomic.
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (seen < kEvents) {
            auto m = watcher.Until("event", 20s);
            // A failed assertion returns from this lambda only. The sender notices nothing but a
            // count that stands still, which is why its waits are bounded.
            ASSERT_TRUE(m) << "watcher stalled after " << seen;
            ASSERT_EQ((*m)["content"][0].get<int>(), seen.load());
            ++seen;
        }
    });
    // Sent in blocks the reading client has taken, so that only the one that does not read
    // falls behind, however slow the machine.
    for (int n = 0; n < kEvents; ++n) {
        fast.Send({{"op", "raise"}, {"code", 100}, {"content", {n, pad}}});
        // After every 16 sends, the loop waits until the watcher has read n - 16 events. At n = 31
        // that is 15 read of 32 sent; 16 more sends make 33 unread at most, well under the queue
        // of 64. The wait gives up after about 20 s.
        if (n % 16 == 15)
            for (int w = 0; w < 20000 && seen < n - 16; ++w) std::this_thread::sleep_for(1ms);
    }
    reader.join();
    // The slow client's place is given up: the others hear it left.
    auto left = fast.Until("playerLeft", 10s);
    ASSERT_TRUE(left);
    // Actor 2 is the slow client; had the watcher been dropped instead, this would be 3.
    EXPECT_EQ((*left)["actor"], 2);
}

// A client that reads, but far slower than its room sends, is dropped once 12 MB wait for it;
// the cause must reach it ahead of those 12 MB, which it could not get through in the 2 s the
// server gives a closing connection (behind them it arrived only at some 6 MB/s, which this
// reader, at one frame a millisecond at most, never reaches). The pause per frame paces the slow
// reader; nothing waits on it.
TEST_F(Rooms, AClientDroppedForNotReadingGetsTheCauseAheadOfWhatWaited) {
    ServerProcess small({"--rate-limit", "0", "--room-rate", "0", "--room-queue-frames", "4096",
                         "--room-queue-bytes", "16777216"});
    auto player = [&] {
        std::string device = NewDevice();
        EXPECT_EQ(small.Api("init?UDID=" + device, device).code(), 200);
        RoomClient c;
        EXPECT_EQ(c.Open(small.port, device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    };
    std::string name = Unique("Slower");
    RoomClient fast = player(), slow = player();
    fast.Send(CreateOp(name, 2));
    ASSERT_TRUE(fast.Until("joined"));
    slow.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(slow.Until("joined"));
    ASSERT_TRUE(fast.Until("playerJoined"));
    // Each frame is about 3 KB. The reader takes at most one frame every 3 ms (1 MB/s), slower
    // than a loaded machine still relays (about 2 MB/s under the sanitizers on two busy cores),
    // so the queue fills and overflows. Once it does, the cause must be next: behind the 16 MB queue it would
    // come 16 s later at this pace, long after the server's 2 s for a closing connection.
    constexpr int kFrames = 20000;
    std::atomic<bool> sending{true};
    std::optional<json> last;
    int events = 0;
    std::thread reader([&] {
        auto next = std::chrono::steady_clock::now();
        while (auto m = slow.Next(sending ? 20s : 5s)) {
            last = m;
            if ((*m)["op"] == "event") ++events;
            next += 3ms;  // at most a frame every 3 ms, however the pauses fall
            std::this_thread::sleep_until(next);
        }
    });
    std::string pad(3000, 'p');
    for (int n = 0; n < kFrames; ++n) {
        fast.Send({{"op", "raise"}, {"code", 100}, {"content", {n, pad}}});
    }
    sending = false;
    reader.join();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value("op", ""), "disconnected") << "the last frame, after " << events << " events";
    EXPECT_EQ(last->value("cause", ""), "send queue full: the client does not read");
    EXPECT_LT(events, kFrames);
}

TEST_F(Rooms, AFloodIsRefusedAndThenCutOff) {
    // Twenty messages may come at once, then twenty a second; the HTTP limit stays out of the way
    // so that init is not refused.
    ServerProcess limited({"--rate-limit", "0", "--room-rate", "20", "--room-burst", "20"});
    Player a{NewDevice(), 0};
    auto r = limited.Api("init?UDID=" + a.device, a.device);
    ASSERT_EQ(r.code(), 200);
    RoomClient c;
    ASSERT_EQ(c.Open(limited.port, a.device), 101);
    ASSERT_TRUE(c.Until("connected"));
    // Nothing is read during the burst, so the answers pile up and are counted afterwards.
    for (int i = 0; i < 600; ++i) c.Send({{"op", "ping"}});
    int pongs = 0, errors = 0;
    std::optional<json> bye;
    // Ends when the connection is closed or nothing arrives for 3 s.
    while (auto m = c.Next(3s)) {
        if ((*m)["op"] == "pong") ++pongs;
        if ((*m)["op"] == "error") ++errors;
        if ((*m)["op"] == "disconnected") bye = m;
    }
    EXPECT_GE(pongs, 20);
    // The burst gives 20 pongs and the refill a few more while the pings are sent; reaching 100
    // would take 80 extra tokens, or 4 s at this rate.
    EXPECT_LT(pongs, 100);
    EXPECT_GT(errors, 0);
    ASSERT_TRUE(bye);
    // The cause arrives in a last frame before the connection ends, so a client can tell a cut-off
    // from a network fault.
    EXPECT_EQ((*bye)["cause"], "too many requests");
    EXPECT_TRUE(c.Closed());
}

TEST_F(Rooms, ADroppedPlayerKeepsItsPlaceForTheTtlAndMayTakeItBack) {
    std::string name = Unique("Ttl");
    Player a = NewPlayer(), b = NewPlayer();
    RoomClient ca = Connect(a);
    // The TTL is what the player has to come back in: long enough for a reconnect on a loaded
    // machine, short enough for the last wait below.
    ca.Send(CreateOp(name, 3, {{"playerTtlMs", 3000}}));
    ASSERT_TRUE(ca.Until("joined"));
    {
        RoomClient cb = Connect(b);
        cb.Send({{"op", "join"}, {"name", name}});
        ASSERT_TRUE(cb.Until("joined"));
        ASSERT_TRUE(ca.Until("playerJoined"));
        cb.Drop();
    }
    // Within the TTL nothing is said: nothing was waiting for A ahead of the pong. The same
    // player then takes its place (actor 2) back.
    EXPECT_EQ(ca.FramesBeforePong(), json::array());
    RoomClient back = Connect(b);
    back.Send({{"op", "join"}, {"name", name}});
    auto again = back.Until("joined");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["actor"], 2);
    ASSERT_TRUE(ca.Until("playerJoined"));
    back.Drop();
    auto left = ca.Until("playerLeft");
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, json({{"op", "playerLeft"}, {"actor", 2}, {"master", 1}}));
}

// A player who joins again from a new connection before the server has seen the old one drop
// takes its own place, not a second one; the old connection's end then changes nothing.
TEST_F(Rooms, ASecondConnectionOfASeatedPlayerTakesItsPlace) {
    std::string name = Unique("Twice");
    Player a = NewPlayer(), b = NewPlayer();
    RoomClient ca = Connect(a), first = Connect(b);
    ca.Send(CreateOp(name, 3, {{"playerTtlMs", 60000}}));
    ASSERT_TRUE(ca.Until("joined"));
    first.Send({{"op", "join"}, {"name", name}});
    ASSERT_TRUE(first.Until("joined"));
    ASSERT_TRUE(ca.Until("playerJoined"));
    RoomClient second = Connect(b);
    second.Send({{"op", "join"}, {"name", name}});
    auto again = second.Until("joined");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["actor"], 2);
    ASSERT_TRUE(ca.Until("playerJoined"));
    first.Drop();
    // Events from A reach the new connection; the old one's drop said nothing to A (a playerLeft
    // would have been queued for A before the pong).
    ca.Send({{"op", "raise"}, {"code", 100}, {"content", {1}}, {"to", "others"}});
    auto event = second.Until("event");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["content"], json::array({1}));
    EXPECT_EQ(ca.FramesBeforePong(), json::array());
}

TEST_F(Rooms, EveryConnectionIsPingedAndOneThatNeverAnswersIsDropped) {
    ServerProcess pinging({"--rate-limit", "0", "--ping-seconds", "1"});
    auto open = [&] {
        std::string device = NewDevice();
        EXPECT_EQ(pinging.Api("init?UDID=" + device, device).code(), 200);
        RoomClient c;
        EXPECT_EQ(c.Open(pinging.port, device), 101);
        EXPECT_TRUE(c.Until("connected"));
        return c;
    };
    RoomClient reader = open(), deaf = open();
    // The reader answers pings while it reads; the other reads nothing, so it answers none.
    auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) reader.Next(100ms);
    reader.Send({{"op", "ping"}});
    EXPECT_TRUE(reader.Until("pong"));
    EXPECT_TRUE(deaf.Closed());
}

// Connections opened together are pinged at points spread over the period, not all at once.
TEST_F(Rooms, ConnectionsOpenedTogetherArePingedAtDifferentTimes) {
    ServerProcess pinging({"--rate-limit", "0", "--ping-seconds", "2"});
    std::vector<RoomClient> clients;
    for (int i = 0; i < 6; ++i) {
        std::string device = NewDevice();
        ASSERT_EQ(pinging.Api("init?UDID=" + device, device).code(), 200);
        RoomClient c;
        ASSERT_EQ(c.Open(pinging.port, device), 101);
        ASSERT_TRUE(c.Until("connected"));
        clients.push_back(std::move(c));
    }
    // Within one period of its opening every connection gets its first ping (read until each has,
    // bounded by a time only a fault reaches).
    auto pinged = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const RoomClient& c) { return c.FirstPingAt().has_value(); });
    };
    for (auto until = std::chrono::steady_clock::now() + 30s; !pinged() && std::chrono::steady_clock::now() < until;)
        for (auto& c : clients) c.Next(20ms);
    std::vector<std::chrono::steady_clock::time_point> firsts;
    for (auto& c : clients) {
        ASSERT_TRUE(c.FirstPingAt());
        firsts.push_back(*c.FirstPingAt());
    }
    auto [earliest, latest] = std::minmax_element(firsts.begin(), firsts.end());
    EXPECT_GT(*latest - *earliest, 700ms);
}

TEST_F(Rooms, AnEmptyRoomLivesForItsTtl) {
    std::string name = Unique("Empty");
    RoomClient c = Connect(NewPlayer());
    // Long enough that the create right after the leave is still inside it on a loaded machine.
    c.Send(CreateOp(name, 2, {{"emptyRoomTtlMs", 2000}}));
    ASSERT_TRUE(c.Until("joined"));
    auto emptied = std::chrono::steady_clock::now();  // no later than the room became empty
    c.Send({{"op", "leave"}});
    ASSERT_TRUE(c.Until("connected"));
    c.Send(CreateOp(name));
    EXPECT_EQ((*c.Next())["op"], "createFailed");
    // The name is free again once the TTL has run out, never before: try until it is.
    std::optional<json> made;
    for (auto until = emptied + 30s; std::chrono::steady_clock::now() < until;) {
        c.Send(CreateOp(name));
        made = c.Next();
        if (!made || (*made)["op"] != "createFailed") break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["op"], "created");
    EXPECT_GE(std::chrono::steady_clock::now() - emptied, 2000ms);
    // Without a TTL the room goes with its last player.
    c.Send({{"op", "leave"}});
    ASSERT_TRUE(c.Until("connected"));
    c.Send(CreateOp(name));
    EXPECT_EQ((*c.Next())["op"], "created");
}

}  // namespace
