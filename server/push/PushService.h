#pragma once
// The push channel at /korvish/push: the upgrade check (a registered device), one PushSession per
// connection over the transport's SocketLink, the hub of tokens and waiting messages, and a
// sweeper that drops what has expired.
#include <atomic>
#include <cstdint>
#include <thread>

#include "server/auth/DeviceCheck.h"
#include "server/http/Router.h"
#include "server/push/PushSession.h"

namespace korvish::push {

constexpr const char* kPushPath = "/korvish/push";

struct PushServiceSettings {
    PushSettings push;
    http::SocketLimits socket;
    int sweepMs = 100;
};

class PushService {
public:
    PushService(store::Store& store, PushServiceSettings settings);
    ~PushService();
    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

    void Register(http::Router& router);
    PushHub& hub() { return devicesHub; }

private:
    http::UpgradeAnswer Upgrade(const http::Request& request);

    PushServiceSettings settings;
    auth::DeviceCheck devices;
    StoreRelations relations;
    PushGate gate;
    PushHub devicesHub;
    util::RateLimiter senders;
    std::atomic<uint64_t> nextConn{1};
    std::atomic<bool> stopping{false};
    std::thread sweeper;
};

}  // namespace korvish::push
