#include "server/net/Server.h"

#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace korvish::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const http::Router& router, const Settings& settings)
        : stream(std::move(socket)), router(router), settings(settings) {}

    void Start() {
        asio::dispatch(stream.get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this()));
    }

private:
    void Read() {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(settings.headerLimit));
        parser->body_limit(settings.bodyLimit);
        stream.expires_after(std::chrono::seconds(settings.idleSeconds));
        bhttp::async_read(stream, buffer, *parser, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
        if (ec == bhttp::error::header_limit || ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow) {
            Refuse(ec == bhttp::error::header_limit ? 431 : 413, "request too large");
            return;
        }
        if (ec == bhttp::error::bad_target || ec == bhttp::error::bad_method || ec == bhttp::error::bad_version ||
            ec == bhttp::error::bad_field || ec == bhttp::error::bad_value || ec == bhttp::error::bad_line_ending ||
            ec == bhttp::error::bad_chunk || ec == bhttp::error::bad_content_length) {
            Refuse(400, "malformed request");
            return;
        }
        if (ec) return Close();
        auto& req = parser->get();
        http::Request request;
        request.method = std::string(req.method_string());
        std::string_view target(req.target().data(), req.target().size());
        size_t q = target.find('?');
        request.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
        if (auto it = req.find("X-Korvish-Device"); it != req.end()) {
            request.hasDevice = true;
            request.device = std::string(it->value());
        }
        if (auto it = req.find("Idempotency-Key"); it != req.end()) {
            request.hasIdempotencyKey = true;
            request.idempotencyKey = std::string(it->value());
        }
        http::Response response;
        try {
            response = router.Dispatch(request);
        } catch (const std::exception& e) {
            // Handlers answer their own failures; this only keeps a worker thread alive.
            std::fprintf(stderr, "error: %s: %s\n", request.path.c_str(), e.what());
            response.status = 500;
            response.body = "{\"code\":500,\"data\":\"\",\"description\":\"internal error\"}";
        }
        Write(response, req.keep_alive(), req.version());
    }

    void Refuse(int status, const char* why) {
        http::Response r;
        r.status = status;
        r.body = std::string("{\"code\":") + std::to_string(status) + ",\"data\":\"\",\"description\":\"" + why + "\"}";
        Write(r, false, 11);
    }

    void Write(const http::Response& r, bool keepAlive, unsigned version) {
        auto res = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(r.status), version);
        res->set(bhttp::field::server, "korvish-server");
        res->set(bhttp::field::content_type, r.contentType);
        res->set(bhttp::field::cache_control, "no-store");
        res->keep_alive(keepAlive);
        res->body() = r.body;
        res->prepare_payload();
        bhttp::async_write(stream, *res,
                           [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                               if (ec || !keepAlive) return self->Close();
                               self->Read();
                           });
    }

    void Close() {
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser;
    const http::Router& router;
    const Settings& settings;
};

// One io_context per worker thread: a connection lives on one thread from accept to close, so it
// needs no strand and the threads never meet on a shared scheduler lock.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::vector<std::unique_ptr<asio::io_context>>& contexts, tcp::endpoint endpoint,
             const http::Router& router, const Settings& settings)
        : contexts(contexts), acceptor(*contexts[0]), router(router), settings(settings) {
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
    }

    uint16_t Port() const { return acceptor.local_endpoint().port(); }

    void Accept() {
        asio::io_context& target = *contexts[next++ % contexts.size()];
        acceptor.async_accept(target, beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }

    void Stop() {
        beast::error_code ec;
        acceptor.close(ec);
    }

private:
    void OnAccept(beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), router, settings)->Start();
        }
        if (acceptor.is_open()) Accept();
    }

    std::vector<std::unique_ptr<asio::io_context>>& contexts;
    size_t next = 0;
    tcp::acceptor acceptor;
    const http::Router& router;
    const Settings& settings;
};

}  // namespace

int Serve(const Settings& settings, const http::Router& router, const std::function<void(uint16_t)>& onListening) {
    int threads = settings.threads > 0 ? settings.threads : 1;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < threads; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    beast::error_code ec;
    auto address = asio::ip::make_address(settings.host, ec);
    if (ec) {
        std::fprintf(stderr, "korvish-server: bad listen address %s\n", settings.host.c_str());
        return 2;
    }
    std::shared_ptr<Listener> listener;
    try {
        listener = std::make_shared<Listener>(contexts, tcp::endpoint(address, settings.port), router, settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvish-server: cannot listen on %s:%u: %s\n", settings.host.c_str(), settings.port,
                     e.what());
        return 2;
    }
    listener->Accept();
    if (onListening) onListening(listener->Port());

    asio::signal_set signals(*contexts[0], SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) {
        for (auto& c : contexts) c->stop();
    });

    // Worker contexts have no work of their own until connections arrive: keep them running.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& c : contexts) guards.push_back(asio::make_work_guard(*c));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back([&contexts, i] { contexts[i]->run(); });
    contexts[0]->run();
    for (auto& t : pool) t.join();
    return 0;
}

}  // namespace korvish::net
