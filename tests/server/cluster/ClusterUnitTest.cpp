// The cluster's pieces against a real Redis (KORVISH_TEST_REDIS; skipped without it): the address
// reader, the room directory's scripts, the bus between nodes, a bus whose connections go silently
// dead, and the end of a node.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "server/auth/ClusterTickets.h"
#include "server/cluster/Directory.h"
#include "server/cluster/MessageFields.h"
#include "server/cluster/Node.h"
#include "tests/support/FaultProxy.h"

using namespace korvish::cluster;
using namespace std::chrono_literals;

namespace {

TEST(RedisUrl, ReadsHostAndPortAndRefusesTheRest) {
    // Refused rows carry an empty host and port 0 only as fillers, since the loop skips those
    // fields when no address comes back. Accepted rows show that a missing port becomes 6379 and
    // that a lone trailing slash is allowed, while a path such as "/3" is not.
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

// Test fixture that skips without a server address. Each test builds its own nodes on that
// address, and several nodes in one process meet only through Redis, as nodes on separate machines
// would.
class ClusterRedis : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVISH_TEST_REDIS");
        if (!url || !*url)
            GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so the cluster is NOT tested on Redis here; "
                            "scripts/test starts a private server and sets it";
        address = *ParseRedisUrl(url);
    }
    // Keeps names apart between processes and between calls, because rooms, users and keys live in
    // a Redis that other tests may be using at the same time.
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
    // The second directory never claimed the room, so it can only learn the owner's id through
    // Redis.
    EXPECT_EQ(d2.OwnerOf(room), one.id());
    // Two places: found by any subset of its lobby properties, by its maximum or by any (0).
    d1.List(room, 3, {{"map", map}, {"mode", "x"}}, 2);
    EXPECT_FALSE(d2.Claim(2, {{"map", map}}));                      // another maximum
    EXPECT_FALSE(d2.Claim(3, {{"map", map}, {"mode", "y"}}));       // another value
    EXPECT_FALSE(d2.Claim(3, {{"map", map}, {"other", "x"}}));      // not a lobby property
    // Takes the first of the two places; the three refused claims above must not have used any up.
    auto first = d2.Claim(3, {{"map", map}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->node, one.id());
    EXPECT_EQ(first->name, room);
    // A maximum of 0 matches the room although it was listed with 3, and this claim takes the last
    // place.
    auto second = d2.Claim(0, {{"map", map}, {"mode", "x"}});
    ASSERT_TRUE(second);
    EXPECT_FALSE(d2.Claim(3, {{"map", map}}));                      // the places are taken
    // Listed again, then given up: gone from the lists, the name free for any node.
    d1.List(room, 3, {{"map", map}}, 1);
    d2.ReleaseName(room);                                           // not its name: nothing
    EXPECT_EQ(d2.OwnerOf(room), one.id());
    // One place is still open at this point, so the claim after it fails because the release
    // removed the listing, not because the room is full.
    d1.ReleaseName(room);
    EXPECT_FALSE(d2.Claim(3, {{"map", map}}));
    EXPECT_TRUE(d2.ClaimName(room));
    d2.ReleaseName(room);
}

// Eight threads, each with its own node and directory, race for a single place. They share no lock
// in the test, so Redis alone decides, and exactly one claim may succeed.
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
    // The handler is registered before Start, so it is in place when the first message arrives. It
    // fills got under the mutex because the test thread reads the same vector.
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
    // No handler is registered for this kind. It must neither reach got nor hold up the message
    // sent after it.
    sender.Send(receiver.id(), {{"k", "unknown kind"}, {"n", -1}});
    // Derived from the process id to keep parallel runs apart; the result stays between 900000000
    // and 900999999, which fits an int.
    int user = 900000000 + ::getpid() % 1000000;
    EXPECT_FALSE(sender.SendToUser(user, {{"k", "test"}, {"n", kCount}}));
    receiver.HoldUser(user);
    // The same call was refused before the receiver held the user. Its number, 500, becomes the
    // 501st entry, after 0 to 499.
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
    // The argument count "0" means no keys, so the next value is ARGV[1]: 41 gives 42.
    const std::string script = "return tonumber(ARGV[1]) + 1";
    EXPECT_EQ(n.Command({"EVAL", script, "0", "41"}).integer, 42);
    EXPECT_EQ(n.Command({"EVAL", script, "0", "1"}).integer, 2);
    // Empties the script cache in Redis, so a digest the node used before is no longer known
    // there. The next call must still give 6 + 1 = 7.
    n.Command({"SCRIPT", "FLUSH"});
    EXPECT_EQ(n.Command({"EVAL", script, "0", "6"}).integer, 7);
    // An error raised inside a script reaches the caller as an exception, not as a value.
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

// Every link of a node to Redis goes dead without a word (no reset, no error: the bytes stop and
// the sockets stay open). The bus gives its links up within its deadline and makes them again, so
// the node goes on renewing its alive key and hears what other nodes send it. Waiting for replies
// on the dead connections instead, its heartbeat would stop for as long as they stay open (here:
// for good) and other nodes would take it for gone while it serves.
TEST_F(ClusterRedis, ANodeWhoseLinksGoSilentlyDeadMakesThemAgain) {
    korvish::test::FaultProxy proxy(address.host, address.port);
    RedisAddress via = address;
    via.port = proxy.port();
    via.deadlineMs = 500;
    NodeSettings quick;
    quick.busDeadlineMs = 600;
    Node cut(via, quick), other(address);
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> heard;
    cut.Handle("test", [&](const std::string&, const nlohmann::json& j) {
        std::lock_guard lock(m);
        heard.insert(j.value("n", ""));
        cv.notify_all();
    });
    cut.Start();
    other.Start();
    // Sends until one arrives (what goes to a dead subscription is lost): the first one heard.
    auto hears = [&](const std::string& stem, std::chrono::seconds patience) {
        auto until = std::chrono::steady_clock::now() + patience;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            const std::string n = stem + std::to_string(i);
            other.Send(cut.id(), {{"k", "test"}, {"n", n}});
            std::unique_lock lock(m);
            if (cv.wait_for(lock, 200ms, [&] { return !heard.empty() && heard.rbegin()->rfind(stem, 0) == 0; }))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(hears("a", 10s));

    auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t struck = nowMs();
    proxy.Strand();
    // Renewed since: the key's age (its 4 s lifetime less what is left of it) is younger than the
    // time since the links died. Read past the proxy.
    const std::string key = "korvish:alive:" + cut.id();
    bool renewed = false;
    for (auto until = std::chrono::steady_clock::now() + 15s; !renewed && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
        const long long left = other.Command({"PTTL", key}).integer;
        renewed = left > 0 && nowMs() - (4000 - left) > struck + 200;
    }
    EXPECT_TRUE(renewed) << "the node's alive key was not renewed after its links died";
    EXPECT_TRUE(hears("b", 15s)) << "the node no longer hears the bus";
    other.Stop();
    cut.Stop();
}


// A node's subscription is gone for a while (its links to Redis cut, as when Redis restarts and
// the nodes connect again one by one): Redis publishes what others send it to nobody. The senders
// keep those messages and send them again, in their order, once the node listens again; one whose
// deadline passes first drops them instead, and they never arrive late.
TEST_F(ClusterRedis, MessagesPublishedWhileANodeIsNotSubscribedReachItOnceItIs) {
    korvish::test::FaultProxy proxy(address.host, address.port);
    RedisAddress via = address;
    via.port = proxy.port();
    via.deadlineMs = 500;
    NodeSettings patientSettings, hastySettings;
    patientSettings.busDeadlineMs = 20000;  // far longer than the cut lasts, even on a loaded machine
    hastySettings.busDeadlineMs = 1000;
    Node cut(via), patient(address, patientSettings), hasty(address, hastySettings);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> heard;  // in arrival order
    std::set<std::string> synced;
    cut.Handle("test", [&](const std::string&, const nlohmann::json& j) {
        std::lock_guard lock(m);
        heard.push_back(j.value("n", ""));
        cv.notify_all();
    });
    auto syncs = [&](const std::string& from, const nlohmann::json& j) {
        std::lock_guard lock(m);
        synced.insert(from + j.value("n", ""));
        cv.notify_all();
    };
    patient.Handle("sync", syncs);
    hasty.Handle("sync", syncs);
    cut.Start();
    patient.Start();
    hasty.Start();
    auto heardOne = [&](const std::string& n) { return std::find(heard.begin(), heard.end(), n) != heard.end(); };
    // Sends until one arrives: the first one heard.
    auto hears = [&](Node& from, const std::string& stem) {
        for (int i = 0; i < 50; ++i) {
            const std::string n = stem + std::to_string(i);
            from.Send(cut.id(), {{"k", "test"}, {"n", n}});
            std::unique_lock lock(m);
            if (cv.wait_for(lock, 200ms, [&] { return heardOne(n); })) return true;
        }
        return false;
    };
    ASSERT_TRUE(hears(patient, "before"));

    proxy.Set(korvish::test::FaultProxy::Mode::Reset);
    const std::string channel = ChannelOf(cut.id());
    auto subscribers = [&] {
        RedisValue r = patient.Command({"PUBSUB", "NUMSUB", channel});
        return r.items.size() == 2 ? r.items[1].integer : -1;
    };
    for (auto until = std::chrono::steady_clock::now() + 10s; subscribers() != 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(subscribers(), 0);
    for (const char* n : {"held0", "held1", "held2"}) patient.Send(cut.id(), {{"k", "test"}, {"n", n}});
    hasty.Send(cut.id(), {{"k", "test"}, {"n", "late"}});
    // A node's own message comes back after Redis has published what it sent before it (one
    // link, in order): by then the messages above went out to nobody.
    patient.Send(patient.id(), {{"k", "sync"}, {"n", "s"}});
    hasty.Send(hasty.id(), {{"k", "sync"}, {"n", "s"}});
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return synced.size() == 2; }));
    }
    // The hasty sender gives its message up after its deadline, with the node still cut off.
    for (auto until = std::chrono::steady_clock::now() + 15s; hasty.Backlog() != 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(hasty.Backlog(), 0u);
    EXPECT_GT(patient.Backlog(), 0u);

    proxy.Set(korvish::test::FaultProxy::Mode::Pass);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 15s, [&] { return heardOne("held2"); })) << "held messages never arrived";
        std::vector<std::string> held;
        for (const auto& n : heard)
            if (n.rfind("held", 0) == 0) held.push_back(n);
        EXPECT_EQ(held, (std::vector<std::string>{"held0", "held1", "held2"}));
    }
    // What the hasty sender sends now goes out after anything it still held (one link, in
    // order), so "late" not heard before this arrives is never heard.
    EXPECT_TRUE(hears(hasty, "after"));
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(heardOne("late"));
    }
    hasty.Stop();
    patient.Stop();
    cut.Stop();
}

}  // namespace

