#pragma once
// The HTTP listener and its connections. The only part of the server that includes Boost.Beast.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/http/ClientAddress.h"
#include "server/http/Router.h"

namespace korvish::net {

struct Settings {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    int threads = 4;
    size_t headerLimit = 8 * 1024;   // request line and headers
    size_t bodyLimit = 1024;         // the API takes no bodies; room for small clients' quirks
    int idleSeconds = 30;
    // Handlers that wait on the database run on these threads, never on the connection threads;
    // a request that finds `queueDepth` others waiting in its lane is refused with 503.
    int readThreads = 4;
    int writeThreads = 4;
    size_t queueDepth = 4096;
    // Work slow on purpose (the console's password checks) has threads of its own and a short
    // queue: a flood of it is refused with 503 instead of holding up the game's reads and changes.
    int slowThreads = 2;
    size_t slowQueueDepth = 16;
    // The database connections the server holds, whose files the connection cap leaves room for
    // (0: one per lane thread and one more).
    int storeConnections = 0;
    // Connections held at once, in total (never more than the file limit leaves room for) and
    // per client address; at a cap the oldest idle connection is closed to make room.
    size_t maxConnections = 16384;
    size_t maxConnectionsPerAddress = 1024;
    // WebSockets count toward both caps but hold at most seven eighths of each, and at most this
    // many belong to one device (0: no limit).
    size_t maxSocketsPerDevice = 8;
    // Peers that may name the client they forward for. A connection from one of them carries
    // many clients' requests, so it counts toward the total only; a WebSocket through it is one
    // client's and counts toward that client's address.
    http::TrustedProxies trustedProxies;
    // A certificate (with its chain) and its key, PEM files: the listener speaks TLS only, for a
    // node that faces players without a proxy in front. Empty: plain HTTP.
    std::string tlsCertificate;
    std::string tlsKey;
    // SIGTERM (or SIGINT) drains first: the node refuses new work and waits this long at most for
    // what it still holds to finish before it closes its connections. A second signal cuts the wait.
    int64_t drainMs = 180000;
};

// What the services do when the node is asked to stop. All optional.
struct Stopping {
    // Runs once, on the loop thread, at the first signal: new work is refused from now on.
    std::function<void()> begin;
    // True once nothing the drain waits for is left (asked every 100 ms until the limit).
    std::function<bool()> finished;
    // The last frame every WebSocket is sent before it closes.
    std::shared_ptr<const std::string> lastFrame;
};

// The listening socket, bound before the services are built so that they know its port from the
// start (port 0 picks a free one). Serve takes it over; a socket never served is closed.
class BoundSocket {
public:
    BoundSocket() = default;
    BoundSocket(BoundSocket&& other) noexcept;
    BoundSocket& operator=(BoundSocket&& other) noexcept;
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket();

    uint16_t port() const { return boundPort; }

private:
    friend std::optional<BoundSocket> Bind(const Settings& settings, std::string& error);
    friend int Serve(const Settings&, BoundSocket, const http::Router&, const std::function<void()>&,
                     const Stopping&);
    int fd = -1;
    bool v6 = false;
    uint16_t boundPort = 0;
};

// Binds and listens on settings.host:settings.port; nothing, with `error`, when it cannot.
std::optional<BoundSocket> Bind(const Settings& settings, std::string& error);

// Serves `router` on `socket` until SIGINT or SIGTERM, then drains as `stopping` says;
// `onAccepting` runs once connections are taken. Returns a process exit code.
int Serve(const Settings& settings, BoundSocket socket, const http::Router& router,
          const std::function<void()>& onAccepting, const Stopping& stopping = {});

}  // namespace korvish::net
