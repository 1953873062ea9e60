// Black-box tests of the connection caps: in total, per client address and at the file limit, the
// oldest idle connection makes room; with nobody idle a new connection is refused. WebSockets
// count toward the same caps, leave part of each for requests, and are capped per device.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;

namespace {

// Reads one answer (status line, headers, Content-Length body) off `fd`; 0 when the connection
// closed first or nothing came within ten seconds.
int ReadStatus(int fd) {
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string text;
    char buf[4096];
    for (;;) {
        auto end = text.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto cl = text.find("Content-Length: ");
            size_t length = cl != std::string::npos && cl < end ? std::stoul(text.substr(cl + 16)) : 0;
            if (text.size() >= end + 4 + length) return std::stoi(text.substr(9, 3));
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        text.append(buf, static_cast<size_t>(n));
    }
}

int Health(int fd, bool close = true) {
    std::string req = std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n") + (close ? "Connection: close\r\n" : "") + "\r\n";
    if (fd < 0 || ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) <= 0) return 0;
    return ReadStatus(fd);
}

// Leaves the connection in the middle of a request: one answered request and the start of the
// next sent together, so once the answer is back the server has read the unfinished one too.
void MakeBusy(int fd) {
    std::string req = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\n";
    ASSERT_GT(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), 0);
    ASSERT_EQ(ReadStatus(fd), 200);
}

