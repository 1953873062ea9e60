#pragma once
// Token buckets per device kept in the cluster's Redis, so that a device's requests count against
// one budget whichever node they reach. The bucket is named by a digest of the credential (no
// credential is stored); one script takes a token, on Redis's clock. When Redis cannot be
// reached the request is allowed (each node's own limiter still applies) and the failure logged.
#include <atomic>
#include <string>

#include "server/cluster/Node.h"

namespace korvish::cluster {

class SharedRateLimit {
public:
    // perSecond tokens refill each second up to burst; perSecond <= 0 allows everything.
    SharedRateLimit(Node& node, double perSecond, double burst);
    bool Allow(const std::string& device);

private:
    Node& node;
    double perSecond, burst;
    std::atomic<long> failures{0};
};

}  // namespace korvish::cluster
