// The push hub without sockets: each message reaches its device once, however many messages the
// hub has to remember; a device away keeps one message of each sender and kind, and its places
// are shared among its senders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/push/PushHub.h"

namespace pu = korvish::push;

namespace {

class Collect : public pu::DeviceLink {
public:
    void Deliver(pu::Frame frame) override { frames.push_back(*frame); }
    void Close(pu::Frame) override {}
    std::vector<std::string> frames;
};

pu::Frame Text(const std::string& s) { return std::make_shared<const std::string>(s); }

pu::Frame TokenText(const std::string& t) { return Text("token " + t); }

// A device that connected once and went: the hub knows its token, and messages wait for it.
std::string AwayDevice(pu::PushHub& hub) {
    std::string token = hub.Attach(1, "device", std::make_shared<Collect>(), TokenText, nullptr, 0);
    hub.Detach(1);
    return token;
}

// Routes message `id` of sender `sender` and kind `kind` for a minute.
pu::RouteOutcome Send(pu::PushHub& hub, const std::string& token, const std::string& id, const std::string& sender,
                      const std::string& kind) {
    return hub.Route(token, "key-" + id, id, Text(id), 60000, 0, pu::Origin{sender, kind});
}

// What the device gets when it comes back, past its token.
std::vector<std::string> Returns(pu::PushHub& hub) {
    auto link = std::make_shared<Collect>();
    hub.Attach(2, "device", link, TokenText, nullptr, 1);
    return {link->frames.begin() + 1, link->frames.end()};
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(PushHub, ADeviceAwayKeepsOneWaitingMessageOfEachSenderAndKind) {
    pu::PushHub hub;
    const std::string token = AwayDevice(hub);
    // A sender repeating a friend request under new ids (a flood) keeps one place: the newest.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Send(hub, token, "a-friend" + std::to_string(i), "7", "friendRequest"), pu::RouteOutcome::Waiting) << i;
    EXPECT_EQ(Send(hub, token, "a-play", "7", "playRequest"), pu::RouteOutcome::Waiting);
    EXPECT_EQ(Send(hub, token, "b-friend", "8", "friendRequest"), pu::RouteOutcome::Waiting);
    // Messages of no one's are never taken for one another.
    EXPECT_EQ(hub.Route(token, "k1", "n1", Text("n1"), 60000, 0), pu::RouteOutcome::Waiting);
    EXPECT_EQ(hub.Route(token, "k2", "n2", Text("n2"), 60000, 0), pu::RouteOutcome::Waiting);
    EXPECT_EQ(hub.WaitingFor(token), 5u);
    EXPECT_EQ(Returns(hub), (Ids{"a-friend39", "a-play", "b-friend", "n1", "n2"}));
}

TEST(PushHub, AFullDevicesPlacesGoToTheSendersHoldingFewest) {
    pu::HubSettings settings;
    settings.maxWaitingPerDevice = 4;
    pu::PushHub hub(settings);
    const std::string token = AwayDevice(hub);
    // Sender 1 holds three places (one of each kind), sender 2 the fourth: the device is full.
    struct Case {
        std::string id, sender, kind;
        pu::RouteOutcome out;
    };
    const std::vector<Case> cases = {
        {"1-friend", "1", "friendRequest", pu::RouteOutcome::Waiting},
        {"1-play", "1", "playRequest", pu::RouteOutcome::Waiting},
        {"1-answer", "1", "playResponse", pu::RouteOutcome::Waiting},
        {"2-play", "2", "playRequest", pu::RouteOutcome::Waiting},
        // Sender 3 holds nothing, sender 1 three: 1's oldest place goes to 3.
        {"3-play", "3", "playRequest", pu::RouteOutcome::Waiting},
        // Sender 1 still holds two: its next oldest goes to 4.
        {"4-play", "4", "playRequest", pu::RouteOutcome::Waiting},
        // Now each holds one: a fifth sender is refused, and so is a second kind of sender 2.
        {"5-play", "5", "playRequest", pu::RouteOutcome::Full},
        {"2-friend", "2", "friendRequest", pu::RouteOutcome::Full},
        // A newer message of a sender and kind that waits still takes its own place.
        {"2-play-again", "2", "playRequest", pu::RouteOutcome::Waiting},
    };
    for (const auto& c : cases) EXPECT_EQ(Send(hub, token, c.id, c.sender, c.kind), c.out) << c.id;
    EXPECT_EQ(Returns(hub), (Ids{"1-answer", "3-play", "4-play", "2-play-again"}));
}

TEST(PushHub, WhatWasNotAcknowledgedGoesOutAgainNewestOfEachSenderAndKind) {
    pu::PushHub hub;
    auto link = std::make_shared<Collect>();
    const std::string token = hub.Attach(1, "device", link, TokenText, nullptr, 0);
    for (const char* id : {"a1", "a2"}) EXPECT_EQ(Send(hub, token, id, "7", "playRequest"), pu::RouteOutcome::Sent);
    EXPECT_EQ(Send(hub, token, "b1", "8", "playRequest"), pu::RouteOutcome::Sent);
    // The device read all three and acknowledged none before it went: a1 is stale, a2 took over.
    hub.Detach(1);
    EXPECT_EQ(Send(hub, token, "a3", "7", "friendRequest"), pu::RouteOutcome::Waiting);
    EXPECT_EQ(Returns(hub), (Ids{"a2", "b1", "a3"}));
}

TEST(PushHub, AMessageSentTwiceIsDeliveredOnceEvenWhenTheRepeatTableIsFull) {
    pu::HubSettings settings;
    settings.maxRemembered = 3;
    pu::PushHub hub(settings);
    auto link = std::make_shared<Collect>();
    std::string token = hub.Attach(1, "device", link, [](const std::string& t) { return Text("token " + t); }, nullptr, 0);
    // Three messages delivered and acknowledged: the table of repeats is full.
    for (int i = 0; i < 3; ++i) {
        std::string id = "m" + std::to_string(i);
        ASSERT_EQ(hub.Route(token, "k" + std::to_string(i), id, Text(id), 1000, 0), pu::RouteOutcome::Sent);
        hub.Ack(1, id);
    }
    // A new message cannot be remembered: it is refused (to be sent again), never delivered
    // where a repeat of it would be delivered again.
    EXPECT_EQ(hub.Route(token, "k3", "m3", Text("m3"), 1000, 0), pu::RouteOutcome::Failed);
    EXPECT_EQ(hub.Route(token, "k0", "m0", Text("m0"), 1000, 0), pu::RouteOutcome::Repeat);
    // Once the remembered ones expire there is room again, and each goes out once.
    hub.Expire(1000);
    EXPECT_EQ(hub.Route(token, "k3", "m3", Text("m3"), 2000, 1000), pu::RouteOutcome::Sent);
    EXPECT_EQ(hub.Route(token, "k3", "m3", Text("m3"), 2000, 1000), pu::RouteOutcome::Repeat);
    size_t m3 = 0;
    for (const auto& f : link->frames) m3 += f == "m3";
    EXPECT_EQ(m3, 1u);
}
