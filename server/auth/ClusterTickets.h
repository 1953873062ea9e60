#pragma once
// Upgrade tickets (auth/UpgradeTickets.h) kept in the cluster's Redis, so that a ticket issued by
// one node opens a WebSocket on whichever node the upgrade reaches. A ticket's key expires on
// Redis's clock; GETDEL takes it once. A device may be issued `perDevice` tickets per lifetime.
#include <atomic>
#include <string>

#include "server/auth/UpgradeTickets.h"
#include "server/cluster/Node.h"

namespace korvish::auth {

class ClusterTickets : public UpgradeTickets {
public:
    ClusterTickets(cluster::Node& node, int lifetimeMs = 20000, int perDevice = 8)
        : node(node), lifetimeMs(lifetimeMs), perDevice(perDevice) {}

    // Throws when Redis cannot be reached: the web API answers that as a failure.
    std::optional<IssuedTicket> Issue(const std::string& deviceHash) override;
    // Nothing (and the failure logged) when Redis cannot be reached.
    std::optional<std::string> Redeem(std::string_view text) override;

private:
    cluster::Node& node;
    int lifetimeMs, perDevice;
    std::atomic<long> failures{0};
};

}  // namespace korvish::auth
