// Black-box tests of what the listener does with hostile HTTP: oversized or endless framing is
// refused with a 4xx, the connection is closed, and the server keeps serving.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/ServerProcess.h"

using namespace korvish::test;

namespace {

std::string Chunked(const std::string& extension, const std::string& trailer) {
    return "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1" + extension + "\r\na\r\n0\r\n" +
           trailer + "\r\n";
}

// Sends `prefix`, then `filler` over and over (at most `limit` bytes in all) until the server
// answers or closes; returns the answer and how many bytes went out.
HttpReply PushUntilAnswered(const ServerProcess& server, const std::string& prefix, char filler, size_t limit,
                            size_t& sent) {
    int fd = server.Connect();
    if (fd < 0) return {};
    std::string piece(64 * 1024, filler);
    sent = 0;
    if (::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) > 0) sent = prefix.size();
    while (sent < limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;  // an answer (or the close) came
        ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return ParseReply(text);
}

}  // namespace

TEST(HttpLimits, OversizedFieldsAreRefusedAndTheServerKeepsServing) {
    std::string big(65534, 'a');
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        std::string request;
    } cases[] = {
        {"trailer of 65,534 bytes", {}, Chunked("", "X-Pad: " + big + "\r\n")},
        {"trailer of 65,534 bytes, large header limit", {"--max-header-bytes", "200000"},
         Chunked("", "X-Pad: " + big + "\r\n")},
        {"header of 65,534 bytes, large header limit", {"--max-header-bytes", "200000"},
         "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Pad: " + big + "\r\n\r\n"},
        {"chunk extension of 65,534 bytes", {}, Chunked(";e=" + big, "")},
        {"chunk extensions beyond a large header limit", {"--max-header-bytes", "200000"},
         Chunked(";e=" + big + ";f=" + big + ";g=" + big + ";h=" + big, "")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> flags = {"--rate-limit", "0"};
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        ServerProcess server(flags);
        auto reply = server.Raw(c.request);
        EXPECT_EQ(reply.status, 431) << c.what << ": " << reply.body;
        EXPECT_TRUE(server.Alive()) << c.what;
        EXPECT_EQ(server.Get("/healthz", {}).status, 200) << c.what;
    }
}

TEST(HttpLimits, EndlessChunkFramingIsCutOffAndHoldsNoMemory) {
    ServerProcess server;
    ASSERT_EQ(server.Get("/healthz", {}).status, 200);
    long before = server.ResidentKb();
    ASSERT_GT(before, 0);
    const size_t limit = 64u << 20;  // what each connection would push if never stopped
    struct Attack {
        const char* what;
        std::string prefix;
        char filler;
    } attacks[] = {
        {"chunk extension", "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;e=", 'e'},
        {"trailer", "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: ", 't'},
    };
    for (const auto& a : attacks) {
        std::vector<std::thread> pushers;
        std::vector<HttpReply> replies(4);
        std::vector<size_t> sent(4);
        for (int i = 0; i < 4; ++i)
            pushers.emplace_back([&, i] { replies[i] = PushUntilAnswered(server, a.prefix, a.filler, limit, sent[i]); });
        for (auto& t : pushers) t.join();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(replies[i].status, 431) << a.what;
            EXPECT_LT(sent[i], limit) << a.what << ": the server read all of it";
        }
    }
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(server.Get("/healthz", {}).status, 200);
    // Eight connections at the default 8 KiB limit hold a few hundred KiB at most.
    EXPECT_LT(server.ResidentKb() - before, 32 * 1024) << "KiB before: " << before;
}
