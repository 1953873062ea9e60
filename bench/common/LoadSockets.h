#pragma once
// The connections the loopback load tools open: a keep-alive HTTP connection to the web API, and
// a WebSocket of one device that writes frames in the order sent and hands each frame it reads
// to its owner, in plain text or over TLS. A connection that fails ends the tool: its figures
// would mean nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "LoadTools.h"

namespace bench {

// A TLS client context that trusts the authorities of `caFile` (PEM) and checks certificates.
inline std::unique_ptr<boost::asio::ssl::context> TlsClientContext(const std::string& caFile) {
    auto context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    boost::beast::error_code ec;
    context->load_verify_file(caFile, ec);
    if (ec) {
        std::fprintf(stderr, "cannot read %s: %s\n", caFile.c_str(), ec.message().c_str());
        std::exit(1);
    }
    context->set_verify_mode(boost::asio::ssl::verify_peer);
    return context;
}

// One keep-alive connection to the web API, over TLS when given a context; Get answers the
// reply's `data`.
class ApiConnection {
public:
    explicit ApiConnection(uint16_t port, boost::asio::ssl::context* tls = nullptr) : socket(io) {
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        if (tls) {
            secure.emplace(std::move(socket), *tls);
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(secure->native_handle()), "127.0.0.1");
            secure->handshake(boost::asio::ssl::stream_base::client);
        }
    }
    nlohmann::json Get(const std::string& target, const std::string& device) {
        namespace bhttp = boost::beast::http;
        bhttp::request<bhttp::empty_body> req(bhttp::verb::get, "/korvish/web/api/" + target, 11);
        req.set(bhttp::field::host, "127.0.0.1");
        req.set("X-Korvish-Device", device);
        req.keep_alive(true);
        bhttp::response<bhttp::string_body> res;
        if (secure) {
            bhttp::write(*secure, req);
            bhttp::read(*secure, buffer, res);
        } else {
            bhttp::write(socket, req);
            bhttp::read(socket, buffer, res);
        }
        nlohmann::json j = nlohmann::json::parse(res.body(), nullptr, false);
        if (res.result_int() != 200 || !j.is_object() || j.value("code", 0) != 200) {
            std::fprintf(stderr, "%s failed: %d %s\n", target.c_str(), res.result_int(), res.body().c_str());
            std::exit(1);
        }
        return j["data"];
    }

private:
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket;
    std::optional<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>> secure;
    boost::beast::flat_buffer buffer;
};

using PlainWebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
using TlsWebSocket = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>>;


// One device's WebSocket, plain (Stream = PlainWebSocket) or over TLS (TlsWebSocket, given a
// context). The owner derives from it, reads frames in OnFrame and may send from any handler of
// the socket's io_context.
template <class Stream>
class BasicDeviceSocket : public std::enable_shared_from_this<BasicDeviceSocket<Stream>> {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsWebSocket>;
    explicit BasicDeviceSocket(boost::asio::io_context& io, boost::asio::ssl::context* tls = nullptr)
        : ws(MakeStream(io, tls)), timer(io) {}
    virtual ~BasicDeviceSocket() = default;

protected:
    using std::enable_shared_from_this<BasicDeviceSocket<Stream>>::shared_from_this;

    static Stream MakeStream(boost::asio::io_context& io, boost::asio::ssl::context* tls) {
        if constexpr (kTls) return Stream(io, *tls);
        else return Stream(io);
    }

    // Connects (no delay, as a game client sends small frames at once), shakes hands (TLS, then
    // the upgrade) on `path` with the device's credential, runs `opened` and starts reading.
    void Connect(uint16_t port, const std::string& path, const std::string& device, std::function<void()> opened) {
        namespace websocket = boost::beast::websocket;
        boost::beast::error_code ec;
        auto& socket = boost::beast::get_lowest_layer(ws);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) {
            std::fprintf(stderr, "connect: %s\n", ec.message().c_str());
            std::exit(1);
        }
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
        ws.set_option(websocket::stream_base::decorator(
            [device](websocket::request_type& req) { req.set("X-Korvish-Device", device); }));
        auto upgrade = [self = shared_from_this(), path, opened = std::move(opened)]() mutable {
            self->ws.async_handshake("127.0.0.1", path, [self, opened = std::move(opened)](boost::beast::error_code ec) {
                if (ec) {
                    std::fprintf(stderr, "handshake: %s\n", ec.message().c_str());
                    std::exit(1);
                }
                opened();
                self->Read();
            });
        };
        if constexpr (kTls) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ws.next_layer().native_handle()), "127.0.0.1");
            ws.next_layer().async_handshake(boost::asio::ssl::stream_base::client,
                                            [upgrade = std::move(upgrade)](boost::beast::error_code ec) mutable {
                                                if (ec) {
                                                    std::fprintf(stderr, "TLS handshake: %s\n", ec.message().c_str());
                                                    std::exit(1);
                                                }
                                                upgrade();
                                            });
        } else {
            upgrade();
        }
    }

    void Send(const nlohmann::json& j) {
        queue.push_back(std::make_shared<std::string>(j.dump()));
        if (queue.size() == 1) WriteNext();
    }

    // Runs `step` once a second from `firstUs` until `endUs` (NowUs clock), on the socket's thread.
    void EverySecond(int64_t firstUs, int64_t endUs, std::function<void()> step) {
        nextUs = firstUs;
        this->endUs = endUs;
        this->step = std::move(step);
        boost::asio::post(ws.get_executor(), [self = shared_from_this()] { self->Tick(); });
    }

    // A frame read: its text, its JSON (discarded when it is not JSON) and when it arrived.
    virtual void OnFrame(std::string_view text, const nlohmann::json& j, int64_t nowUs) = 0;

    Stream ws;
    boost::asio::steady_timer timer;

private:
    void WriteNext() {
        ws.async_write(boost::asio::buffer(*queue.front()),
                       [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
                           if (ec) return;
                           self->queue.erase(self->queue.begin());
                           if (!self->queue.empty()) self->WriteNext();
                       });
    }
    void Read() {
        ws.async_read(buffer, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
            if (ec) return;
            auto data = self->buffer.cdata();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            int64_t now = NowUs();
            auto j = nlohmann::json::parse(text, nullptr, false);
            self->OnFrame(text, j, now);
            self->buffer.consume(self->buffer.size());
            self->Read();
        });
    }
    void Tick() {
        if (nextUs >= endUs) return;
        if (NowUs() >= nextUs) {
            step();
            nextUs += 1000000;
        }
        timer.expires_after(std::chrono::microseconds(std::max<int64_t>(0, nextUs - NowUs())));
        timer.async_wait([self = shared_from_this()](boost::beast::error_code ec) {
            if (!ec) self->Tick();
        });
    }

    boost::beast::flat_buffer buffer;
    std::vector<std::shared_ptr<std::string>> queue;
    std::function<void()> step;
    int64_t nextUs = 0, endUs = 0;
};

using DeviceSocket = BasicDeviceSocket<PlainWebSocket>;
using TlsDeviceSocket = BasicDeviceSocket<TlsWebSocket>;

}  // namespace bench
