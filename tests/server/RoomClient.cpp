#include "RoomClient.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace korvish::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct RoomClient::Impl {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    bool reading = false;
    bool done = false;       // the pending read completed
    beast::error_code readError;
    bool open = false;
    std::optional<std::chrono::steady_clock::time_point> firstPing;
    std::string protocol;

    void StartRead() {
        // A Beast stream allows one outstanding read, so a call after a time-out must wait on the
        // earlier one.
        if (reading) return;
        reading = true;
        done = false;
        // Beast answers pings while a read is being run; a client that is not reading therefore
        // sends no pongs.
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            readError = ec;
            done = true;
        });
    }
};

RoomClient::RoomClient() : impl(std::make_unique<Impl>()) {}
RoomClient::~RoomClient() {
    // A moved-from client has a null impl.
    if (impl && impl->open) {
        beast::error_code ec;
        impl->ws.next_layer().close(ec);
    }
}
RoomClient::RoomClient(RoomClient&&) noexcept = default;
RoomClient& RoomClient::operator=(RoomClient&&) noexcept = default;

int RoomClient::Open(uint16_t port, const std::string& device, const std::string& path, const std::string& protocols) {
    beast::error_code ec;
    impl->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return -1;
    impl->ws.next_layer().set_option(tcp::no_delay(true), ec);
    impl->ws.set_option(websocket::stream_base::decorator([device, protocols](websocket::request_type& req) {
        if (!device.empty()) req.set("X-Korvish-Device", device);
        if (!protocols.empty()) req.set(beast::http::field::sec_websocket_protocol, protocols);
    }));
    impl->ws.read_message_max(1 << 20);
    impl->ws.control_callback([impl = impl.get()](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping && !impl->firstPing) impl->firstPing = std::chrono::steady_clock::now();
    });
    websocket::response_type res;
    impl->ws.handshake(res, "127.0.0.1:" + std::to_string(port), path, ec);
    impl->open = !ec;
    if (auto it = res.find(beast::http::field::sec_websocket_protocol); it != res.end())
        impl->protocol = std::string(it->value());
    return static_cast<int>(res.result_int());
}

const std::string& RoomClient::Protocol() const { return impl->protocol; }

void RoomClient::Send(const nlohmann::json& message) { SendText(message.dump()); }

void RoomClient::SendText(const std::string& text) {
    // A write error is not reported; a test learns of a lost connection through Next or Closed.
    beast::error_code ec;
    impl->ws.text(true);
    impl->ws.write(asio::buffer(text), ec);
}

void RoomClient::SendBinary(const std::string& bytes) {
    beast::error_code ec;
    impl->ws.binary(true);
    impl->ws.write(asio::buffer(bytes), ec);
}

bool RoomClient::SendPing() {
    beast::error_code ec;
    impl->ws.ping({}, ec);
    return !ec;
}

std::optional<nlohmann::json> RoomClient::Next(std::chrono::milliseconds timeout) {
    if (!impl->open) return std::nullopt;
    impl->StartRead();
    // An io_context that ran out of work is stopped, and without a restart the run below would
    // return without waiting.
    impl->io.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!impl->done && std::chrono::steady_clock::now() < deadline) impl->io.run_one_until(deadline);
    if (!impl->done) return std::nullopt;
    impl->reading = false;
    if (impl->readError) {
        impl->open = false;
        return std::nullopt;
    }
    auto data = impl->buffer.cdata();
    std::string text(static_cast<const char*>(data.data()), data.size());
    // Beast appends to the buffer, so a frame left in it would be joined to the next one.
    impl->buffer.consume(impl->buffer.size());
    // With exceptions off, malformed text gives a discarded value, not nullopt; Until skips it
    // because it is no object.
    auto j = nlohmann::json::parse(text, nullptr, false);
    return j;
}

std::optional<nlohmann::json> RoomClient::Until(const std::string& op, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Each read gets the time still left, so skipped frames cannot stretch the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = Next(left);
        if (!m) return std::nullopt;
        if (m->is_object() && m->value("op", "") == op) return m;
    }
}

nlohmann::json RoomClient::FramesBeforePong() {
    static int next = 1000;
    int id = ++next;
    Send({{"op", "ping"}, {"id", id}});
    nlohmann::json before = nlohmann::json::array();
    while (auto m = Next()) {
        if (m->is_object() && m->value("op", "") == "pong" && m->value("id", 0) == id) return before;
        before.push_back(*m);
    }
    before.push_back({{"op", "noPong"}});
    return before;
}

bool RoomClient::Closed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (impl->open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Frames that arrive meanwhile are thrown away; a read error clears the open flag and ends
        // the loop.
        Next(left);
    }
    return true;
}

void RoomClient::Drop() {
    beast::error_code ec;
    impl->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    impl->ws.next_layer().close(ec);
    impl->open = false;
}

bool RoomClient::IsOpen() const { return impl->open; }

std::optional<std::chrono::steady_clock::time_point> RoomClient::FirstPingAt() const { return impl->firstPing; }

}  // namespace korvish::test
