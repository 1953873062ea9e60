// The game's web client and its room and push WebSockets through nginx over TLS, with a private
// certificate authority made for the run; certificates that do not verify are refused with a
// clear error; the node counts each client behind nginx as its own address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "TlsEdge.h"
#include "backend/HttpClient.h"
#include "backend/rooms/WebSocketTransport.h"
#include "tests/support/ServerProcess.h"

using nlohmann::json;
using korvish::test::ServerProcess;
using namespace tls_e2e;

namespace {

using korvish::test::NewDevice;

struct Edge : ::testing::Test {
    korvish::test::TempDir dir{"korvish-tls"};
    std::filesystem::path folder = dir.path();
    std::unique_ptr<ServerProcess> node;
    Nginx nginx;

    // A node trusting nginx (which reaches it from 127.0.0.1), behind nginx with the certificate
    // of the run's own authority; "other" is an authority the client is never told of.
    void StartEdge(std::vector<std::string> nodeArgs) {
        std::string error;
        ASSERT_TRUE(MakeAuthority(folder, "ca", error)) << error;
        ASSERT_TRUE(MakeServerCertificate(folder, "ca", "server", error)) << error;
        ASSERT_TRUE(MakeAuthority(folder, "other", error)) << error;
        ASSERT_TRUE(MakeServerCertificate(folder, "other", "stranger", error)) << error;
        node = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "node").string()});
        node->extraArgs = {"--rate-limit", "0", "--trusted-proxy", "127.0.0.1/32"};
        node->extraArgs.insert(node->extraArgs.end(), nodeArgs.begin(), nodeArgs.end());
        ASSERT_TRUE(node->Start());
        ASSERT_TRUE(nginx.Start(folder, node->port, "server")) << nginx.error;
    }
    void TearDown() override {
        nginx.Stop();
        node.reset();
    }
    std::string Ca(const char* name = "ca") const { return (folder / (std::string(name) + ".pem")).string(); }
};

// A GET through the game's own web client, waited for (at most 15 s).
backend::HttpTransfer Fetch(const std::string& url, const std::string& caFile, const std::string& device) {
    backend::HttpClient client;
    client.SetCaFile(caFile);
    backend::HttpRequestOptions options;
    if (!device.empty()) options.headers.push_back("X-Korvish-Device: " + device);
    options.timeoutMs = 15000;
    auto transfer = client.Get(url, options);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!transfer->finished && std::chrono::steady_clock::now() < end) {
        client.Poll();
        client.WaitForActivity(50);
    }
    return *transfer;
}

// A WebSocket through the game's own transport: the first frame it receives, or the cause it
// closed with.
struct SocketOutcome {
    bool opened = false;
    std::string firstFrame;
    std::string closedWith;
};

SocketOutcome OpenSocket(backend::rooms::RoomEndpoint endpoint) {
    backend::rooms::WebSocketTransport transport;
    SocketOutcome out;
    bool done = false;
    backend::rooms::TransportSink sink;
    sink.onOpen = [&] { out.opened = true; };
    sink.onText = [&](std::string text) {
        if (out.firstFrame.empty()) out.firstFrame = std::move(text);
        done = true;
    };
    sink.onClosed = [&](std::string cause) {
        out.closedWith = std::move(cause);
        done = true;
    };
    transport.SetSink(std::move(sink));
    transport.Open(endpoint);
    // The transport's own opening time-out (10 s) ends every attempt before this does.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end) {
        transport.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    transport.Close();
    return out;
}

backend::rooms::RoomEndpoint Endpoint(int port, const std::string& path, const std::string& device,
                                      const std::string& caFile, const std::string& host = "127.0.0.1") {
    backend::rooms::RoomEndpoint ep;
    ep.host = host;
    ep.port = static_cast<uint16_t>(port);
    ep.path = path;
    ep.deviceId = device;
    ep.tls = true;
    ep.caFile = caFile;
    return ep;
}

// curl from a chosen loopback source address, answering "STATUS BODY".
std::string Curl(const std::string& source, const std::string& caFile, const std::string& url,
                 const std::vector<std::string>& headers, const std::string& format = "%{http_code} ") {
    std::vector<std::string> args = {"/usr/bin/curl", "-sS", "--max-time", "15", "--interface", source,
                                     "--cacert", caFile, "-w", format, "-o", "/dev/null"};
    for (const auto& h : headers) {
        args.push_back("-H");
        args.push_back(h);
    }
    args.push_back(url);
    std::string out;
    Run(args, &out, 30);
    return out;
}

