// The push channel's routes on two nodes of one Redis (KORVISH_TEST_REDIS; skipped without it),
// without sockets: the cases the end-to-end tests cannot time — a node recorded as holding a
// device whose connection has just ended, a receiver's node with too many messages waiting, a
// node that never answers, and a receiver's node whose alive key Redis has lost.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <unistd.h>

#include "server/cluster/Node.h"
#include "server/push/ClusterRoutes.h"

using namespace korvish;
using namespace std::chrono_literals;
using push::RouteOutcome;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A device's connection: every frame it is sent.
class Recorder : public push::DeviceLink {
public:
    void Deliver(push::Frame frame) override {
        std::lock_guard lock(m);
        frames.push_back(*frame);
        cv.notify_all();
    }
    void Close(push::Frame last) override {
        if (last) Deliver(last);
    }
    // True once a frame holding `text` arrived.
    bool Got(const std::string& text, std::chrono::milliseconds wait = 5s) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, wait, [&] {
            for (const auto& f : frames)
                if (f.find(text) != std::string::npos) return true;
            return false;
        });
    }
    std::string Token() {
        std::lock_guard lock(m);
        auto j = nlohmann::json::parse(frames.at(0));
        return j.at("token");
    }
    // The message ids of what came past the token, once `count` of them have.
    std::vector<std::string> Ids(size_t count) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 5s, [&] { return frames.size() >= count + 1; });
        std::vector<std::string> ids;
        for (size_t i = 1; i < frames.size(); ++i) ids.push_back(nlohmann::json::parse(frames[i]).value("messageId", ""));
        return ids;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> frames;
};

// One node with its hub and routes.
struct Side {
    Side(cluster::RedisAddress address, size_t maxWaiting, cluster::NodeSettings settings = {})
        : node(address, settings), hub(push::HubSettings{maxWaiting}), routes(hub, node, maxWaiting) {
        node.Start();
    }
    ~Side() { node.Stop(); }  // before the routes it hands messages to are gone
    // Routes one message and waits for its outcome (up to `wait`; Failed after that).
    RouteOutcome Route(const std::string& token, const std::string& id, const push::Origin& from = {},
                       std::chrono::milliseconds wait = 5s) {
        auto outcome = std::make_shared<std::promise<RouteOutcome>>();
        auto future = outcome->get_future();
        routes.Route(token, "repeat-" + id, id, std::make_shared<const std::string>("{\"messageId\":\"" + id + "\"}"),
                     20000, NowMs(), from, [outcome](RouteOutcome out) { outcome->set_value(out); });
        if (future.wait_for(wait) != std::future_status::ready) return RouteOutcome::NotHere;
        return future.get();
    }
    cluster::Node node;
    push::PushHub hub;
    push::ClusterRoutes routes;
};

class PushRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVISH_TEST_REDIS");
        if (!url || !*url) GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so the push routes are NOT tested on Redis here";
        address = *cluster::ParseRedisUrl(url);
    }
    static std::string Unique(const std::string& stem) {
        static int n = 0;
        return stem + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    cluster::RedisAddress address;
};

TEST_F(PushRoutes, AMessageForAConnectionThatHasJustEndedWaitsAndIsTakenOnTheNextOne) {
    Side m(address, 4), n(address, 4);
    const std::string device = Unique("device");
    auto first = std::make_shared<Recorder>();
    n.routes.Attach(1, device, first, NowMs());
    const std::string token = first->Token();
    n.routes.Detach(1, NowMs());
    // Redis still names N's connection (its release is late); N has no connection of the device.
    m.node.Command({"SET", "korvish:pushat:" + token, n.node.id() + " 1"});
    EXPECT_EQ(m.Route(token, "late"), RouteOutcome::Waiting);
    EXPECT_EQ(m.node.Command({"LLEN", "korvish:pushwait:" + token}).integer, 1);
    auto next = std::make_shared<Recorder>();
    m.routes.Attach(2, device, next, NowMs());
    EXPECT_EQ(next->Token(), token);
    EXPECT_TRUE(next->Got("\"late\""));
    EXPECT_EQ(m.node.Command({"EXISTS", "korvish:pushwait:" + token}).integer, 0);
    m.routes.Detach(2, NowMs());
}

