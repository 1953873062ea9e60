/*
 * Finds the handler for a request path and calls it. Dispatch and LaneOf share Find, so the lane
 * reported belongs to the handler that will run. Nothing locks the tables, so registration must be
 * finished before several threads dispatch.
 */
#include "server/http/Router.h"

#include <algorithm>

namespace korvish::http {

void Router::Exact(std::string path, Handler handler, Lane lane) {
    // Registering a path again replaces its earlier handler.
    exact[std::move(path)] = Entry{std::move(handler), lane};
}

void Router::Prefix(std::string prefix, Handler handler, Lane lane) {
    prefixes.emplace_back(std::move(prefix), Entry{std::move(handler), lane});
    // Find takes the first match, so "/a/b" must stand before "/a". Equal lengths keep their
    // registration order.
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

const Router::Entry* Router::Find(const Request& request) const {
    if (auto it = exact.find(request.path); it != exact.end()) return &it->second;
    // Compares characters, not path segments: "/a" also matches "/ab".
    for (const auto& [prefix, entry] : prefixes)
        if (request.path.compare(0, prefix.size(), prefix) == 0) return &entry;
    return nullptr;
}

void Router::Upgrade(std::string path, UpgradeHandler handler) { upgrades[std::move(path)] = std::move(handler); }

const UpgradeHandler* Router::FindUpgrade(const std::string& path) const {
    auto it = upgrades.find(path);
    return it == upgrades.end() ? nullptr : &it->second;
}

Response Router::Dispatch(const Request& request) const {
    dispatched->fetch_add(1, std::memory_order_relaxed);
    if (const Entry* entry = Find(request)) return entry->handler(request);
    if (fallback) return fallback(request);
    Response r;
    r.status = 404;
    r.contentType = "text/plain";
    r.body = "not found\n";
    return r;
}

Lane Router::LaneOf(const Request& request) const {
    const Entry* entry = Find(request);
    // An unmatched request gets Inline, so the fallback must not block.
    return entry ? entry->lane : Lane::Inline;
}

}  // namespace korvish::http
