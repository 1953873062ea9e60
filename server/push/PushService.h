#pragma once
// The push channel at /korvish/push: the upgrade check (a registered device), one PushSession per
// connection over the transport's SocketLink, the hub of tokens and waiting messages (with a
// cluster's node: the hub of this node's connections, the rest in Redis, ClusterRoutes.h), and
// a sweeper that drops what has expired.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "server/auth/UpgradeGate.h"
#include "server/cluster/Node.h"
#include "server/http/Router.h"
#include "server/push/PushSession.h"
#include "server/util/WorkQueue.h"

namespace korvish::push {

constexpr const char* kPushPath = "/korvish/push";

struct PushServiceSettings {
    PushSettings push;
    http::SocketLimits socket;
    int sweepMs = 100;
    // The threads that run the gate's database checks of upstream messages, and how many
    // connections' messages may wait for them before a message is refused as "server busy".
    int checkThreads = 2;
    size_t checkQueue = 4096;
    // On a cluster: how often the records of this node's connections are put back where Redis
    // lost them (a restart without its data, a sweep while this node was cut off).
    int64_t refreshMs = 5000;
    // Where the sends are counted (/metrics); none: not counted.
    std::shared_ptr<util::Metrics> metrics;
};

class PushService {
public:
    // `node`, when given, is not started yet; the service stops it before it goes.
    // With `tickets`, a device may present an upgrade ticket instead of its header (a browser page).
    PushService(store::Store& store, PushServiceSettings settings, cluster::Node* node = nullptr,
                auth::UpgradeTickets* tickets = nullptr);
    ~PushService();
    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

    void Register(http::Router& router);
    PushHub& hub() { return devicesHub; }

private:
    http::UpgradeAnswer Upgrade(const http::Request& request);

    PushServiceSettings settings;
    auth::UpgradeGate admissions;
    StoreRelations relations;
    PushGate gate;
    PushHub devicesHub;
    cluster::Node* node;
    std::unique_ptr<PushRoutes> routes;
    util::RateLimiter senders;
    // After what its jobs use, so that it stops (running what is queued) before they go.
    util::WorkQueue checks;
    std::atomic<uint64_t> nextConn{1};
    std::atomic<bool> stopping{false};
    std::thread sweeper;
};

}  // namespace korvish::push
