// The asynchronous Redis link on an io_context against a real Redis (KORVISH_TEST_REDIS; skipped
// without it): replies in order, values larger than one socket read, a subscription, and a link
// that is cut and comes back with its subscription.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "server/cluster/AsioRedis.h"
#include "server/cluster/RedisLink.h"

using namespace korvish::cluster;
using namespace std::chrono_literals;

namespace {

// Test fixture that skips without a server address and otherwise gives each test a loop, run only
// by the test's own thread inside RunUntil or run_for. Link callbacks therefore change plain
// locals without a lock, and nothing they report shows up until the test runs the loop again.
class AsioRedis : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVISH_TEST_REDIS");
        // An unset and an empty variable both skip; a skip in SetUp also keeps the test body from
        // running.
        if (!url || !*url)
            GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so the asynchronous link is NOT tested on Redis here; "
                            "scripts/test starts a private server and sets it";
        address = *ParseRedisUrl(url);
    }
    // Runs the loop on this thread until `done` or 10 s.
    bool RunUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) io.run_for(5ms);
        // Asked once more after the loop, so a condition met in the last 5 ms slice still counts;
        // false means the time ran out.
        return done();
    }
    // The process id separates runs that share one Redis, and the counter separates calls within a
    // run: the first call in process 4321 appends "4321_1".
    static std::string Unique(const std::string& stem) {
        static int n = 0;
        return stem + std::to_string(::getpid()) + "_" + std::to_string(++n);
    }
    boost::asio::io_context io;
    // Keeps io from running out of work. Without it an idle run_for would stop the context, and
    // later calls would return at once without running anything.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{boost::asio::make_work_guard(io)};
    RedisAddress address;
};

TEST_F(AsioRedis, RepliesComeInOrderAndLargeValuesWhole) {
    AsioRedisLink link(io, address);
    bool up = false;
    link.Open([&](bool u) { up = u; });
    ASSERT_TRUE(RunUntil([&] { return up; }));
    const std::string key = Unique("korvish:test:asio:");
    // 3 MiB: more than one read of hiredis and more than the socket buffers hold at once.
    std::string big(3 << 20, 'x');
    // Every 997th byte becomes a letter that depends on its offset (0 gives 'a', 997 gives 'j'),
    // so a lost or shifted piece of the value is noticed.
    for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    std::vector<long long> counts;
    std::string back;
    bool gotBack = false;
    // The key expires after a minute, should the test end before the DEL below.
    ASSERT_TRUE(link.Command({"SET", key + "big", big, "PX", "60000"}, [](const RedisValue*) {}));
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(link.Command({"INCR", key}, [&](const RedisValue* r) { counts.push_back(r ? r->integer : -1); }));
    // Queued last, so with replies in order its answer means that all 2000 INCR replies have been
    // counted.
    ASSERT_TRUE(link.Command({"GET", key + "big"}, [&](const RedisValue* r) {
        gotBack = true;
        if (r) back = r->text;
    }));
    ASSERT_TRUE(RunUntil([&] { return gotBack; }));
    ASSERT_EQ(counts.size(), 2000u);
    // The key is new, so the replies must run from 1 to 2000; a null reply was stored as -1 and
    // fails here.
    for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i], static_cast<long long>(i + 1));
    // Compared as a bool, so a failure prints the size and not megabytes of text.
    EXPECT_TRUE(back == big) << "value of " << back.size() << " bytes came back different";
    RedisLink cleaner(address);
    cleaner.Run({"DEL", key, key + "big"});

    bool closed = false;
    // Closing finishes through the callback, so the loop has to keep running until it is called.
    link.Close([&] { closed = true; });
    EXPECT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_FALSE(link.Command({"PING"}, [](const RedisValue*) {})) << "a closed link takes no commands";
}

TEST_F(AsioRedis, ASubscriptionComesBackAfterTheLinkIsCut) {
    const std::string channel = Unique("korvish:test:asiochan:");
    AsioRedisLink link(io, address, 50);
    std::vector<bool> states;
    link.Open([&](bool up) { states.push_back(up); });
    ASSERT_TRUE(RunUntil([&] { return states.size() == 1; }));
    // This connection's number, asked before it subscribes (a subscribed link takes no commands).
    long long id = -1;
    // The initial -1 means no answer yet. A null reply stores 0, which ends the wait and fails the
    // check after it.
    ASSERT_TRUE(link.Command({"CLIENT", "ID"}, [&](const RedisValue* r) { id = r ? r->integer : 0; }));
    ASSERT_TRUE(RunUntil([&] { return id >= 0; }));
    ASSERT_GT(id, 0);

    int confirmations = 0;
    std::vector<std::string> got;
    link.Subscribe(channel, [&](const std::string& c, const std::string& payload) {
        EXPECT_EQ(c, channel);
        got.push_back(payload);
    }, [&] { ++confirmations; });
    // Redis does not keep published messages for later subscribers, so nothing is published before
    // the subscription is confirmed.
    ASSERT_TRUE(RunUntil([&] { return confirmations == 1; }));

    RedisLink publisher(address);
    for (int i = 0; i < 300; ++i) publisher.Run({"PUBLISH", channel, std::to_string(i)});
    ASSERT_TRUE(RunUntil([&] { return got.size() == 300; }));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(got[i], std::to_string(i));

    // Cut this link only (other tests share the server).
    EXPECT_EQ(publisher.Run({"CLIENT", "KILL", "ID", std::to_string(id)}).integer, 1);
    // The second confirmation comes without another Subscribe call here: the link renews the
    // subscription itself.
    ASSERT_TRUE(RunUntil([&] { return confirmations == 2; })) << "not subscribed again";
    ASSERT_EQ(states, (std::vector<bool>{true, false, true}));
    publisher.Run({"PUBLISH", channel, "after"});
    ASSERT_TRUE(RunUntil([&] { return got.size() == 301; }));
    EXPECT_EQ(got.back(), "after");
}

TEST_F(AsioRedis, ALinkToNoServerKeepsTryingAndClosesCleanly) {
    // A loopback port nothing listens on.
    RedisAddress nowhere{"127.0.0.1", 1};
    AsioRedisLink link(io, nowhere, 20);
    bool up = false;
    link.Open([&](bool u) { up = u; });
    // A fixed time, as there is no event to wait for: the link must stay down throughout.
    io.run_for(200ms);
    EXPECT_FALSE(up);
    EXPECT_FALSE(link.Command({"PING"}, [](const RedisValue*) {}));
    bool closed = false;
    link.Close([&] { closed = true; });
    EXPECT_TRUE(RunUntil([&] { return closed; }));
}

}  // namespace