// A new player made from `source` through nginx: the HTTP status and the reply's code.
std::string Register(const std::string& source, const std::string& caFile, const std::string& origin,
                     const std::vector<std::string>& extra = {}) {
    std::string device = NewDevice();
    std::vector<std::string> headers = extra;
    headers.push_back("X-Korvish-Device: " + device);
    std::vector<std::string> args = {"/usr/bin/curl", "-sS", "--max-time", "15", "--interface", source, "--cacert",
                                     caFile};
    for (const auto& h : headers) {
        args.push_back("-H");
        args.push_back(h);
    }
    args.push_back(origin + "/korvish/web/api/init?UDID=" + device);
    std::string out;
    Run(args, &out, 30);
    json reply = json::parse(out, nullptr, false);
    return reply.is_object() ? std::to_string(reply.value("code", -1)) : "not JSON: " + out;
}

// A room-service WebSocket over TLS from the loopback address `source`, held open while the
// object lives: the upgrade's HTTP status (101 when it opened).
struct HeldSocket {
    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
    std::unique_ptr<boost::beast::websocket::stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>>> ws;
    unsigned status = 0;
    std::string answer;  // the refusal's head and body, when there was one

    HeldSocket(const std::string& source, int port, const std::string& device, const std::string& caFile) {
        namespace asio = boost::asio;
        namespace websocket = boost::beast::websocket;
        tls.load_verify_file(caFile);
        tls.set_verify_mode(asio::ssl::verify_peer);
        ws = std::make_unique<websocket::stream<boost::beast::ssl_stream<asio::ip::tcp::socket>>>(io, tls);
        auto& socket = boost::beast::get_lowest_layer(*ws);
        boost::beast::error_code ec;
        socket.open(asio::ip::tcp::v4(), ec);
        socket.bind({asio::ip::make_address(source), 0}, ec);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
        if (ec) {
            answer = "connect: " + ec.message();
            return;
        }
        timeval wait{15, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ws->next_layer().handshake(asio::ssl::stream_base::client, ec);
        if (ec) {
            answer = "TLS handshake: " + ec.message();
            return;
        }
        ws->set_option(websocket::stream_base::decorator(
            [device](websocket::request_type& req) { req.set("X-Korvish-Device", device); }));
        websocket::response_type response;
        ws->handshake(response, "127.0.0.1", "/korvish/rooms", ec);
        status = response.result_int();
        std::ostringstream text;
        text << response;
        answer = text.str() + (ec ? " (" + ec.message() + ")" : "");
    }
};

}  // namespace

TEST_F(Edge, TheWebApiRoomsAndPushOverTlsWithThePrivateAuthority) {
    ASSERT_NO_FATAL_FAILURE(StartEdge({}));
    std::string device = NewDevice();
    auto init = Fetch(nginx.Origin() + "/korvish/web/api/init?UDID=" + device, Ca(), device);
    ASSERT_FALSE(init.transportError) << init.error;
    EXPECT_EQ(init.status, 200);
    EXPECT_EQ(json::parse(init.body, nullptr, false).value("code", 0), 200) << init.body;

    auto rooms = OpenSocket(Endpoint(nginx.httpsPort, "/korvish/rooms", device, Ca()));
    EXPECT_TRUE(rooms.opened) << rooms.closedWith;
    EXPECT_EQ(json::parse(rooms.firstFrame, nullptr, false).value("op", ""), "connected") << rooms.firstFrame;
    auto push = OpenSocket(Endpoint(nginx.httpsPort, "/korvish/push", device, Ca()));
    EXPECT_TRUE(push.opened) << push.closedWith;
    EXPECT_EQ(json::parse(push.firstFrame, nullptr, false).value("op", ""), "token") << push.firstFrame;

    // The edge itself: HTTP/2 offered on 443, HSTS, and port 80 only moving to https.
    EXPECT_EQ(Curl("127.0.0.1", Ca(), nginx.Origin() + "/korvish/web/api/configs", {"X-Korvish-Device: " + device},
                   "%{http_code} %{http_version}"),
              "200 2");
    std::string head;
    tls_e2e::Run({"/usr/bin/curl", "-sS", "-D", "-", "-o", "/dev/null", "--cacert", Ca(),
         nginx.Origin() + "/korvish/web/api/configs"},
        &head, 30);
    EXPECT_NE(head.find("strict-transport-security: max-age="), std::string::npos) << head;
    std::string redirect = Curl("127.0.0.1", Ca(), "http://127.0.0.1:" + std::to_string(nginx.httpPort) +
                                                      "/korvish/web/api/configs", {}, "%{http_code} %{redirect_url}");
    EXPECT_EQ(redirect.rfind("301 https://127.0.0.1/korvish/web/api/configs", 0), 0u) << redirect;
}

