/*
 * A background thread asks the database, and Redis when a ping was given, at intervals, and keeps
 * the time of each one's last good answer with its latest error. /readyz turns those kept values
 * into 200 or 503 without calling either. One mutex guards them and the stop flag, which the
 * destructor sets before it joins the thread.
 */
#include "server/api/Health.h"

#include <chrono>

namespace korvish::api {

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

http::Response Text(int status, std::string body, const char* type = "text/plain; charset=utf-8") {
    http::Response r;
    r.status = status;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

}  // namespace

Health::Health(store::Store& store, std::function<std::optional<std::string>()> redisPing,
               std::function<bool()> draining, std::shared_ptr<util::Metrics> metrics, HealthSettings settings)
    : store(store),
      redisPing(std::move(redisPing)),
      draining(std::move(draining)),
      metrics(std::move(metrics)),
      settings(settings) {
    thread = std::thread([this] {
        std::unique_lock lock(mutex);
        // Probe() locks the same mutex, which is not recursive, so the loop must let go of it
        // around the call.
        while (!stopping) {
            lock.unlock();
            Probe();
            lock.lock();
            wake.wait_for(lock, std::chrono::milliseconds(this->settings.probeMs), [this] { return stopping; });
        }
    });
}

Health::~Health() {
    {
        // Set under the mutex so that the stop cannot fall between the thread's check and its
        // sleep and be missed.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void Health::Probe() {
    std::string dbError;
    try {
        // The value is dropped; only an exception counts as a failure.
        store.Config("AppVersion");
    } catch (const std::exception& e) {
        dbError = e.what();
    }
    std::optional<std::string> redisError;
    if (redisPing) redisError = redisPing();
    std::lock_guard lock(mutex);
    const int64_t now = SteadyMs();
    // A failure leaves the older time standing, so one missed probe alone does not end readiness.
    if (dbError.empty()) databaseOkAt = now;
    databaseError = dbError;
    if (redisPing) {
        if (!redisError) redisOkAt = now;
        this->redisError = redisError.value_or("");
    }
}

std::pair<bool, std::string> Health::Ready() const {
    std::lock_guard lock(mutex);
    const int64_t now = SteadyMs();
    bool ready = true;
    std::string body;
    auto line = [&](const char* what, int64_t okAt, const std::string& error) {
        // With staleMs at 3000, an answer 3000 ms old still passes; at 4500 ms the line reads "not
        // answering for 4 s". Zero fails at once, with no duration given.
        if (okAt != 0 && now - okAt <= settings.staleMs) {
            body += std::string(what) + ": ok\n";
            return;
        }
        ready = false;
        body += std::string(what) + ": not answering" +
                (okAt ? " for " + std::to_string((now - okAt) / 1000) + " s" : std::string()) +
                (error.empty() ? "" : " (" + error + ")") + "\n";
    };
    line("database", databaseOkAt, databaseError);
    if (redisPing) line("redis", redisOkAt, redisError);
    if (draining && draining()) {
        ready = false;
        body += "node: draining\n";
    }
    return {ready, (ready ? "ready\n" : "not ready\n") + body};
}

void Health::Register(http::Router& router) {
    router.Exact("/readyz", [this](const http::Request&) {
        auto [ready, body] = Ready();
        return Text(ready ? 200 : 503, std::move(body));
    });
    router.Exact("/metrics", [this](const http::Request&) {
        return Text(200, metrics ? metrics->Render() : std::string(), "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace korvish::api
