#pragma once
// The connections the loopback load tools open: a keep-alive HTTP connection to the web API, and
// a WebSocket of one device that writes frames in the order sent and hands each frame it reads
// to its owner. A connection that fails ends the tool: its figures would mean nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "LoadTools.h"

namespace bench {

// One keep-alive connection to the web API; Get answers the reply's `data`.
class ApiConnection {
public:
    explicit ApiConnection(uint16_t port) : socket(io) {
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    nlohmann::json Get(const std::string& target, const std::string& device) {
        namespace bhttp = boost::beast::http;
        bhttp::request<bhttp::empty_body> req(bhttp::verb::get, "/korvish/web/api/" + target, 11);
        req.set(bhttp::field::host, "127.0.0.1");
        req.set("X-Korvish-Device", device);
        req.keep_alive(true);
        bhttp::write(socket, req);
        bhttp::response<bhttp::string_body> res;
        bhttp::read(socket, buffer, res);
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
    boost::beast::flat_buffer buffer;
};

// One device's WebSocket. The owner derives from it, reads frames in OnFrame and may send from
// any handler of the socket's io_context.
class DeviceSocket : public std::enable_shared_from_this<DeviceSocket> {
public:
    explicit DeviceSocket(boost::asio::io_context& io) : ws(io), timer(io) {}
    virtual ~DeviceSocket() = default;

protected:
    // Connects (no delay, as a game client sends small frames at once), shakes hands on `path`
    // with the device's credential, runs `opened` and starts reading.
    void Connect(uint16_t port, const std::string& path, const std::string& device, std::function<void()> opened) {
        namespace websocket = boost::beast::websocket;
        boost::beast::error_code ec;
        ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) {
            std::fprintf(stderr, "connect: %s\n", ec.message().c_str());
            std::exit(1);
        }
        ws.next_layer().set_option(boost::asio::ip::tcp::no_delay(true), ec);
        ws.set_option(websocket::stream_base::decorator(
            [device](websocket::request_type& req) { req.set("X-Korvish-Device", device); }));
        ws.async_handshake("127.0.0.1", path,
                           [self = shared_from_this(), opened = std::move(opened)](boost::beast::error_code ec) {
                               if (ec) {
                                   std::fprintf(stderr, "handshake: %s\n", ec.message().c_str());
                                   std::exit(1);
                               }
                               opened();
                               self->Read();
                           });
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

    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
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

}  // namespace bench