// The shipped edge keeps the operator console off the public address: nginx does not pass it on,
// and a node that is reached through it answers the console to nobody but loopback.
TEST_F(Edge, TheConsoleIsNotOnThePublicAddress) {
    ASSERT_NO_FATAL_FAILURE(StartEdge({}));
    for (const char* path : {"/korvish/console/", "/korvish/console", "/korvish/console/api/session",
                             "/korvish/console/api/login", "/korvish/%63onsole/"})
        EXPECT_EQ(Curl("127.0.0.1", Ca(), nginx.Origin() + path, {}), "404 ") << path;
    // The node itself still answers it where the operator is.
    EXPECT_EQ(node->Get("/korvish/console/", {}).status, 200);
}

TEST_F(Edge, ACertificateThatDoesNotVerifyIsAClearErrorNeverPlainText) {
    ASSERT_NO_FATAL_FAILURE(StartEdge({}));
    std::string device = NewDevice();
    ASSERT_EQ(Fetch(nginx.Origin() + "/korvish/web/api/init?UDID=" + device, Ca(), device).status, 200);
    struct Case {
        const char* what;
        std::string caFile;
        std::string host;
    } cases[] = {
        {"another authority's file", Ca("other"), "127.0.0.1"},
        {"the system's store alone", "", "127.0.0.1"},
        // The certificate names 127.0.0.1 only.
        {"a name the certificate does not hold", Ca(), "localhost"},
    };
    for (const Case& c : cases) {
        std::string base = "https://" + c.host + ":" + std::to_string(nginx.httpsPort);
        auto api = Fetch(base + "/korvish/web/api/configs", c.caFile, device);
        EXPECT_TRUE(api.transportError) << c.what;
        EXPECT_TRUE(api.certificateRefused) << c.what << ": " << api.error;
        EXPECT_EQ(api.status, 0) << c.what;
        EXPECT_NE(api.error.find("certificate could not be verified"), std::string::npos) << c.what << ": " << api.error;
        for (const char* path : {"/korvish/rooms", "/korvish/push"}) {
            auto socket = OpenSocket(Endpoint(nginx.httpsPort, path, device, c.caFile, c.host));
            EXPECT_FALSE(socket.opened) << c.what << " " << path;
            EXPECT_TRUE(socket.firstFrame.empty()) << c.what << " " << path;
            EXPECT_NE(socket.closedWith.find("certificate could not be verified"), std::string::npos)
                << c.what << " " << path << ": " << socket.closedWith;
        }
    }
    // The reasons name what was wrong.
    EXPECT_NE(OpenSocket(Endpoint(nginx.httpsPort, "/korvish/rooms", device, Ca("other"))).closedWith.find("issuer"),
              std::string::npos);
    EXPECT_NE(OpenSocket(Endpoint(nginx.httpsPort, "/korvish/rooms", device, Ca(), "localhost")).closedWith.find("mismatch"),
              std::string::npos);
    // An authority file that cannot be read is an error of its own, and still no plain connection.
    auto missing = OpenSocket(Endpoint(nginx.httpsPort, "/korvish/rooms", device, (folder / "nothing.pem").string()));
    EXPECT_FALSE(missing.opened);
    EXPECT_NE(missing.closedWith.find("cannot read the certificate authority file"), std::string::npos)
        << missing.closedWith;

    // nginx serving another authority's certificate is refused with the run's authority too.
    nginx.Stop();
    ASSERT_TRUE(nginx.Start(folder, node->port, "stranger")) << nginx.error;
    auto stranger = Fetch(nginx.Origin() + "/korvish/web/api/configs", Ca(), device);
    EXPECT_TRUE(stranger.certificateRefused) << stranger.error;
    EXPECT_NE(OpenSocket(Endpoint(nginx.httpsPort, "/korvish/push", device, Ca())).closedWith.find(
                  "certificate could not be verified"),
              std::string::npos);
}

