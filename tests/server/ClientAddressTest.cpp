// The client's address as the per-address rules see it, against a real server: a trusted proxy
// (127.0.0.2 here) names its clients; anyone else's X-Forwarded-For is ignored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/ServerProcess.h"

using namespace korvish::test;

namespace {

HttpReply Init(ServerProcess& server, const std::string& source, const std::vector<std::string>& forwarding) {
    std::string device = NewDevice();
    std::vector<std::string> headers = forwarding;
    headers.push_back("X-Korvish-Device: " + device);
    server.sourceAddress = source;
    return server.Get("/korvish/web/api/init?UDID=" + device, headers);
}

}  // namespace

TEST(ClientAddress, RegistrationsCountPerClientBehindATrustedProxyAndPerPeerOtherwise) {
    ServerProcess server({"--rate-limit", "0", "--registrations-per-address", "1", "--trusted-proxy", "127.0.0.2/32"});
    // Through the proxy: each forwarded client has its own allowance.
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.1"}).code(), 200);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.1"}).code(), 429);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.2"}).code(), 200);
    // What the client wrote before the proxy's own entry does not change who it is.
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 203.0.113.50, 198.51.100.2"}).code(), 429);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Real-IP: 198.51.100.3"}).code(), 200);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Real-IP: 198.51.100.3"}).code(), 429);
    // The proxy's own requests (nothing forwarded) count under the proxy.
    EXPECT_EQ(Init(server, "127.0.0.2", {}).code(), 200);
    EXPECT_EQ(Init(server, "127.0.0.2", {}).code(), 429);

    // A peer that is not trusted counts as itself, whatever it claims.
    EXPECT_EQ(Init(server, "127.0.0.3", {"X-Forwarded-For: 198.51.100.9"}).code(), 200);
    EXPECT_EQ(Init(server, "127.0.0.3", {"X-Forwarded-For: 198.51.100.10"}).code(), 429);
    EXPECT_EQ(Init(server, "127.0.0.3", {"X-Real-IP: 198.51.100.11"}).code(), 429);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.9"}).code(), 200)
        << "the forged address was never charged";
}

TEST(ClientAddress, WithoutTrustedProxiesTheHeadersAreIgnored) {
    ServerProcess server({"--rate-limit", "0", "--registrations-per-address", "1"});
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.1"}).code(), 200);
    EXPECT_EQ(Init(server, "127.0.0.2", {"X-Forwarded-For: 198.51.100.2"}).code(), 429);
}

TEST(ClientAddress, ATrustedProxysConnectionsAreNotCappedAsOneClient) {
    // Two connections per address at most; the proxy holds four open at once for its clients.
    ServerProcess server({"--rate-limit", "0", "--threads", "1", "--max-connections-per-address", "2",
                          "--trusted-proxy", "127.0.0.2"});
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        int fd = server.Connect("127.0.0.2");
        ASSERT_GE(fd, 0);
        // A request begun and left unfinished keeps the connection busy: none is idle to close.
        std::string start = "GET /healthz HTTP/1.1\r\n";
        ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);
        held.push_back(fd);
    }
    server.sourceAddress = "127.0.0.2";
    EXPECT_EQ(server.Get("/healthz", {}).status, 200)
        << "a fifth connection from the proxy is served";
    for (int fd : held) {
        std::string rest = "Host: x\r\nConnection: close\r\n\r\n";
        EXPECT_GT(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), 0);
        char buf[16];
        EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0) << "each held connection is still served";
        ::close(fd);
    }
}

TEST(ClientAddress, BadTrustedProxyIsRefusedAtStart) {
    TempDir dir("korvish-proxy");
    auto run = RunServerBinary({"--listen", "127.0.0.1:0", "--data-dir", dir.path(), "--trusted-proxy", "10.0.0.0/40"}, 20);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("--trusted-proxy"), std::string::npos) << run.output;
}
