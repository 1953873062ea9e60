#pragma once
// Maps request paths to handlers: exact paths first, then the longest matching prefix. Later
// services (rooms, push, analytics) register their own prefixes beside the web API.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http/Message.h"
#include "server/http/Upgrade.h"

namespace korvish::http {

using Handler = std::function<Response(const Request&)>;

class Router {
public:
    void Exact(std::string path, Handler handler);
    void Prefix(std::string prefix, Handler handler);
    // Answers with `fallback` when nothing matches.
    void Fallback(Handler handler) { fallback = std::move(handler); }
    Response Dispatch(const Request& request) const;

    // WebSocket services: the handler of upgrade requests to exactly `path`.
    void Upgrade(std::string path, UpgradeHandler handler);
    const UpgradeHandler* FindUpgrade(const std::string& path) const;

private:
    std::unordered_map<std::string, Handler> exact;
    std::vector<std::pair<std::string, Handler>> prefixes;  // longest first
    Handler fallback;
    std::unordered_map<std::string, UpgradeHandler> upgrades;
};

}  // namespace korvish::http
