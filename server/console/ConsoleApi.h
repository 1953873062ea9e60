#pragma once
// The console API: parse (path, query, JSON body) -> gate (session cookie; CSRF token on every
// change) -> a small handler -> the store. Handlers live in Pages.cpp (reads) and Changes.cpp.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/console/Console.h"
#include "server/console/Reply.h"
#include "server/http/Query.h"
#include "server/util/RateLimiter.h"

namespace korvish::console {

struct Call {
    const http::Request& request;
    http::Query query;
    Json body;  // a change's JSON object; empty for reads
    OperatorSession session;
    int64_t now = 0;

    // Query value `key` as a number, when present and well formed.
    std::optional<int32_t> QueryInt(const std::string& key) const;
};

class ConsoleApi {
public:
    ConsoleApi(store::Store& store, const ConsoleSettings& settings, LiveSources live)
        : store(store),
          sessions(settings.sessions),
          logins(settings.loginsPerMinute / 60.0, settings.loginBurst),
          live(std::move(live)) {}

    http::Response Handle(const http::Request& request);

private:
    using ReadHandler = http::Response (ConsoleApi::*)(const Call&);
    http::Response Login(const http::Request& request, int64_t now);
    http::Response Logout(const http::Request& request);

    // Pages.cpp
    http::Response Session(const Call& call);
    http::Response Players(const Call& call);
    http::Response Player(const Call& call);
    http::Response Matches(const Call& call);
    http::Response MatchOne(const Call& call);
    http::Response Economy(const Call& call);
    http::Response Settings(const Call& call);
    http::Response Live(const Call& call);
    http::Response Audit(const Call& call);
    // Changes.cpp
    http::Response Credit(const Call& call);
    http::Response City(const Call& call);
    http::Response Config(const Call& call);
    http::Response CampaignAdd(const Call& call);
    http::Response CampaignRemove(const Call& call);
    // Runs `change` and writes the audit row in one transaction; the audit row only when it held.
    http::Response Audited(const Call& call, const std::string& action, const std::string& detail,
                           const std::function<store::Result(store::Store& tx, Json& answer)>& change);

    store::Store& store;
    SessionTable sessions;
    util::RateLimiter logins;  // by client address
    LiveSources live;
    std::mutex rateMutex;
    uint64_t lastCount = 0;
    int64_t lastAtMs = 0;
};

inline constexpr const char* kSessionCookie = "korvish_console";

}  // namespace korvish::console
