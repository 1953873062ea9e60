// The push hub without sockets: each message reaches its device once, however many messages the
// hub has to remember.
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

}  // namespace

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