namespace {

// An upgrade ticket issued by one node opens one upgrade on any node, until it expires on
// Redis's clock; a device's allowance is shared by the nodes.
TEST_F(ClusterRedis, UpgradeTicketsAreTakenOnceOnAnyNodeUntilTheyExpire) {
    Node one(address), two(address);
    korvish::auth::ClusterTickets issuer(one, 20000, 3), taker(two, 20000, 3);
    std::string device = Unique("device-digest-");
    auto t = issuer.Issue(device);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->seconds, 20);
    std::string guess = t->text;
    guess.back() = guess.back() == '0' ? '1' : '0';
    auto u = issuer.Issue(device);
    ASSERT_TRUE(u);
    EXPECT_EQ(taker.Redeem(guess), std::nullopt);
    EXPECT_EQ(taker.Redeem(t->text), std::nullopt);  // the wrong guess used it up
    EXPECT_EQ(taker.Redeem(u->text), device);
    EXPECT_EQ(issuer.Redeem(u->text), std::nullopt);
    EXPECT_EQ(taker.Redeem("not a ticket"), std::nullopt);
    // Three for the device in its lifetime, whichever node issues them.
    EXPECT_TRUE(taker.Issue(device));
    EXPECT_EQ(issuer.Issue(device), std::nullopt);
    EXPECT_TRUE(issuer.Issue(Unique("another-device-")));

