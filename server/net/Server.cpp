#include "server/net/Server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "server/net/Session.h"

namespace korvish::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A flood of refused connections would flood the log as well: one line a second at most.
void LogRefusedConnection(const std::string& address) {
    static std::atomic<int64_t> lastSecond{0};
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t last = lastSecond.load(std::memory_order_relaxed);
    if (now == last || !lastSecond.compare_exchange_strong(last, now)) return;
    std::fprintf(stderr, "korvish-server: connection from %s refused: at the connection cap\n", address.c_str());
}

// The server's TLS context for --tls-cert/--tls-key (null without them), or `error`. TLS 1.2 with
// forward-secret AEAD ciphers, and TLS 1.3, as the shipped nginx config.
std::unique_ptr<asio::ssl::context> TlsContext(const Settings& settings, std::string& error) {
    if (settings.tlsCertificate.empty() && settings.tlsKey.empty()) return nullptr;
    if (settings.tlsCertificate.empty() || settings.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return nullptr;
    }
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_cipher_list(context->native_handle(),
                            "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                            "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
    // A quiet connection gives its TLS read and write buffers back (tens of KiB each): most
    // WebSockets are quiet most of the time.
    SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    beast::error_code ec;
    context->use_certificate_chain_file(settings.tlsCertificate, ec);
    if (ec) {
        error = "cannot use the certificate " + settings.tlsCertificate + ": " + ec.message();
        return nullptr;
    }
    context->use_private_key_file(settings.tlsKey, asio::ssl::context::pem, ec);
    if (ec) {
        error = "cannot use the key " + settings.tlsKey + ": " + ec.message();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        error = "the key " + settings.tlsKey + " does not belong to the certificate " + settings.tlsCertificate;
        return nullptr;
    }
    return context;
}

// One io_context per worker thread: a connection lives on one thread from accept to close, so it
// needs no strand and the threads never meet on a shared scheduler lock.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::vector<std::unique_ptr<asio::io_context>>& contexts, tcp protocol, int fd,
             const http::Router& router, const Settings& settings, Lanes lanes, ConnectionTable& table,
             asio::ssl::context* tls)
        : tls(tls),
          contexts(contexts),
          acceptor(*contexts[0]),
          retry(*contexts[0]),
          router(router),
          settings(settings),
          lanes(lanes),
          table(table) {
        acceptor.assign(protocol, fd);
    }

    void Accept() {
        asio::io_context& target = *contexts[next++ % contexts.size()];
        acceptor.async_accept(target, beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }

    void Stop() {
        beast::error_code ec;
        acceptor.close(ec);
        retry.cancel();
    }

private:
    void OnAccept(beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
            // Out of descriptors: free one by closing the oldest idle connection and wait before the
            // next try instead of asking again at once (which would spin).
            table.CloseOldestIdle();
            backoff = std::min(backoff == std::chrono::milliseconds(0) ? std::chrono::milliseconds(10) : backoff * 2,
                               std::chrono::milliseconds(1000));
            retry.expires_after(backoff);
            retry.async_wait([self = shared_from_this()](beast::error_code) { self->Accept(); });
            return;
        }
        backoff = std::chrono::milliseconds(0);
        if (!ec) Admit(std::move(socket));
        Accept();
    }

    void Admit(tcp::socket socket) {
        beast::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        if (ec) return;
        std::string peer = remote.address().to_string();
        if (auto canonical = http::CanonicalAddress(peer)) peer = *canonical;
        auto entry = table.Admit(peer, !settings.trustedProxies.Trusts(peer));
        if (!entry) {
            // At a cap with nobody idle: the socket closes here.
            LogRefusedConnection(peer);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto session = std::make_shared<Session>(std::move(socket), router, settings, lanes, table, entry, tls);
        table.Attach(*entry, session);
        session->Start();
    }

    asio::ssl::context* tls;  // null: plain HTTP
    std::vector<std::unique_ptr<asio::io_context>>& contexts;
    size_t next = 0;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::chrono::milliseconds backoff{0};
    const http::Router& router;
    const Settings& settings;
    Lanes lanes;
    ConnectionTable& table;
};

// The connection cap, lowered so that the descriptors the file limit allows also cover the
// database files, the listener and the event loops.
size_t ConnectionCap(const Settings& settings) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return settings.maxConnections;
    const int store = settings.storeConnections > 0
                          ? settings.storeConnections
                          : settings.readThreads + settings.writeThreads + settings.slowThreads + 1;
    size_t reserve = 64 + 3 * static_cast<size_t>(store) + 2 * static_cast<size_t>(settings.threads);
    size_t room = files.rlim_cur > reserve + 8 ? files.rlim_cur - reserve : 8;
    if (room < settings.maxConnections) {
        std::fprintf(stderr, "korvish-server: at most %zu connections (file limit %llu)\n", room,
                     static_cast<unsigned long long>(files.rlim_cur));
        return room;
    }
    return settings.maxConnections;
}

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

BoundSocket::BoundSocket(BoundSocket&& other) noexcept
    : fd(std::exchange(other.fd, -1)), v6(other.v6), boundPort(other.boundPort) {}

BoundSocket& BoundSocket::operator=(BoundSocket&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        v6 = other.v6;
        boundPort = other.boundPort;
    }
    return *this;
}

BoundSocket::~BoundSocket() {
    if (fd >= 0) ::close(fd);
}

