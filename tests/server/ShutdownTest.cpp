// The server asked to stop (SIGTERM) with connections in every state ends with exit code 0: no
// connection outlives what it reports to while the server takes itself apart.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;

namespace {

// What a case holds open at the moment the server is stopped.
struct Held {
    std::vector<int> sockets;
    std::vector<std::unique_ptr<RoomClient>> clients;
    ~Held() {
        for (int fd : sockets) ::close(fd);
    }
};

// Sends a keep-alive request and reads the whole answer, so the connection is idle afterwards.
void AnsweredAndKeptOpen(ServerProcess& server, Held& held) {
    int fd = server.Connect();
    ASSERT_GE(fd, 0);
    held.sockets.push_back(fd);
    std::string req = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_GT(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), 0);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string text;
    char buf[1024];
    while (text.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << "no answer to a health check";
        text.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text;
}

std::string Registered(ServerProcess& server) {
    std::string device = NewDevice();
    EXPECT_EQ(server.Api("init?UDID=" + device, device).code(), 200);
    return device;
}

void InARoom(ServerProcess& server, Held& held) {
    auto c = std::make_unique<RoomClient>();
    ASSERT_EQ(c->Open(server.port, Registered(server)), 101);
    ASSERT_TRUE(c->Until("connected"));
    c->Send({{"op", "create"}, {"name", "stopping" + std::to_string(::getpid())}, {"maxPlayers", 2}});
    ASSERT_TRUE(c->Until("joined")) << "the room was not created";
    held.clients.push_back(std::move(c));
}

void OnThePushChannel(ServerProcess& server, Held& held) {
    auto c = std::make_unique<RoomClient>();
    ASSERT_EQ(c->Open(server.port, Registered(server), "/korvish/push"), 101);
    ASSERT_TRUE(c->Next()) << "the push channel said nothing";
    held.clients.push_back(std::move(c));
}

}  // namespace

TEST(Shutdown, SigtermEndsTheServerCleanlyWhateverItsConnectionsHold) {
    struct Case {
        const char* what;
        std::function<void(ServerProcess&, Held&)> open;
    } cases[] = {
        {"two idle keep-alive connections", [](ServerProcess& s, Held& h) {
             AnsweredAndKeptOpen(s, h);
             AnsweredAndKeptOpen(s, h);
         }},
        {"a player in a room", InARoom},
        {"a push channel", OnThePushChannel},
        {"all of them at once", [](ServerProcess& s, Held& h) {
             for (int i = 0; i < 4; ++i) AnsweredAndKeptOpen(s, h);
             InARoom(s, h);
             OnThePushChannel(s, h);
         }},
    };
    for (const auto& c : cases) {
        // Several stops each: the connections land on different threads each time.
        for (int round = 0; round < 3; ++round) {
            ServerProcess server({"--rate-limit", "0", "--threads", "4"});
            Held held;
            c.open(server, held);
            EXPECT_EQ(server.Stop(), 0) << c.what << ", stop " << round + 1;
        }
    }
}
