#pragma once
// One connection's side of the push channel, free of sockets: reads each text frame once into a
// typed request, rate-limits the sender's messages and token rotations, checks an upstream
// message at the gate and routes it through the hub. The transport calls Open once, Frame for
// every text frame in arrival order (Handle), and Closed once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/push/PushGate.h"
#include "server/push/PushRoutes.h"
#include "server/util/Metrics.h"
#include "server/util/RateLimiter.h"

namespace korvish::push {

struct PushSettings {
    size_t maxFrameBytes = 4096;
    int64_t playTtlMs = 20000;           // playRequest and playResponse
    int64_t friendTtlMs = 86400000;      // friendRequest
    double sendRate = 2;                 // upstream messages per second per sender; 0: no limit
    double sendBurst = 10;
    HubSettings hub;
};

// What every session of the service shares.
struct PushShared {
    const PushSettings& settings;
    PushGate& gate;
    PushRoutes& routes;
    util::RateLimiter& senders;
    // Where the gate's checks run, which read the database: the service's own threads, never the
    // connection's. False when it cannot take more. Empty: right here (the fuzzer's single thread).
    std::function<bool(std::function<void()>)> offThread;
    // Where each send's outcome is counted (/metrics); none: not counted.
    std::shared_ptr<util::Metrics> metrics = nullptr;
};

// The upstream messages of one connection waiting for the gate: checked one at a time, in the
// order they came, so that a receiver gets them in that order.
struct SendLine {
    struct Waiting {
        std::optional<int64_t> id;
        protocol::Send message;
        int64_t nowMs = 0;
    };
    SendLine(PushShared shared, int32_t user, std::shared_ptr<DeviceLink> link)
        : shared(std::move(shared)), user(user), link(std::move(link)) {}

    PushShared shared;
    int32_t user = 0;
    std::shared_ptr<DeviceLink> link;
    std::mutex mutex;
    std::vector<Waiting> waiting;  // in arrival order; a vector, as most connections never send
    bool checking = false;  // a job of this line is queued or running
};

class PushSession {
public:
    PushSession(PushShared shared, uint64_t conn, std::string deviceHash, int32_t user,
                std::shared_ptr<DeviceLink> link);

    void Open(int64_t nowMs);
    void Handle(std::string_view text, int64_t nowMs);
    void Closed(int64_t nowMs);

private:
    void Reply(const protocol::PushServerMessage& m);
    void Send(const std::optional<int64_t>& id, const protocol::Send& m, int64_t nowMs);

    PushShared shared;
    uint64_t conn;
    std::string deviceHash;
    int32_t user;
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<SendLine> sends;
};

}  // namespace korvish::push