std::optional<BoundSocket> Bind(const Settings& settings, std::string& error) {
    beast::error_code ec;
    auto address = asio::ip::make_address(settings.host, ec);
    if (ec) {
        error = "bad listen address " + settings.host;
        return std::nullopt;
    }
    try {
        asio::io_context context(1);
        tcp::endpoint endpoint(address, settings.port);
        tcp::acceptor acceptor(context);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        BoundSocket socket;
        socket.v6 = address.is_v6();
        socket.boundPort = acceptor.local_endpoint().port();
        socket.fd = acceptor.release();
        return socket;
    } catch (const std::exception& e) {
        error = "cannot listen on " + settings.host + ":" + std::to_string(settings.port) + ": " + e.what();
        return std::nullopt;
    }
}

int Serve(const Settings& settings, BoundSocket socket, const http::Router& router,
          const std::function<void()>& onAccepting, const Stopping& stopping) {
    int threads = settings.threads > 0 ? settings.threads : 1;
    std::string tlsError;
    auto tls = TlsContext(settings, tlsError);
    if (!tlsError.empty()) {
        std::fprintf(stderr, "korvish-server: %s\n", tlsError.c_str());
        return 2;
    }
    // Connections leave the table from their destructors, some of which run only when the loops
    // that hold them go: the table outlives the loops.
    ConnectionTable table(ConnectionCap(settings), settings.maxConnectionsPerAddress, settings.maxSocketsPerDevice);
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < threads; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    util::WorkQueue reads(settings.readThreads, settings.queueDepth);
    util::WorkQueue writes(std::max(settings.writeThreads, 1), settings.queueDepth);
    util::WorkQueue slow(settings.slowThreads, settings.slowQueueDepth);
    std::shared_ptr<Listener> listener;
    try {
        listener = std::make_shared<Listener>(contexts, socket.v6 ? tcp::v6() : tcp::v4(), socket.fd, router, settings,
                                              Lanes{reads, writes, slow}, table, tls.get());
        socket.fd = -1;  // the acceptor's now
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvish-server: cannot accept on %s:%u: %s\n", settings.host.c_str(), socket.port(),
                     e.what());
        return 2;
    }
    listener->Accept();
    if (onAccepting) onAccepting();

    // A stop in three steps, all on the accepting loop. Draining: the services refuse new work
    // (health says so and the proxy sends it elsewhere) while the listener still answers, so that
    // live matches are played out and reported. Closing: the listener goes and every connection
    // is asked to close, WebSockets with a last frame, while the loops still run their handlers
    // (a push channel puts back what it had not had acknowledged). Then the loops stop.
    auto signals = std::make_unique<asio::signal_set>(*contexts[0], SIGINT, SIGTERM);
    auto tick = std::make_unique<asio::steady_timer>(*contexts[0]);
    enum class Phase { Serving, Draining, Closing, Stopped } phase = Phase::Serving;
    const auto kTick = std::chrono::milliseconds(100);
    const auto kCloseLimit = std::chrono::seconds(3);  // for the connections to go once asked
    std::chrono::steady_clock::time_point phaseEnds;
    std::function<void()> stopLoops = [&] {
        phase = Phase::Stopped;
        tick->cancel();
        for (auto& c : contexts) c->stop();
    };
    std::function<void()> close = [&] {
        phase = Phase::Closing;
        listener->Stop();
        table.CloseAllSoon(stopping.lastFrame);
        phaseEnds = std::chrono::steady_clock::now() + kCloseLimit;
    };
    std::function<void()> onTick = [&] {
        if (phase == Phase::Stopped) return;
        const auto now = std::chrono::steady_clock::now();
        if (phase == Phase::Draining && ((stopping.finished && stopping.finished()) || now >= phaseEnds)) {
            if (now >= phaseEnds) std::fprintf(stderr, "korvish-server: drain limit reached; closing what is left\n");
            close();
        }
        if (phase == Phase::Closing && (table.Open() == 0 || now >= phaseEnds)) return stopLoops();
        tick->expires_after(kTick);
        tick->async_wait([&](beast::error_code ec) {
            if (!ec) onTick();
        });
    };
    std::function<void(beast::error_code, int)> onSignal = [&](beast::error_code ec, int) {
        if (ec) return;
        if (phase == Phase::Serving && settings.drainMs > 0) {
            std::fprintf(stderr, "korvish-server: draining (at most %lld s)\n",
                         static_cast<long long>(settings.drainMs / 1000));
            phase = Phase::Draining;
            phaseEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.drainMs);
            if (stopping.begin) stopping.begin();
            onTick();
        } else if (phase == Phase::Serving || phase == Phase::Draining) {
            // No drain asked for, or a second signal: close now.
            tick->cancel();
            close();
            onTick();
        } else {
            return stopLoops();
        }
        signals->async_wait(onSignal);
    };
    signals->async_wait(onSignal);

    // Worker contexts have no work of their own until connections arrive: keep them running.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& c : contexts) guards.push_back(asio::make_work_guard(*c));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back([&contexts, i] { RunContext(*contexts[i]); });
    RunContext(*contexts[0]);
    for (auto& t : pool) t.join();

    // Shutdown. No loop runs now; what is left goes in this order.
    // 1. The lanes finish the handlers they hold (a change that was accepted is made); the answers
    //    they post wait in the stopped loops.
    reads.Stop();
    writes.Stop();
    slow.Stop();
    // 2. Every connection closes where it stands; the services behind WebSockets hear of the end and
    //    let go of their links while the loops those belong to still exist.
    table.CloseAll();
    // 3. The loops go, with the handlers still queued in them and the connections those hold. The
    //    accepting loop first: a socket it accepted and has not handed on belongs to another loop.
    signals.reset();
    tick.reset();
    guards.clear();
    listener.reset();
    for (auto& c : contexts) c.reset();
    return 0;
}

}  // namespace korvish::net
