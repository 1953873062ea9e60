// The cluster's pieces against a real Redis (KORVISH_TEST_REDIS; skipped without it): the address
// reader, the room directory's scripts, the bus between nodes and the end of a node.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "server/cluster/Directory.h"
#include "server/cluster/MessageFields.h"
#include "server/cluster/Node.h"

using namespace korvish::cluster;
using namespace std::chrono_literals;

namespace {

TEST(RedisUrl, ReadsHostAndPortAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380},
        {"redis://cache.internal", true, "cache.internal", 6379},
        {"redis://127.0.0.1:6380/", true, "127.0.0.1", 6380},
        {"redis://:6380", false, "", 0},
        {"redis://host:0", false, "", 0},
        {"redis://host:99999", false, "", 0},
        {"redis://host:12a", false, "", 0},
        {"redis://user@host:1", false, "", 0},
        {"redis://host:1/3", false, "", 0},
        {"http://host:1", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        auto a = ParseRedisUrl(c.url);
        ASSERT_EQ(a.has_value(), c.ok) << c.url;
        if (!a) continue;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
    }
}

// The fuzzer's bus message {"k":"ask","q":"find","rid":3.66667e+102,...} was read with the JSON
// library's own conversion: a float out of range cast to an integer (undefined behaviour).
TEST(BusMessage, WholeNumbersAreTakenOnlyWhenTheyAreWholeAndFit) {
    const nlohmann::json m = nlohmann::json::parse(R"({"small":7,"negative":-3,"big":18446744073709551615,
        "wide":4294967296,"fraction":2.5,"huge":3.66667e+102,"whole float":3.0,"text":"7","nothing":null})");
    struct Case {
        const char* key;
        uint64_t asUnsigned;  // fallback 99
        int32_t asInt32;      // fallback -99
        int64_t asInt64;      // fallback -99
    } cases[] = {
        {"small", 7, 7, 7},
        {"negative", 99, -3, -3},
        {"big", 18446744073709551615ull, -99, -99},
        {"wide", 4294967296ull, -99, 4294967296ll},
        {"fraction", 99, -99, -99},
        {"huge", 99, -99, -99},
        {"whole float", 99, -99, -99},
        {"text", 99, -99, -99},
        {"nothing", 99, -99, -99},
        {"absent", 99, -99, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(WholeOr(m, c.key, uint64_t{99}), c.asUnsigned);
        EXPECT_EQ(WholeOr(m, c.key, int32_t{-99}), c.asInt32);
        EXPECT_EQ(WholeOr(m, c.key, int64_t{-99}), c.asInt64);
    }
    EXPECT_EQ(WholeOr(nlohmann::json::array({1}), "small", 5), 5);  // not an object at all
}

class ClusterRedis : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVISH_TEST_REDIS");
        if (!url || !*url)
            GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so the cluster is NOT tested on Redis here; "
                            "scripts/test starts a private server and sets it";
        address = *ParseRedisUrl(url);
    }
    static std::string Unique(const std::string& stem) {
        static int n = 0;
        return stem + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    RedisAddress address;
};

