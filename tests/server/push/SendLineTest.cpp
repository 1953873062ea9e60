// The push channel's upstream messages wait for the gate's database checks off the connection's
// thread: nothing is checked where the frame arrived, one connection's messages are checked one at
// a time in the order they came, and when the checking threads are full they are refused.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "server/push/PushSession.h"

namespace {

namespace pu = korvish::push;
namespace p = korvish::protocol;

class Link : public pu::DeviceLink {
public:
    void Deliver(pu::Frame frame) override {
        auto m = p::ParsePushServerMessage(*frame);
        ASSERT_TRUE(m.ok()) << *frame;
        if (auto* t = std::get_if<p::Token>(&m->op)) token = t->token;
        if (auto* msg = std::get_if<p::Message>(&m->op)) received.push_back(msg->messageId);
        if (auto* s = std::get_if<p::Sent>(&m->op)) sent.push_back(s->messageId);
        if (auto* r = std::get_if<p::PushRefused>(&m->op)) refused.push_back(r->messageId + ": " + r->reason);
    }
    void Close(pu::Frame) override {}
    std::string token;
    std::vector<std::string> received, sent, refused;
};

// 66 and 67 are friends; every question is counted.
class TwoFriends : public pu::Relations {
public:
    std::vector<korvish::store::Friend> Friends(int32_t user) override {
        ++asked;
        if (user == 66) return {{67, "b", 1, 1, 1, 2}};
        return {{66, "a", 1, 1, 1, 2}};
    }
    std::optional<Identity> IdentityOf(int32_t user) override { return Identity{user == 66 ? "a" : "b", 1, {1, 2}}; }
    std::optional<std::string> PushId(int32_t user) override {
        ++asked;
        return user == 67 ? std::optional<std::string>(receiver->token) : std::nullopt;
    }
    int asked = 0;
    std::shared_ptr<Link> receiver;
};

std::string Invite(const std::string& id) {
    return R"({"op":"send","messageId":")" + id +
           R"(","data":{"receiver":"67","type":"playRequest","userID":"66","alias":"a","avatarID":"1","cityID":"4","receiverUserID":"67"}})";
}

class SendLineTest : public ::testing::Test {
protected:
    SendLineTest() {
        settings.sendRate = 0;
        relations.receiver = b;
    }
    // The checking threads, run by hand: `capacity` jobs may wait.
    bool Post(std::function<void()> job) {
        if (jobs.size() >= capacity) return false;
        jobs.push_back(std::move(job));
        return true;
    }
    void RunJobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }

    pu::PushSettings settings;
    TwoFriends relations;
    pu::PushGate gate{relations};
    pu::PushHub hub{settings.hub};
    korvish::util::RateLimiter senders{0, 0};
    pu::HubRoutes routes{hub};
    std::deque<std::function<void()>> jobs;
    size_t capacity = 16;
    pu::PushShared shared{settings, gate, routes, senders, [this](std::function<void()> job) { return Post(std::move(job)); }};
    std::shared_ptr<Link> a = std::make_shared<Link>(), b = std::make_shared<Link>();
    pu::PushSession sender{shared, 1, "device-a", 66, a};
    pu::PushSession receiver{shared, 2, "device-b", 67, b};
};

TEST_F(SendLineTest, MessagesAreCheckedOffTheConnectionInTheirOrder) {
    sender.Open(0);
    receiver.Open(0);
    receiver.Handle(R"({"op":"rotate","id":1})", 0);
    ASSERT_FALSE(b->token.empty());

    for (const char* id : {"66_1", "66_2", "66_3"}) sender.Handle(Invite(id), 0);
    // Where the frames arrived, the store was not asked and nothing went out.
    EXPECT_EQ(relations.asked, 0);
    EXPECT_TRUE(b->received.empty());
    EXPECT_TRUE(a->sent.empty());
    // One job takes the connection's messages in turn.
    EXPECT_EQ(jobs.size(), 1u);

    RunJobs();
    EXPECT_EQ(b->received, (std::vector<std::string>{"66_1", "66_2", "66_3"}));
    EXPECT_EQ(a->sent, (std::vector<std::string>{"66_1", "66_2", "66_3"}));
    EXPECT_GT(relations.asked, 0);

    // A message after the line ran dry starts a job of its own.
    sender.Handle(Invite("66_4"), 0);
    EXPECT_EQ(jobs.size(), 1u);
    RunJobs();
    EXPECT_EQ(b->received.back(), "66_4");
}

TEST_F(SendLineTest, MessagesAreRefusedWhenTheCheckingThreadsAreFull) {
    sender.Open(0);
    receiver.Open(0);
    receiver.Handle(R"({"op":"rotate","id":1})", 0);
    capacity = 0;
    sender.Handle(Invite("66_1"), 0);
    EXPECT_EQ(a->refused, (std::vector<std::string>{"66_1: server busy; try again"}));
    EXPECT_TRUE(b->received.empty());
    EXPECT_EQ(relations.asked, 0);

    // Room again: the next message goes through, the refused one is not sent after all.
    capacity = 16;
    sender.Handle(Invite("66_2"), 0);
    RunJobs();
    EXPECT_EQ(b->received, (std::vector<std::string>{"66_2"}));
}

}  // namespace
