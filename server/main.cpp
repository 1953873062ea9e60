// korvish-server: the game's back end. `korvish-server [options]` serves; `korvish-server admin …`
// edits what it serves.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "server/admin/Admin.h"
#include "server/api/Api.h"
#include "server/cluster/Node.h"
#include "server/cluster/SharedRateLimit.h"
#include "server/console/Console.h"
#include "server/net/Server.h"
#include "server/push/PushService.h"
#include "server/rooms/RoomService.h"
#include "server/store/DataLock.h"
#include "server/store/Store.h"
#include "server/util/Sha256.h"
#include "server/util/Time.h"

namespace fs = std::filesystem;

namespace {

fs::path BinaryDir() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

bool SplitListen(const std::string& text, std::string& host, uint16_t& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    try {
        int p = std::stoi(text.substr(colon + 1));
        if (p < 0 || p > 65535) return false;
        port = static_cast<uint16_t>(p);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"korvish-server: the game's web back end"};
    std::string listen = "127.0.0.1:8080";
    std::string dataDir = ".";
    std::string database;
    std::string timeZone;
    std::string catalogue = (BinaryDir() / "res" / "avatars.json").string();
    int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    korvish::api::Settings api;
    korvish::net::Settings net;
    std::string weekStart = "sat";

    app.add_option("--listen", listen, "HOST:PORT to listen on (port 0 picks a free one)")->capture_default_str();
    app.add_option("--data-dir", dataDir, "folder of the database file and the pictures")->capture_default_str();
    app.add_option("--database", database, "sqlite:PATH or postgresql://USER@HOST:PORT/DB (default: korvish.db in the data folder)");
    app.add_option("--time-zone", timeZone, "IANA time zone for dates, daily rewards and weeks (default: the system's)");
    app.add_option("--catalogue", catalogue, "design catalogue JSON")->capture_default_str();
    app.add_option("--threads", threads, "connection threads, and the threads that serve reads")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--write-threads", net.writeThreads, "threads that serve changes (they queue for the one writer)")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    app.add_option("--queue-depth", net.queueDepth, "requests waiting for the database per lane before 503")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    app.add_option("--rate-limit", api.ratePerSecond, "requests per second per device (0: no limit)")
        ->capture_default_str();
    app.add_option("--rate-burst", api.rateBurst, "burst of requests per device")->capture_default_str();
    app.add_option("--rate-table-size", api.rateTableSize, "devices the rate limiter tracks at once")
        ->capture_default_str()
        ->check(CLI::Range(32, 100000000));
    app.add_option("--max-header-bytes", net.headerLimit, "largest request line and headers")->capture_default_str();
    app.add_option("--max-body-bytes", net.bodyLimit, "largest request body (the API reads none)")
        ->capture_default_str();
    app.add_option("--idle-seconds", net.idleSeconds, "close a connection idle this long")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    app.add_option("--max-connections", net.maxConnections, "connections held at once (also bounded by the file limit)")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000000));
    app.add_option("--max-connections-per-address", net.maxConnectionsPerAddress,
                   "connections held at once from one client address")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000000));
    app.add_option("--analytics-events-per-day", api.analyticsEventsPerDay, "analytics events a device may send a day")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
    app.add_option("--analytics-bytes-per-day", api.analyticsBytesPerDay, "bytes of analytics a device may send a day")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{100000000000}));
    app.add_option("--registrations-per-address", api.registrationsPerAddressPerHour,
                   "new players made from one client address an hour")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
    app.add_option("--referrals-per-referrer", api.referralsPerReferrerPerDay,
                   "referral rewards one referrer gets a day")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, int64_t{100000000}));
    app.add_option("--house-move-seconds", api.houseMoveSeconds,
                   "least time a house move takes, for the length a match against the house must have")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, int64_t{3600}));
    app.add_option("--player-move-seconds", api.playerMoveSeconds, "least time a player's move takes, likewise")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, int64_t{3600}));
    app.add_option("--house-matches-per-hour", api.houseMatchesPerHour,
                   "matches against the house settled per player an hour")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
    app.add_option("--max-query-bytes", api.maxQueryBytes, "longest query string")->capture_default_str();
    app.add_option("--week-start", weekStart, "first day of the weekly leaderboard: sat, sun or mon")
        ->check(CLI::IsMember({"sat", "sun", "mon"}))
        ->capture_default_str();
    korvish::rooms::RoomServiceSettings rooms;
    korvish::rooms::MatchSweepSettings matchSweep;
    app.add_option("--match-sweep-ms", matchSweep.periodMs, "how often open matches whose room is gone are looked for")
        ->capture_default_str()
        ->check(CLI::Range(100, 600000));
    app.add_option("--node-gone-ms", matchSweep.goneAfterMs,
                   "a node whose alive key stays missing this long has lost its rooms: their unfinished matches are refunded")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600000));
    app.add_option("--unreported-result-ms", matchSweep.decidedAfterMs,
                   "a match decided this long ago and not reported is settled as its record says")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600000));
    app.add_option("--unrecorded-match-ms", matchSweep.unboundAfterMs,
                   "a started match of two players whose room stored no record this long is refunded")
        ->capture_default_str()
        ->check(CLI::Range(1000, 3600000));
    std::string publicAddress;
    double turnGraceSeconds = 5;
    double turnSeconds = 60;
    app.add_option("--public-address", publicAddress,
                   "HOST:PORT the room service is reached at, published as ServerIP (default: the listen address)");
    app.add_option("--room-frame-bytes", rooms.session.maxFrameBytes, "largest room-service frame")
        ->capture_default_str()
        ->check(CLI::Range(256, 1 << 20));
    app.add_option("--room-rate", rooms.session.ratePerSecond, "room-service requests per second per connection (0: no limit)")
        ->capture_default_str();
    app.add_option("--room-burst", rooms.session.rateBurst, "burst of room-service requests per connection")
        ->capture_default_str();
    app.add_option("--room-queue-frames", rooms.socket.maxQueueFrames, "frames waiting to be sent per connection")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    app.add_option("--room-queue-bytes", rooms.socket.maxQueueBytes, "bytes waiting to be sent per connection")
        ->capture_default_str()
        ->check(CLI::Range(1024, 1 << 30));
    app.add_option("--ping-seconds", rooms.socket.pingSeconds,
                   "ping every WebSocket this often; drop one that answers neither of two pings")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    app.add_option("--turn-grace-seconds", turnGraceSeconds, "time a match room allows beyond the 60-second turn")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--turn-seconds", turnSeconds, "the turn limit match rooms enforce (tests shorten it)")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 3600.0));
    std::string redis;
    app.add_option("--redis", redis,
                   "redis://HOST:PORT shared by the nodes of a cluster: room directory and messages between nodes "
                   "(default: this node alone)");
    app.add_option("--max-rooms", rooms.registry.maxRooms, "rooms the service holds at once")->capture_default_str();
    bool noConsole = false;
    korvish::console::ConsoleSettings console;
    console.webDir = (BinaryDir() / "res" / "console").string();
    app.add_flag("--no-console", noConsole, "do not serve the operator console under /korvish/console/");
    app.add_option("--console-dir", console.webDir, "folder of the console's pages")->capture_default_str();
    app.add_option("--console-session-seconds", console.sessions.sessionSeconds, "how long a console login lasts")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{86400}));
    app.add_option("--console-max-failures", console.sessions.maxFailures,
                   "wrong passwords in a row that lock an operator out")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_option("--console-lock-seconds", console.sessions.lockSeconds, "how long a lock-out lasts")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1}, int64_t{86400}));
    korvish::push::PushServiceSettings push;
    double playTtlSeconds = 20, friendTtlSeconds = 86400;
    app.add_option("--push-play-ttl-seconds", playTtlSeconds,
                   "how long a play invitation or its answer waits for a device that is not connected")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 86400.0 * 30));
    app.add_option("--push-friend-ttl-seconds", friendTtlSeconds,
                   "how long a friend request waits for a device that is not connected")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 86400.0 * 30));
    app.add_option("--push-rate", push.push.sendRate, "push messages per second per sender (0: no limit)")
        ->capture_default_str();
    app.add_option("--push-burst", push.push.sendBurst, "burst of push messages per sender")->capture_default_str();
    app.add_option("--push-waiting", push.push.hub.maxWaitingPerDevice, "push messages waiting per receiver at most")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    auto* admin = app.add_subcommand("admin", "edit configuration values, cities, campaigns; show players");
    auto adminAction = korvish::admin::Register(*admin);

    CLI11_PARSE(app, argc, argv);

    if (!timeZone.empty() && !korvish::util::SetTimeZone(timeZone)) {
        std::fprintf(stderr, "korvish-server: unknown time zone %s\n", timeZone.c_str());
        return 2;
    }
    api.weekStartDay = weekStart == "sun" ? 0 : weekStart == "mon" ? 1 : 6;
    api.dataDir = dataDir;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (database.empty()) database = "sqlite:" + (fs::path(dataDir) / "korvish.db").string();

    // One server per database file; admin commands run beside it.
    std::unique_ptr<korvish::store::DataLock> lock;
    if (auto file = korvish::store::SqliteFileOf(database); file && !*admin) {
        std::string error;
        lock = korvish::store::DataLock::Acquire(*file + ".lock", error);
        if (!lock) {
            std::fprintf(stderr, "korvish-server: %s\n", error.c_str());
            return 2;
        }
    }

    std::unique_ptr<korvish::store::Store> store;
    try {
        // An admin command needs one connection; a server one per reading lane, the writers and one more.
        store = korvish::store::OpenStore(database, *admin ? 1 : threads + net.writeThreads + 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvish-server: %s\n", e.what());
        return 2;
    }

    if (*admin) return adminAction(*store, std::cout);

    korvish::store::Catalogue designs;
    try {
        designs = korvish::store::Catalogue::FromFile(catalogue);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvish-server: %s\n", e.what());
        return 2;
    }

    if (!SplitListen(listen, net.host, net.port)) {
        std::fprintf(stderr, "korvish-server: --listen wants HOST:PORT\n");
        return 2;
    }
    net.threads = threads;
    net.readThreads = threads;
    rooms.registry.referee.graceMs = static_cast<int64_t>(turnGraceSeconds * 1000);
    rooms.registry.referee.turnMs = static_cast<int64_t>(turnSeconds * 1000);
    std::unique_ptr<korvish::cluster::Node> node;
    if (!redis.empty()) {
        auto address = korvish::cluster::ParseRedisUrl(redis);
        if (!address) {
            std::fprintf(stderr, "korvish-server: --redis wants redis://HOST:PORT\n");
            return 2;
        }
        try {
            // The nodes that share a database are one cluster.
            korvish::cluster::NodeSettings cluster;
            cluster.group = korvish::util::Sha256Hex(database).substr(0, 16);
            node = std::make_unique<korvish::cluster::Node>(*address, cluster);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvish-server: %s\n", e.what());
            return 2;
        }
    }
    std::unique_ptr<korvish::cluster::SharedRateLimit> sharedLimit;
    if (node && api.ratePerSecond > 0) {
        sharedLimit = std::make_unique<korvish::cluster::SharedRateLimit>(*node, api.ratePerSecond, api.rateBurst);
        api.sharedRateLimit = [&sharedLimit](const std::string& device) { return sharedLimit->Allow(device); };
    }
    korvish::http::Router router;
    push.push.playTtlMs = static_cast<int64_t>(playTtlSeconds * 1000);
    push.push.friendTtlMs = static_cast<int64_t>(friendTtlSeconds * 1000);
    push.socket.maxQueueFrames = rooms.socket.maxQueueFrames;
    push.socket.maxQueueBytes = rooms.socket.maxQueueBytes;
    push.socket.pingSeconds = rooms.socket.pingSeconds;
    // Made before the room service, so that it goes after it: the node stops before the push
    // routes it hands messages to are gone.
    korvish::push::PushService pushService(*store, push, node.get());
    korvish::rooms::RoomService roomService(*store, rooms, node.get());
    // Matches whose room is gone are settled with the API's own settlement.
    roomService.SweepMatches(
        [&store, &designs, &api](int32_t matchId, int32_t reporter, int32_t winner) {
            int64_t now = std::time(nullptr);
            korvish::store::Match m;
            return store->FinishMatch(matchId, reporter, winner, designs, now,
                                      korvish::util::WeekStart(now, api.weekStartDay), m);
        },
        matchSweep);
    api.roomAddressForced = !publicAddress.empty();
    korvish::api::Register(router, *store, designs, api, &roomService);
    roomService.Register(router);
    if (!noConsole) {
        korvish::console::LiveSources live;
        live.openRooms = [&roomService] { return static_cast<int64_t>(roomService.registry().RoomCount()); };
        live.devicesInRooms = [&roomService] { return static_cast<int64_t>(roomService.registry().SeatedCount()); };
        live.requestsServed = [&router] { return router.Dispatched(); };
        korvish::console::Register(router, *store, console, std::move(live));
    }
    pushService.Register(router);
    if (node) {
        try {
            node->Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvish-server: %s\n", e.what());
            return 2;
        }
    }
    return korvish::net::Serve(net, router, [&](uint16_t port) {
        // Before any request is served: the published room-service address names the bound port.
        api.roomAddress = publicAddress.empty() ? net.host + ":" + std::to_string(port) : publicAddress;
        std::printf("korvish-server listening on %s:%u\n", net.host.c_str(), port);
        std::fflush(stdout);
    });
}
