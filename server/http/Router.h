#pragma once
// Maps request paths to handlers: exact paths first, then the longest matching prefix. Later
// services (rooms, push, analytics) register their own prefixes beside the web API.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http/Message.h"
#include "server/http/Upgrade.h"

namespace korvish::http {

using Handler = std::function<Response(const Request&)>;

// Where a handler runs: on the connection's own thread (it never blocks), or queued for the
// threads that may wait on the database (reads, or changes, which all go through one writer), or
// for the few threads of work slow on purpose (password hashing), so that it holds up neither.
enum class Lane { Inline, Read, Write, Slow };

class Router {
public:
    void Exact(std::string path, Handler handler, Lane lane = Lane::Inline);
    void Prefix(std::string prefix, Handler handler, Lane lane = Lane::Inline);
    // Answers with `fallback` when nothing matches.
    void Fallback(Handler handler) { fallback = std::move(handler); }
    Response Dispatch(const Request& request) const;
    Lane LaneOf(const Request& request) const;
    // Requests dispatched so far (the console's requests per second).
    uint64_t Dispatched() const { return dispatched->load(std::memory_order_relaxed); }

    // WebSocket services: the handler of upgrade requests to exactly `path`.
    void Upgrade(std::string path, UpgradeHandler handler);
    const UpgradeHandler* FindUpgrade(const std::string& path) const;

private:
    struct Entry {
        Handler handler;
        Lane lane;
    };
    const Entry* Find(const Request& request) const;

    std::unordered_map<std::string, Entry> exact;
    std::vector<std::pair<std::string, Entry>> prefixes;  // longest first
    Handler fallback;
    std::shared_ptr<std::atomic<uint64_t>> dispatched = std::make_shared<std::atomic<uint64_t>>(0);
    std::unordered_map<std::string, UpgradeHandler> upgrades;
};

}  // namespace korvish::http