TEST_F(Edge, ClientsBehindNginxCountAsTheirOwnAddresses) {
    ASSERT_NO_FATAL_FAILURE(StartEdge({"--registrations-per-address", "1"}));
    // Two clients through nginx: one new player each an hour, counted apart.
    EXPECT_EQ(Register("127.0.0.2", Ca(), nginx.Origin()), "200");
    EXPECT_EQ(Register("127.0.0.3", Ca(), nginx.Origin()), "200");
    EXPECT_EQ(Register("127.0.0.2", Ca(), nginx.Origin()), "429");
    EXPECT_EQ(Register("127.0.0.3", Ca(), nginx.Origin()), "429");
    // What a client writes into X-Forwarded-For does not make it someone else.
    EXPECT_EQ(Register("127.0.0.2", Ca(), nginx.Origin(), {"X-Forwarded-For: 198.51.100.20"}), "429");
    EXPECT_EQ(Register("127.0.0.2", Ca(), nginx.Origin(), {"X-Real-IP: 198.51.100.21"}), "429");

    // Straight to the node from a peer it does not trust: the forged header is ignored and the
    // peer is counted as itself.
    auto direct = [&](const std::string& forged) {
        std::string device = NewDevice();
        std::string out;
        tls_e2e::Run({"/usr/bin/curl", "-sS", "--max-time", "15", "--interface", "127.0.0.4", "-H",
             "X-Korvish-Device: " + device, "-H", "X-Forwarded-For: " + forged,
             "http://127.0.0.1:" + std::to_string(node->port) + "/korvish/web/api/init?UDID=" + device},
            &out, 30);
        json reply = json::parse(out, nullptr, false);
        return reply.is_object() ? reply.value("code", -1) : -1;
    };
    EXPECT_EQ(direct("198.51.100.30"), 200);
    EXPECT_EQ(direct("198.51.100.31"), 429) << "a second forged address is the same peer";
    EXPECT_EQ(Register("127.0.0.5", Ca(), nginx.Origin(), {"X-Forwarded-For: 127.0.0.4"}), "200")
        << "nor did the forged addresses take anyone's allowance";
}

// A node that faces players itself: --tls-cert/--tls-key, no proxy in front.
TEST_F(Edge, ANodeServesHttpsAndWssItselfAndNothingInPlainText) {
    std::string error;
    ASSERT_TRUE(MakeAuthority(folder, "ca", error)) << error;
    ASSERT_TRUE(MakeServerCertificate(folder, "ca", "server", error)) << error;
    ASSERT_TRUE(MakeAuthority(folder, "other", error)) << error;
    node = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "node").string()});
    node->extraArgs = {"--rate-limit", "0", "--tls-cert", (folder / "server.pem").string(), "--tls-key",
                       (folder / "server.key").string()};
    ASSERT_TRUE(node->Start());
    std::string origin = "https://127.0.0.1:" + std::to_string(node->port);
    std::string device = NewDevice();
    auto init = Fetch(origin + "/korvish/web/api/init?UDID=" + device, Ca(), device);
    ASSERT_FALSE(init.transportError) << init.error;
    EXPECT_EQ(json::parse(init.body, nullptr, false).value("code", 0), 200) << init.body;
    auto rooms = OpenSocket(Endpoint(node->port, "/korvish/rooms", device, Ca()));
    EXPECT_EQ(json::parse(rooms.firstFrame, nullptr, false).value("op", ""), "connected") << rooms.closedWith;
    auto push = OpenSocket(Endpoint(node->port, "/korvish/push", device, Ca()));
    EXPECT_EQ(json::parse(push.firstFrame, nullptr, false).value("op", ""), "token") << push.closedWith;

    // Another authority is refused; plain HTTP on the TLS port gets no answer at all.
    EXPECT_TRUE(Fetch(origin + "/korvish/web/api/configs", Ca("other"), device).certificateRefused);
    auto plain = Fetch("http://127.0.0.1:" + std::to_string(node->port) + "/korvish/web/api/configs", "", device);
    EXPECT_TRUE(plain.transportError) << plain.status << " " << plain.body;
    EXPECT_EQ(plain.status, 0);
    auto plainSocket = OpenSocket([&] {
        auto ep = Endpoint(node->port, "/korvish/rooms", device, "");
        ep.tls = false;
        return ep;
    }());
    EXPECT_FALSE(plainSocket.opened) << plainSocket.firstFrame;
}