TEST_F(PushRoutes, TooManyWaitingOnTheReceiversNodeIsRefusedAndTheMessageMayBeSentAgain) {
    Side m(address, 2), n(address, 2);
    auto device = std::make_shared<Recorder>();
    n.routes.Attach(1, Unique("device"), device, NowMs());
    const std::string token = device->Token();
    EXPECT_EQ(m.Route(token, "one"), RouteOutcome::Sent);
    EXPECT_EQ(m.Route(token, "two"), RouteOutcome::Sent);
    EXPECT_EQ(m.Route(token, "three"), RouteOutcome::Full);  // two unacknowledged on N
    n.routes.Ack(1, "one");
    // Refused, so not a repeat: it goes out now.
    EXPECT_EQ(m.Route(token, "three"), RouteOutcome::Sent);
    EXPECT_TRUE(device->Got("\"three\""));
    n.routes.Detach(1, NowMs());
}

// The waiting list in Redis holds one message of each sender and kind, whichever node placed it,
// and its places are shared among the senders the way one server's hub shares them.
TEST_F(PushRoutes, ADeviceConnectedNowhereKeepsOneMessageOfEachSenderAndKindAndSharesItsPlaces) {
    Side m(address, 4), n(address, 4);
    const std::string device = Unique("device");
    auto first = std::make_shared<Recorder>();
    n.routes.Attach(1, device, first, NowMs());
    const std::string token = first->Token();
    n.routes.Detach(1, NowMs());
    struct Case {
        Side* by;
        std::string id, sender, kind;
        RouteOutcome out;
    };
    const std::vector<Case> cases = {
        // One sender's friend request sent again and again, through both nodes: one place.
        {&m, "1-friend-a", "1", "friendRequest", RouteOutcome::Waiting},
        {&n, "1-friend-b", "1", "friendRequest", RouteOutcome::Waiting},
        {&m, "1-friend-c", "1", "friendRequest", RouteOutcome::Waiting},
        {&n, "1-play", "1", "playRequest", RouteOutcome::Waiting},
        {&m, "1-answer", "1", "playResponse", RouteOutcome::Waiting},
        {&n, "2-play", "2", "playRequest", RouteOutcome::Waiting},
        // Full: senders holding fewer take the oldest places of sender 1, until all hold one.
        {&m, "3-play", "3", "playRequest", RouteOutcome::Waiting},
        {&n, "4-play", "4", "playRequest", RouteOutcome::Waiting},
        {&m, "5-play", "5", "playRequest", RouteOutcome::Full},
        {&n, "2-play-again", "2", "playRequest", RouteOutcome::Waiting},
    };
    for (const auto& c : cases) EXPECT_EQ(c.by->Route(token, c.id, {c.sender, c.kind}), c.out) << c.id;
    EXPECT_EQ(m.node.Command({"LLEN", "korvish:pushwait:" + token}).integer, 4);
    auto back = std::make_shared<Recorder>();
    m.routes.Attach(2, device, back, NowMs());
    EXPECT_EQ(back->Ids(4), (std::vector<std::string>{"1-answer", "3-play", "4-play", "2-play-again"}));
    m.routes.Detach(2, NowMs());
}

// Sent to a device on another node and not acknowledged when it went: what goes back to wait is
// the newest of each sender and kind, and it does not crowd out a newer one waiting already.
TEST_F(PushRoutes, WhatADeviceLeftUnacknowledgedWaitsNewestOfEachSenderAndKind) {
    Side m(address, 4), n(address, 4);
    const std::string device = Unique("device");
    auto first = std::make_shared<Recorder>();
    n.routes.Attach(1, device, first, NowMs());
    const std::string token = first->Token();
    EXPECT_EQ(m.Route(token, "a1", {"7", "playRequest"}), RouteOutcome::Sent);
    EXPECT_EQ(m.Route(token, "a2", {"7", "playRequest"}), RouteOutcome::Sent);
    EXPECT_EQ(m.Route(token, "b1", {"8", "playRequest"}), RouteOutcome::Sent);
    EXPECT_EQ(first->Ids(3), (std::vector<std::string>{"a1", "a2", "b1"}));
    n.routes.Detach(1, NowMs());
    EXPECT_EQ(m.Route(token, "b2", {"8", "playRequest"}), RouteOutcome::Waiting);
    auto back = std::make_shared<Recorder>();
    m.routes.Attach(2, device, back, NowMs());
    EXPECT_EQ(back->Ids(2), (std::vector<std::string>{"a2", "b2"}));
    m.routes.Detach(2, NowMs());
}

