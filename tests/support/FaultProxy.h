#pragma once
// A loopback TCP proxy between a server and one of its peers (Redis, PostgreSQL) that a test can
// break on purpose: pass bytes through, delay them, black-hole them (connections stay open,
// nothing arrives either way), or reset (every connection closed and new ones refused until it
// passes again). One thread polls every socket; it listens on 127.0.0.1 only.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvish::test {

class FaultProxy {
public:
    enum class Mode { Pass, Delay, BlackHole, Reset };

    // Forwards 127.0.0.1:port() to `targetHost`:`targetPort`.
    FaultProxy(std::string targetHost, uint16_t targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t port() const { return listenPort; }
    // `delayMs` holds each chunk that long in Delay mode.
    void Set(Mode mode, int delayMs = 0);
    // The connections open now go dead without a word, as behind a peer that lost power or a
    // firewall that forgot them: they stay open, and what is sent on them is dropped, for good.
    // Connections made afterwards pass as the mode says.
    void Strand();
    // Connections open through the proxy now.
    size_t Connections() const;

private:
    struct Chunk {
        std::string bytes;
        int64_t dueMs = 0;
    };
    struct Pair {
        int client = -1;
        int server = -1;
        std::vector<Chunk> toServer, toClient;
        bool stranded = false;
    };
    void Run();
    void ClosePair(Pair& p);

    std::string host;
    uint16_t targetPort;
    int listener = -1;
    uint16_t listenPort = 0;
    std::atomic<Mode> mode{Mode::Pass};
    std::atomic<int> delay{0};
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<Pair> pairs;
    std::thread thread;
};

}  // namespace korvish::test
