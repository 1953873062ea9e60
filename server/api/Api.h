#pragma once
// The web API under /korvish/web/api/: one small handler per path, behind a common gate that
// checks the device credential, the rate limit, the query and repeated requests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/http/Router.h"
#include "server/store/Economy.h"
#include "server/store/Store.h"
#include "server/util/Metrics.h"

namespace korvish::rooms {
class MatchAuthority;
}
namespace korvish::auth {
class UpgradeTickets;
}

namespace korvish::api {

using rooms::MatchAuthority;

struct Settings {
    double ratePerSecond = 50;   // per device; 0 turns limiting off
    double rateBurst = 100;
    size_t rateTableSize = 100000;  // devices the rate limiter tracks at once
    // In a cluster: the budget of a device shared by the nodes, asked after this node's own.
    std::function<bool(const std::string& device)> sharedRateLimit;
    size_t maxQueryBytes = 4096;
    std::string dataDir = ".";   // pictures are served from dataDir/pictures
    int weekStartDay = 6;        // 0 Sunday … 6 Saturday, in the server's time zone
    // The room service's address (HOST:PORT) answered as the configuration value "ServerIP"
    // unless an administrator stored another; `roomAddressForced` answers it even then.
    std::string roomAddress;
    bool roomAddressForced = false;
    int64_t analyticsEventsPerDay = 1000;      // per device
    int64_t analyticsBytesPerDay = 512 * 1024;  // per device, of batch text
    int64_t registrationsPerAddressPerHour = 30;  // new players made from one client address
    int64_t referralsPerReferrerPerDay = 10;      // referral rewards one referrer is named for
    // Where requests are counted and timed by path (/metrics); none: not counted.
    std::shared_ptr<util::Metrics> metrics;
};

constexpr const char* kApiPrefix = "/korvish/web/api/";
constexpr const char* kPicturesPrefix = "/korvish/pictures/";

// Adds every API path, /healthz and the picture folder to `router`. The store and catalogue
// must outlive the router; `settings` are the API's own from here on, complete as given.
// `matches` (the room service) must be given for matches between two humans to start;
// `tickets` (shared with the room service and the push channel) for `upgradeticket` to answer.
void Register(http::Router& router, store::Store& store, const store::Catalogue& catalogue, Settings settings,
              rooms::MatchAuthority* matches = nullptr, auth::UpgradeTickets* tickets = nullptr);

}  // namespace korvish::api
