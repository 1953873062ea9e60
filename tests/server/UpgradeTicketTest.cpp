// The way a browser page presents its device on the WebSocket upgrades: a ticket from the web
// API offered as a subprotocol, against the real server on loopback. The ticket opens the room
// service or the push channel once, for its own device's player; the desktop's header still works.
#include <gtest/gtest.h>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;

namespace {

constexpr const char* kRooms = "/korvish/rooms";
constexpr const char* kPush = "/korvish/push";

class UpgradeTicket : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new ServerProcess({"--rate-limit", "0", "--room-rate", "0"}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static std::string NewPlayer() {
        std::string device = NewDevice();
        EXPECT_EQ(server->Api("init?UDID=" + device, device).code(), 200);
        return device;
    }
    static std::string Ticket(const std::string& device) {
        auto r = server->Api("upgradeticket", device);
        EXPECT_EQ(r.code(), 200) << r.body;
        if (r.code() != 200) return "";
        EXPECT_GT(r.data().value("Seconds", 0), 0);
        return r.data().value("Ticket", "");
    }
    static std::string Offer(const std::string& ticket) { return "korvish, korvish-ticket." + ticket; }
    // An upgrade request as sent, to read the refusal's status and reason (the WebSocket client
    // only tells that its handshake failed).
    static HttpReply Upgrade(const std::string& path, const std::string& device, const std::string& protocols) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: " + protocols + "\r\n";
        if (!device.empty()) req += "X-Korvish-Device: " + device + "\r\n";
        return server->Raw(req + "\r\n");
    }
    // The push channel's first frame: the device's token, the same for every connection of it.
    static std::string PushToken(RoomClient& c) {
        auto hello = c.Next();
        if (!hello || (*hello)["op"] != "token") return "no token: " + (hello ? hello->dump() : std::string("nothing"));
        return (*hello)["token"].get<std::string>();
    }
    static ServerProcess* server;
};

ServerProcess* UpgradeTicket::server = nullptr;

TEST_F(UpgradeTicket, OpensTheRoomsAndThePushChannelAsItsDeviceWithoutTheHeader) {
    std::string device = NewPlayer();
    RoomClient rooms;
    ASSERT_EQ(rooms.Open(server->port, "", kRooms, Offer(Ticket(device))), 101);
    // The answer names our subprotocol (a browser drops a connection whose answer names none),
    // never the ticket.
    EXPECT_EQ(rooms.Protocol(), "korvish");
    auto hello = rooms.Next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["op"], "connected");

    // The push channel by ticket is the device's own: the token its header gets.
    RoomClient byHeader;
    ASSERT_EQ(byHeader.Open(server->port, device, kPush), 101);
    std::string token = PushToken(byHeader);
    RoomClient byTicket;
    ASSERT_EQ(byTicket.Open(server->port, "", kPush, Offer(Ticket(device))), 101);
    EXPECT_EQ(byTicket.Protocol(), "korvish");
    EXPECT_EQ(PushToken(byTicket), token);
    EXPECT_NE(PushToken(byTicket), "");
}

TEST_F(UpgradeTicket, OpensOneUpgradeOnly) {
    std::string device = NewPlayer();
    std::string ticket = Ticket(device);
    RoomClient first;
    ASSERT_EQ(first.Open(server->port, "", kRooms, Offer(ticket)), 101);
    for (const char* path : {kRooms, kPush}) {
        HttpReply again = Upgrade(path, "", Offer(ticket));
        EXPECT_EQ(again.status, 401) << path;
        EXPECT_NE(again.body.find("used"), std::string::npos) << again.body;
    }
}

TEST_F(UpgradeTicket, IsRefusedWithAnotherDevicesHeaderAndIsUsedUpByThat) {
    std::string owner = NewPlayer(), other = NewPlayer();
    std::string ticket = Ticket(owner);
    HttpReply wrong = Upgrade(kRooms, other, Offer(ticket));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("another device"), std::string::npos) << wrong.body;
    EXPECT_EQ(Upgrade(kRooms, "", Offer(ticket)).status, 401);
    // With its own device's header it is taken.
    RoomClient both;
    EXPECT_EQ(both.Open(server->port, owner, kRooms, Offer(Ticket(owner))), 101);
}

TEST_F(UpgradeTicket, EveryOtherOfferIsRefusedWithAReason) {
    std::string device = NewPlayer();
    std::string a = Ticket(device), b = Ticket(device);
    struct Case {
        std::string protocols;
        int status;
        const char* why;
    } cases[] = {
        {"korvish-ticket." + a, 400, "subprotocol"},                        // the ticket without ours
        {Offer(a) + ", korvish-ticket." + b, 400, "more than one"},
        {"korvish, korvish-ticket." + std::string(97, 'a'), 401, "unknown"},
        {"korvish, korvish-ticket.", 401, "unknown"},
        {"korvish", 401, "missing X-Korvish-Device"},                     // ours alone proves nothing
    };
    for (const Case& c : cases) {
        HttpReply reply = Upgrade(kRooms, "", c.protocols);
        EXPECT_EQ(reply.status, c.status) << c.protocols;
        EXPECT_NE(reply.body.find(c.why), std::string::npos) << reply.body;
    }
    // A ticket is only for a registered device; the web API asks for the credential.
    EXPECT_EQ(server->Api("upgradeticket", NewDevice()).code(), 401);
    EXPECT_EQ(server->Api("upgradeticket", "").code(), 401);
}

TEST_F(UpgradeTicket, TheDesktopsHeaderNeedsNoSubprotocol) {
    std::string device = NewPlayer();
    RoomClient plain;
    ASSERT_EQ(plain.Open(server->port, device, kRooms), 101);
    EXPECT_EQ(plain.Protocol(), "");
    RoomClient offering;
    ASSERT_EQ(offering.Open(server->port, device, kRooms, "korvish"), 101);
    EXPECT_EQ(offering.Protocol(), "korvish");
}

}  // namespace