    korvish::auth::ClusterTickets brief(one, 300, 3);
    auto soon = brief.Issue(Unique("device-digest-"));
    ASSERT_TRUE(soon);
    // Redis ends the key after 300 ms; the test looks until then and a little after.
    auto key = "korvish:ticket:" + soon->text.substr(0, 32);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (two.Command({"EXISTS", key}).integer == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(taker.Redeem(soon->text), std::nullopt);
}

// Redis loses a live node's alive key, or its key and its place in the set of nodes (as at a
// restart without its data), a moment before that node renews them. A watcher that looks ten
// times a second must not take it for gone meanwhile: a missing key is "not known" for the grace.
TEST_F(ClusterRedis, ANodeWhoseKeyRedisLostIsNotTakenForGoneBeforeItRenewsIt) {
    struct Case {
        const char* what;
        bool alsoFromTheSet;
    } cases[] = {{"its alive key lost", false}, {"its key and its membership lost", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NodeSettings quick;
        quick.heartbeatMs = 100;
        quick.aliveTtlMs = 4000;
        Node watcher(address, quick), other(address);  // the other beats once a second
        std::mutex m;
        std::vector<std::string> gone;
        watcher.WhenGone([&](const std::string& n) {
            std::lock_guard lock(m);
            gone.push_back(n);
        });
        other.Start();
        watcher.Start();
        auto seen = [&] {
            auto o = watcher.Others();
            return std::find(o.begin(), o.end(), other.id()) != o.end();
        };
        for (auto until = std::chrono::steady_clock::now() + 10s; !seen() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(seen());
        const std::string key = "korvish:alive:" + other.id();
        watcher.Command({"DEL", key});
        if (c.alsoFromTheSet) watcher.Command({"SREM", watcher.NodesKey(), other.id()});
        // Until the other has renewed its key (within its one-second beat), and then half a
        // second more: five of the watcher's looks, each of which would have seen the key back.
        bool renewed = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !renewed && std::chrono::steady_clock::now() < until;) {
            ASSERT_TRUE(seen()) << "taken for gone while its key was missing";
            renewed = watcher.Command({"EXISTS", key}).integer == 1;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(renewed);
        for (auto until = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms))
            ASSERT_TRUE(seen()) << "taken for gone after its key came back";
        std::lock_guard lock(m);
        EXPECT_EQ(std::count(gone.begin(), gone.end(), other.id()), 0);
    }
}

// Ids of nodes that no longer run, left in the set of nodes with no alive key (Redis restarted
// from a copy, or a node stopped while Redis was away and could not take itself out): a live node
// takes them and their listings out within its key's lifetime and the grace.
TEST_F(ClusterRedis, GhostNodeIdsLeaveTheSetOfNodes) {
    NodeSettings quick;
    quick.heartbeatMs = 100;
    quick.goneGraceMs = 300;
    Node watcher(address, quick);
    watcher.Start();
    const std::string ghost = Unique("ghost"), room = Unique("GhostRoom");
    watcher.Command({"SADD", watcher.NodesKey(), ghost});
    watcher.Command({"SET", "korvish:room:" + room, ghost});
    watcher.Command({"SADD", "korvish:noderooms:" + ghost, room});
    bool left = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !left && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        left = watcher.Command({"SISMEMBER", watcher.NodesKey(), ghost}).integer == 0;
    EXPECT_TRUE(left) << "the ghost id stayed in " << watcher.NodesKey();
    EXPECT_EQ(watcher.Command({"EXISTS", "korvish:room:" + room, "korvish:noderooms:" + ghost}).integer, 0);
}

}  // namespace
