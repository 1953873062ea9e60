#pragma once
// /readyz and /metrics. Readiness is what a balancer asks before it sends work: the database and
// Redis (when there is one) each answered a probe within its deadline a moment ago, and the node
// is not draining. The probes run on a thread of their own every second, so /readyz itself never
// waits on either: it reads when each last answered. /metrics is the Prometheus text of the
// node's figures (util/Metrics). /healthz (Api.cpp) stays the plain "the process answers".
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/http/Router.h"
#include "server/store/Store.h"
#include "server/util/Metrics.h"

namespace korvish::api {

struct HealthSettings {
    int probeMs = 1000;       // how often the database and Redis are asked
    int staleMs = 3000;       // a dependency that has not answered for this long is not ready
};

class Health {
public:
    // `redisPing` answers nothing when Redis answered, else why not; empty without a cluster.
    // `draining` tells whether the node is stopping (no new work).
    Health(store::Store& store, std::function<std::optional<std::string>()> redisPing,
           std::function<bool()> draining, std::shared_ptr<util::Metrics> metrics, HealthSettings settings = {});
    ~Health();
    Health(const Health&) = delete;
    Health& operator=(const Health&) = delete;

    void Register(http::Router& router);
    // The /readyz answer: ready or not, and one line per dependency.
    std::pair<bool, std::string> Ready() const;

private:
    void Probe();

    store::Store& store;
    std::function<std::optional<std::string>()> redisPing;
    std::function<bool()> draining;
    std::shared_ptr<util::Metrics> metrics;
    HealthSettings settings;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int64_t databaseOkAt = 0, redisOkAt = 0;   // steady ms of the last good answer; 0: never
    std::string databaseError, redisError;
    std::thread thread;
};

}  // namespace korvish::api