void Finish(int fd) {
    std::string rest = "Host: x\r\nConnection: close\r\n\r\n";
    ASSERT_GT(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(ReadStatus(fd), 200);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // and closed
}

bool ClosedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

bool StillOpen(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

}  // namespace

TEST(ConnectionLimits, AtTheTotalCapTheOldestIdleGoesFirstThenNewOnesAreRefused) {
    ServerProcess server({"--rate-limit", "0", "--threads", "1", "--max-connections", "3"});
    int a = server.Connect(), b = server.Connect(), c = server.Connect();
    ASSERT_GE(a, 0);
    EXPECT_EQ(Health(server.Connect()), 200);
    EXPECT_TRUE(ClosedByServer(a)) << "the oldest idle connection makes room";
    EXPECT_TRUE(StillOpen(b));
    EXPECT_TRUE(StillOpen(c));
    MakeBusy(b);
    MakeBusy(c);
    int d = server.Connect();
    MakeBusy(d);
    int refused = server.Connect();
    EXPECT_EQ(Health(refused), 0) << "nobody idle: a new connection is refused";
    Finish(b);
    EXPECT_EQ(Health(server.Connect()), 200);
    for (int fd : {a, b, c, d, refused}) ::close(fd);
}

TEST(ConnectionLimits, OneAddressCannotTakeTheOthersPlaces) {
    ServerProcess server({"--rate-limit", "0", "--threads", "1", "--max-connections-per-address", "2"});
    int x1 = server.Connect("127.0.0.2"), x2 = server.Connect("127.0.0.2");
    ASSERT_GE(x1, 0);
    EXPECT_EQ(Health(server.Connect("127.0.0.2")), 200);
    EXPECT_TRUE(ClosedByServer(x1));
    MakeBusy(x2);
    int x3 = server.Connect("127.0.0.2");
    MakeBusy(x3);
    EXPECT_EQ(Health(server.Connect("127.0.0.2")), 0);
    // Another address is not affected.
    int y = server.Connect("127.0.0.1");
    MakeBusy(y);
    EXPECT_EQ(Health(server.Connect("127.0.0.1")), 200);
    for (int fd : {x1, x2, x3, y}) ::close(fd);
}

TEST(ConnectionLimits, AtTheFileLimitIdleConnectionsMakeRoomForHealth) {
    ServerProcess server({"--rate-limit", "0"}, 200);
    std::vector<int> held;
    for (int i = 0; i < 300; ++i) held.push_back(server.Connect());
    EXPECT_EQ(Health(server.Connect()), 200);
    EXPECT_TRUE(server.Alive());
    for (int fd : held) ::close(fd);
    EXPECT_EQ(Health(server.Connect()), 200);
}

namespace {

std::string NewPlayer(ServerProcess& server) {
    std::string device = NewDevice();
    auto r = server.Api("init?UDID=" + device, device);
    EXPECT_EQ(r.code(), 200) << r.body;
    return device;
}

// The answer to an upgrade request of `device` on `path`, read whole (a refusal's status and body).
HttpReply Upgrade(ServerProcess& server, const std::string& device, const char* path = "/korvish/rooms") {
    return server.Raw(std::string("GET ") + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "X-Korvish-Device: " + device + "\r\n\r\n");
}

// Opens room-service WebSockets of new players until one is refused or `most` are open; `refusal`
// gets the refused upgrade's answer.
std::vector<std::unique_ptr<RoomClient>> OpenUntilRefused(ServerProcess& server, int most, HttpReply& refusal) {
    std::vector<std::unique_ptr<RoomClient>> open;
    while (static_cast<int>(open.size()) < most) {
        auto c = std::make_unique<RoomClient>();
        std::string device = NewPlayer(server);
        if (c->Open(server.port, device) != 101) {
            refusal = Upgrade(server, device);
            break;
        }
        open.push_back(std::move(c));
    }
    return open;
}

// Opens a WebSocket of `device` (a new player's when empty) on `path`, trying again while the
// server has not yet seen a closed one go (up to ten seconds); the last handshake's status.
int OpenWhenThereIsRoom(RoomClient& c, ServerProcess& server, std::string device, const char* path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (device.empty()) {
            std::string fresh = NewDevice();
            if (server.Api("init?UDID=" + fresh, fresh).code() == 200) device = fresh;
        }
        int status = device.empty() ? 0 : c.Open(server.port, device, path);
        if (status == 101 || std::chrono::steady_clock::now() > deadline) return status;
        c = RoomClient();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

TEST(ConnectionLimits, WebSocketsCountTowardTheCapsAndLeaveRoomForRequests) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long fileLimit;
        int cap;  // the connections the server holds at most
    } cases[] = {
        {"per address", {"--max-connections-per-address", "40"}, 0, 40},
        {"in total", {"--max-connections", "40"}, 0, 40},
        // 200 descriptors leave the server room for about a hundred connections.
        {"at the file limit", {}, 200, 100},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--rate-limit", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ServerProcess server(args, c.fileLimit);
        HttpReply refusal;
        auto open = OpenUntilRefused(server, c.cap, refusal);
        EXPECT_EQ(refusal.status, 503) << c.what << ": " << open.size() << " WebSockets held";
        EXPECT_NE(refusal.body.find("description"), std::string::npos) << c.what;
        EXPECT_LT(static_cast<int>(open.size()), c.cap) << c.what;
        EXPECT_GE(static_cast<int>(open.size()), c.cap * 3 / 4) << c.what;
        // What the WebSockets leave is there for health checks and new players.
        // (A connection the server has just closed may hold its place a moment longer: there is
        // room for a few at once.)
        int probe = server.Connect();
        EXPECT_EQ(Health(probe), 200) << c.what;
        ::close(probe);
        std::string newcomer = NewDevice();
        auto r = server.Api("init?UDID=" + newcomer, newcomer);
        EXPECT_EQ(r.code(), 200) << c.what << ": " << r.body;
        // A WebSocket that goes makes room for another.
        open.pop_back();
        RoomClient again;
        EXPECT_EQ(OpenWhenThereIsRoom(again, server, "", "/korvish/rooms"), 101) << c.what;
        EXPECT_TRUE(server.Alive());
    }
}

TEST(ConnectionLimits, OneDeviceHoldsSoManyWebSocketsAtMost) {
    ServerProcess server({"--rate-limit", "0", "--max-sockets-per-device", "2"});
    std::string device = NewPlayer(server);
    RoomClient rooms, push;
    EXPECT_EQ(rooms.Open(server.port, device), 101);
    EXPECT_EQ(push.Open(server.port, device, "/korvish/push"), 101);
    auto refusal = Upgrade(server, device);
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(refusal.json.value("description", ""), "too many connections from this device");
    // Other devices are not held up by it.
    RoomClient other;
    EXPECT_EQ(other.Open(server.port, NewPlayer(server)), 101);
    rooms = RoomClient();
    RoomClient back;
    EXPECT_EQ(OpenWhenThereIsRoom(back, server, device, "/korvish/rooms"), 101);
}