TEST(NodeTlsSettings, ACertificateOrKeyThatCannotServeStopsTheStart) {
    korvish::test::TempDir dir{"korvish-tls-settings"};
    std::string error;
    ASSERT_TRUE(MakeAuthority(dir.path(), "ca", error)) << error;
    ASSERT_TRUE(MakeServerCertificate(dir.path(), "ca", "server", error)) << error;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--tls-cert", dir.File("server.pem")}, "--tls-cert and --tls-key go together"},
        {{"--tls-cert", dir.File("missing.pem"), "--tls-key", dir.File("server.key")}, "cannot use the certificate"},
        {{"--tls-cert", dir.File("server.pem"), "--tls-key", dir.File("missing.key")}, "cannot use the key"},
        {{"--tls-cert", dir.File("server.pem"), "--tls-key", dir.File("ca.key")}, "mismatch"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data-dir", dir.Folder("node" + std::to_string(n++))};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = korvish::test::RunServerBinary(args, 20, "listening");
        EXPECT_EQ(run.exitCode, 2) << c.says << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

TEST_F(Edge, WebSocketsThroughNginxCountTowardTheirPlayersOwnAddresses) {
    // Two connections per address: one may be a WebSocket (the rest stays for requests).
    ASSERT_NO_FATAL_FAILURE(StartEdge({"--max-connections-per-address", "2"}));
    auto device = [&](const std::string& source) {
        std::string d = NewDevice();
        std::string out;
        tls_e2e::Run({"/usr/bin/curl", "-sS", "--max-time", "15", "--interface", source, "--cacert", Ca(), "-H",
                      "X-Korvish-Device: " + d, nginx.Origin() + "/korvish/web/api/init?UDID=" + d},
                     &out, 30);
        EXPECT_EQ(json::parse(out, nullptr, false).value("code", 0), 200) << out;
        return d;
    };
    std::string a1 = device("127.0.0.2"), a2 = device("127.0.0.2"), b1 = device("127.0.0.3");
    auto first = std::make_unique<HeldSocket>("127.0.0.2", nginx.httpsPort, a1, Ca());
    EXPECT_EQ(first->status, 101u) << first->answer;
    {
        HeldSocket second("127.0.0.2", nginx.httpsPort, a2, Ca());
        EXPECT_NE(second.status, 101u) << "the player at 127.0.0.2 has its WebSocket already";
    }
    // Everyone reaches the node from nginx's address; the other player is still counted apart.
    HeldSocket other("127.0.0.3", nginx.httpsPort, b1, Ca());
    EXPECT_EQ(other.status, 101u) << "127.0.0.3 is another player: " << other.answer;
    // Once the first is gone its player's place is free again (the node hears of the close soon;
    // each try is answered at once, for up to 10 s).
    first.reset();
    unsigned again = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         again != 101 && std::chrono::steady_clock::now() < end;) {
        HeldSocket retry("127.0.0.2", nginx.httpsPort, a2, Ca());
        again = retry.status;
        if (again != 101) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(again, 101u) << "the refusal was the per-address cap, not the device";
}

// A peer that takes the connection and never answers the TLS handshake: the opening's time-out
// (10 s) covers the handshake as it covers the connect and the upgrade.
TEST(TlsTimeOut, AHandshakeThatNeverCompletesEndsWithTheOpeningTimeOut) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // the kernel completes the TCP handshake; nobody reads
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    auto start = std::chrono::steady_clock::now();
    auto outcome = OpenSocket(Endpoint(ntohs(a.sin_port), "/korvish/rooms", NewDevice(), ""));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(listener);
    EXPECT_FALSE(outcome.opened);
    EXPECT_NE(outcome.closedWith.find("TLS handshake failed"), std::string::npos) << outcome.closedWith;
    EXPECT_NE(outcome.closedWith.find("timeout"), std::string::npos) << outcome.closedWith;
    EXPECT_GE(seconds, backend::rooms::WebSocketTransport::kOpenTimeoutSeconds - 0.5);
}
