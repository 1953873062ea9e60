#include "server/http/Router.h"

#include <algorithm>

namespace korvish::http {

void Router::Exact(std::string path, Handler handler) { exact[std::move(path)] = std::move(handler); }

void Router::Prefix(std::string prefix, Handler handler) {
    prefixes.emplace_back(std::move(prefix), std::move(handler));
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void Router::Upgrade(std::string path, UpgradeHandler handler) { upgrades[std::move(path)] = std::move(handler); }

const UpgradeHandler* Router::FindUpgrade(const std::string& path) const {
    auto it = upgrades.find(path);
    return it == upgrades.end() ? nullptr : &it->second;
}

Response Router::Dispatch(const Request& request) const {
    if (auto it = exact.find(request.path); it != exact.end()) return it->second(request);
    for (const auto& [prefix, handler] : prefixes)
        if (request.path.compare(0, prefix.size(), prefix) == 0) return handler(request);
    if (fallback) return fallback(request);
    Response r;
    r.status = 404;
    r.contentType = "text/plain";
    r.body = "not found\n";
    return r;
}

}  // namespace korvish::http