TEST_F(ClusterRedis, NamesAreUniqueAndRandomJoinsMatchLobbyPropertiesExactly) {
    Node one(address), two(address);
    Directory d1(one), d2(two);
    std::string room = Unique("R"), map = Unique("m");
    ASSERT_TRUE(d1.ClaimName(room));
    EXPECT_FALSE(d2.ClaimName(room));
    EXPECT_EQ(d2.OwnerOf(room), one.id());
    // Two places: found by any subset of its lobby properties, by its maximum or by any (0).
    d1.List(room, 3, {{"map", map}, {"mode", "x"}}, 2);
    EXPECT_FALSE(d2.Claim(2, {{"map", map}}));                      // another maximum
    EXPECT_FALSE(d2.Claim(3, {{"map", map}, {"mode", "y"}}));       // another value
    EXPECT_FALSE(d2.Claim(3, {{"map", map}, {"other", "x"}}));      // not a lobby property
    auto first = d2.Claim(3, {{"map", map}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->node, one.id());
    EXPECT_EQ(first->name, room);
    auto second = d2.Claim(0, {{"map", map}, {"mode", "x"}});
    ASSERT_TRUE(second);
    EXPECT_FALSE(d2.Claim(3, {{"map", map}}));                      // the places are taken
    // Listed again, then given up: gone from the lists, the name free for any node.
    d1.List(room, 3, {{"map", map}}, 1);
    d2.ReleaseName(room);                                           // not its name: nothing
    EXPECT_EQ(d2.OwnerOf(room), one.id());
    d1.ReleaseName(room);
    EXPECT_FALSE(d2.Claim(3, {{"map", map}}));
    EXPECT_TRUE(d2.ClaimName(room));
    d2.ReleaseName(room);
}

TEST_F(ClusterRedis, TheLastPlaceIsTakenOnceUnderContention) {
    Node owner(address);
    Directory d(owner);
    std::string room = Unique("Last"), map = Unique("m");
    ASSERT_TRUE(d.ClaimName(room));
    d.List(room, 2, {{"map", map}}, 1);
    std::atomic<int> taken{0};
    std::vector<std::thread> joiners;
    for (int i = 0; i < 8; ++i)
        joiners.emplace_back([&] {
            Node n(address);
            Directory mine(n);
            if (mine.Claim(2, {{"map", map}})) ++taken;
        });
    for (auto& t : joiners) t.join();
    EXPECT_EQ(taken.load(), 1);
    d.ReleaseName(room);
}

TEST_F(ClusterRedis, MessagesArriveInOrderAndReachTheNodeHoldingAUser) {
    Node sender(address), receiver(address);
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> got;
    std::string from;
    receiver.Handle("test", [&](const std::string& f, const nlohmann::json& msg) {
        std::lock_guard lock(m);
        from = f;
        got.push_back(msg["n"]);
        cv.notify_all();
    });
    receiver.Start();
    sender.Start();
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) sender.Send(receiver.id(), {{"k", "test"}, {"n", i}});
    sender.Send(receiver.id(), {{"k", "unknown kind"}, {"n", -1}});
    int user = 900000000 + ::getpid() % 1000000;
    EXPECT_FALSE(sender.SendToUser(user, {{"k", "test"}, {"n", kCount}}));
    receiver.HoldUser(user);
    EXPECT_TRUE(sender.SendToUser(user, {{"k", "test"}, {"n", kCount}}));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return got.size() == kCount + 1; })) << got.size();
        for (int i = 0; i <= kCount; ++i) ASSERT_EQ(got[i], i);
        EXPECT_EQ(from, sender.id());
    }
    receiver.ReleaseUser(user);
    EXPECT_FALSE(sender.NodeOfUser(user));
}

// The id of the connection named `name`, other than `except`; empty if none.
std::string ClientNamed(RedisLink& link, const std::string& name, const std::string& except = "") {
    const std::string list = link.Run({"CLIENT", "LIST"}).text;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        const std::string line = list.substr(at, end - at);
        at = end + 1;
        if (line.find(" name=" + name + " ") == std::string::npos || line.rfind("id=", 0) != 0) continue;
        std::string id = line.substr(3, line.find(' ') - 3);
        if (id != except) return id;
    }
    return "";
}

