// Black-box tests of the connection caps: in total, per client address and at the file limit, the
// oldest idle connection makes room; with nobody idle a new connection is refused.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
