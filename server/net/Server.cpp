#include "server/net/Server.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "server/net/Session.h"

namespace korvish::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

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

// Connections catch their own failures; should anything still escape a handler, the thread goes
// on serving the others instead of ending the process.
void RunContext(asio::io_context& context) {
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: connection handler: %s\n", e.what());
        }
    }
}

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
    for (int i = 1; i < threads; ++i) pool.emplace_back([&contexts, i] { RunContext(*contexts[i]); });
    RunContext(*contexts[0]);
    for (auto& t : pool) t.join();
    return 0;
}

}  // namespace korvish::net