// Cuts the connection named `name` (ours only: other tests share the server), then waits until
// a new one of that name is there.
bool CutAndSeeBack(RedisLink& link, const std::string& name) {
    const std::string id = ClientNamed(link, name);
    if (id.empty() || link.Run({"CLIENT", "KILL", "ID", id}).integer != 1) return false;
    for (int i = 0; i < 1000; ++i) {
        if (!ClientNamed(link, name, id).empty()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_F(ClusterRedis, TheBusComesBackAfterItsConnectionsAreCut) {
    Node sender(address), receiver(address);
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> got;
    receiver.Handle("test", [&](const std::string&, const nlohmann::json& msg) {
        std::lock_guard lock(m);
        got.push_back(msg["n"]);
        cv.notify_all();
    });
    receiver.Start();
    sender.Start();
    auto arrived = [&](size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return got.size() == n; });
    };
    sender.Send(receiver.id(), {{"k", "test"}, {"n", 0}});
    ASSERT_TRUE(arrived(1));

    RedisLink admin(address);
    ASSERT_TRUE(CutAndSeeBack(admin, "korvish:" + receiver.id() + ":subscribe"));
    ASSERT_TRUE(CutAndSeeBack(admin, "korvish:" + sender.id() + ":publish"));
    // The name is set before the channel is subscribed: wait for the subscription itself.
    for (int i = 0; i < 1000; ++i) {
        RedisValue n = admin.Run({"PUBSUB", "NUMSUB", ChannelOf(receiver.id())});
        if (n.items.size() == 2 && n.items[1].integer == 1) break;
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 1; i <= 100; ++i) sender.Send(receiver.id(), {{"k", "test"}, {"n", i}});
    ASSERT_TRUE(arrived(101)) << got.size();
    std::lock_guard lock(m);
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(got[i], i);
}

TEST_F(ClusterRedis, ScriptsRunByDigestAndAreLoadedAgainAfterAFlush) {
    Node n(address);
    const std::string script = "return tonumber(ARGV[1]) + 1";
    EXPECT_EQ(n.Command({"EVAL", script, "0", "41"}).integer, 42);
    EXPECT_EQ(n.Command({"EVAL", script, "0", "1"}).integer, 2);
    n.Command({"SCRIPT", "FLUSH"});
    EXPECT_EQ(n.Command({"EVAL", script, "0", "6"}).integer, 7);
    EXPECT_THROW(n.Command({"EVAL", "return redis.call('NOSUCHCOMMAND')", "0"}), std::runtime_error);
}

TEST_F(ClusterRedis, ANodeThatStopsRenewingIsReportedGoneOnceAndItsListingsRemoved) {
    NodeSettings quick;
    quick.heartbeatMs = 100;
    quick.aliveTtlMs = 400;
    Node watcher(address, quick);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> gone;
    watcher.WhenGone([&](const std::string& n) {
        std::lock_guard lock(m);
        gone.push_back(n);
        cv.notify_all();
    });
    watcher.Start();
    std::string room = Unique("Gone"), map = Unique("m");
    int user = 800000000 + ::getpid() % 1000000;
    // Never started: nothing renews its key, as when a node's machine fails.
    Node dying(address, quick);
    dying.Command({"SET", "korvish:alive:" + dying.id(), "1", "PX", "600"});
    dying.Command({"SADD", dying.NodesKey(), dying.id()});
    Directory d(dying);
    ASSERT_TRUE(d.ClaimName(room));
    d.List(room, 2, {{"map", map}}, 1);
    dying.HoldUser(user);
    // Keys a live channel recorded as the dying node's, and one a later holder took over.
    std::string held = Unique("korvish:test:held:"), moved = Unique("korvish:test:moved:");
    dying.Command({"SET", held, dying.id() + " 7"});
    dying.Command({"SET", moved, "othernode 9"});
    dying.Command({"SADD", "korvish:nodeheld:" + dying.id(), held, moved});
    std::string deadId = dying.id();
    std::unique_lock lock(m);
    // Other nodes on the same Redis (tests running beside this one) may come and go too.
    auto reports = [&] { return std::count(gone.begin(), gone.end(), deadId); };
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return reports() > 0; }));
    lock.unlock();
    Directory w(watcher);
    EXPECT_FALSE(w.OwnerOf(room));
    EXPECT_FALSE(w.Claim(2, {{"map", map}}));
    EXPECT_FALSE(watcher.NodeOfUser(user));
    EXPECT_EQ(watcher.Command({"EXISTS", held, "korvish:nodeheld:" + deadId}).integer, 0);
    EXPECT_EQ(watcher.Command({"GET", moved}).text, "othernode 9");
    watcher.Command({"DEL", moved});
    // Once: a second node that dies now is reported too, which takes the watcher several rounds
    // (its key lives 600 ms, the watcher looks every 100 ms); by then the first was looked at
    // again as often, and is still reported once.
    Node later(address, quick);
    later.Command({"SET", "korvish:alive:" + later.id(), "1", "PX", "600"});
    later.Command({"SADD", later.NodesKey(), later.id()});
    std::string laterId = later.id();
    lock.lock();
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return std::count(gone.begin(), gone.end(), laterId) > 0; }));
    EXPECT_EQ(reports(), 1);
}

}  // namespace