TEST_F(PushRoutes, ANodeThatNeverAnswersFailsTheSendAndLeavesNoRepeatMark) {
    Side m(address, 4);
    const std::string token = Unique("token"), ghost = Unique("ghost");
    // A node whose heartbeat is fresh but that reads nothing.
    m.node.Command({"SET", "korvish:alive:" + ghost, "1", "PX", "10000"});
    m.node.Command({"SET", "korvish:pushat:" + token, ghost + " 1"});
    auto outcome = std::make_shared<std::promise<RouteOutcome>>();
    auto future = outcome->get_future();
    m.routes.Route(token, "ghostly", "g1", std::make_shared<const std::string>("{}"), 20000, NowMs(), {},
                   [outcome](RouteOutcome out) { outcome->set_value(out); });
    EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
    m.routes.Expire(NowMs() + 3001);
    ASSERT_EQ(future.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(future.get(), RouteOutcome::Failed);
    EXPECT_EQ(m.node.Command({"EXISTS", "korvish:pushseen:" + token + ":ghostly"}).integer, 0);
    m.node.Command({"DEL", "korvish:alive:" + ghost, "korvish:pushat:" + token});
}

// A node that beats once a minute, so that its alive key, once deleted, stays missing as it
// does after Redis lost its keys and before the node's next beat.
cluster::NodeSettings SlowBeat() {
    cluster::NodeSettings s;
    s.heartbeatMs = 60000;
    s.aliveTtlMs = 120000;
    return s;
}

TEST_F(PushRoutes, AMessageRoutedWhileTheHoldersAliveKeyIsMissingReachesItsOpenConnection) {
    Side m(address, 4), n(address, 4, SlowBeat());
    auto device = std::make_shared<Recorder>();
    n.routes.Attach(1, Unique("device"), device, NowMs());
    const std::string token = device->Token();
    m.node.Command({"DEL", "korvish:alive:" + n.node.id()});
    // M cannot tell whether N lives: the message waits, and N, told so, takes it to the open
    // connection (no refresh runs here: Expire is never called).
    EXPECT_EQ(m.Route(token, "unbeaten"), RouteOutcome::Waiting);
    EXPECT_TRUE(device->Got("\"unbeaten\""));
    EXPECT_EQ(m.node.Command({"EXISTS", "korvish:pushwait:" + token}).integer, 0);
    n.routes.Detach(1, NowMs());
}

TEST_F(PushRoutes, TheRefreshDeliversWhatWaitsUnderARecordThatWasThere) {
    Side n(address, 4);
    auto device = std::make_shared<Recorder>();
    n.routes.Attach(1, Unique("device"), device, NowMs());
    const std::string token = device->Token();
    // Left waiting by a route whose word to N was lost on the way.
    auto now = n.node.Command({"TIME"});
    const int64_t due = std::stoll(now.items.at(0).text) * 1000 + 60000;
    const std::string stored =
        nlohmann::json{{"id", "stranded"}, {"f", "{\"messageId\":\"stranded\"}"}}.dump();
    n.node.Command({"RPUSH", "korvish:pushwait:" + token, std::to_string(due) + " " + stored});
    EXPECT_EQ(n.routes.Reassert(), 0u);  // the record was there; nothing was put back
    EXPECT_TRUE(device->Got("\"stranded\"", 1s));
    EXPECT_EQ(n.node.Command({"EXISTS", "korvish:pushwait:" + token}).integer, 0);
    n.routes.Detach(1, NowMs());
}

}  // namespace
