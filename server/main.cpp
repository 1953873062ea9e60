// korvish-server: the game's back end. `korvish-server [options]` serves; `korvish-server admin …`
// edits what it serves. The options are the rows of server/options/Options.cpp.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>

#include "server/admin/Admin.h"
#include "server/api/Health.h"
#include "server/auth/ClusterTickets.h"
#include "server/cluster/Node.h"
#include "server/cluster/SharedRateLimit.h"
#include "server/options/Options.h"
#include "server/play/StaticFiles.h"
#include "server/store/DataLock.h"
#include "server/store/Store.h"
#include "server/util/Time.h"
#include "shared/protocol/RoomMessages.h"

namespace fs = std::filesystem;
using korvish::options::ServerConfig;

namespace {

// The default paths of the catalogue and the console pages start from the executable's folder, so
// they do not depend on where the server is started. If the link cannot be read, the current
// folder stands in.
fs::path BinaryDir() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Refusals before serving: the message goes to stderr and the process ends with this code.
constexpr int kStartFailed = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "korvish-server: %s\n", message.c_str());
    return kStartFailed;
}

// With --redis: this process as one node of the cluster of the nodes that share its database.
std::unique_ptr<korvish::cluster::Node> JoinCluster(const ServerConfig& config, korvish::store::Store& store,
                                                    std::shared_ptr<korvish::util::Metrics> metrics, std::string& error) {
    auto address = korvish::cluster::ParseRedisUrl(config.redis);
    if (!address) {
        error = "--redis wants redis://HOST:PORT";
        return nullptr;
    }
    address->deadlineMs = static_cast<int>(config.redisDeadlineMs);
    try {
        // The cluster is named in the database itself (the first node writes the name), so
        // nodes that reach it by differently spelled addresses are still one cluster.
        std::random_device random;
        std::string proposal;
        for (int i = 0; i < 16; ++i) proposal += "0123456789abcdef"[random() % 16];
        korvish::cluster::NodeSettings cluster = config.cluster;
        cluster.group = store.ClusterId(proposal);
        cluster.metrics = std::move(metrics);
        return std::make_unique<korvish::cluster::Node>(*address, cluster);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

// The figures /metrics reads from the services at each scrape.
void DescribeFigures(korvish::util::Metrics& m, korvish::rooms::RoomService& rooms, korvish::push::PushService& push,
                     korvish::cluster::Node* node) {
    m.Gauge("korvish_rooms", [&rooms] { return static_cast<double>(rooms.registry().RoomCount()); });
    m.Describe("korvish_rooms", "rooms open on this node");
    m.Gauge("korvish_room_players", [&rooms] { return static_cast<double>(rooms.registry().SeatedCount()); });
    m.Describe("korvish_room_players", "connections seated in rooms of this node");
    m.Gauge("korvish_matches_in_play", [&rooms] { return static_cast<double>(rooms.registry().MatchRoomCount()); });
    m.Describe("korvish_matches_in_play", "started matches whose room is open on this node");
    m.CounterFrom("korvish_room_events_relayed_total",
                  [&rooms] { return static_cast<double>(rooms.registry().EventsRelayed()); });
    m.Gauge("korvish_match_records_waiting", [&rooms] { return static_cast<double>(rooms.recordWriter().Depth()); });
    m.Describe("korvish_match_records_waiting", "match records waiting to be written to the database");
    m.Gauge("korvish_push_connections", [&push] { return static_cast<double>(push.hub().Connected()); });
    m.CounterFrom("korvish_push_delivered_total", [&push] { return static_cast<double>(push.hub().Delivered()); });
    m.Describe("korvish_push_delivered_total", "push messages handed to device connections on this node");
    m.Gauge("korvish_push_held", [&push] { return static_cast<double>(push.hub().HeldMessages()); });
    m.Describe("korvish_push_held", "push messages held on this node: not yet sent or not acknowledged");
    m.Describe("korvish_push_sends_total", "push sends taken on this node, by outcome (delivered and waiting are answered sent)");
    m.Describe("korvish_api_request_seconds", "web API requests by path, from the gate to the answer");
    m.Describe("korvish_store_seconds", "database operations (kind read or write), each one transaction");
    m.Describe("korvish_redis_command_seconds", "blocking Redis commands of the request paths");
    if (node) {
        m.Gauge("korvish_bus_backlog", [node] { return static_cast<double>(node->Backlog()); });
        m.Describe("korvish_bus_backlog", "messages for other nodes queued and not yet published");
    }
}

// Builds the services over `store` and serves them until SIGINT or SIGTERM.
int Serve(ServerConfig config, korvish::store::Store& store) {
    korvish::store::Catalogue designs;
    try {
        designs = korvish::store::Catalogue::FromFile(config.catalogue);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    auto metrics = std::make_shared<korvish::util::Metrics>();
    store.SetMetrics(metrics);
    config.api.metrics = metrics;
    config.push.metrics = metrics;
    // Bound first: the address the web API publishes for the room service names the bound port.
    std::string error;
    auto socket = korvish::net::Bind(config.net, error);
    if (!socket) return Fail(error);
    if (!config.api.roomAddressForced) config.api.roomAddress = config.net.host + ":" + std::to_string(socket->port());
    std::unique_ptr<korvish::cluster::Node> node;
    if (!config.redis.empty()) {
        node = JoinCluster(config, store, metrics, error);
        if (!node) return Fail(error);
    }
    std::unique_ptr<korvish::cluster::SharedRateLimit> sharedLimit;
    if (node && config.api.ratePerSecond > 0) {
        sharedLimit = std::make_unique<korvish::cluster::SharedRateLimit>(*node, config.api.ratePerSecond,
                                                                          config.api.rateBurst);
        config.api.sharedRateLimit = [&sharedLimit](const std::string& device) { return sharedLimit->Allow(device); };
    }
    korvish::http::Router router;
    // A browser page's WebSocket presents its device with a ticket from the web API; on a cluster
    // the ticket may be issued by one node and taken by another, so it lives in Redis.
    std::unique_ptr<korvish::auth::UpgradeTickets> tickets;
    if (node) tickets = std::make_unique<korvish::auth::ClusterTickets>(*node);
    else tickets = std::make_unique<korvish::auth::LocalTickets>(korvish::rooms::NowMs);
    // Made before the room service, so that it goes after it: the node stops before the push
    // routes it hands messages to are gone.
    korvish::push::PushService pushService(store, config.push, node.get(), tickets.get());
    korvish::rooms::RoomService roomService(store, config.rooms, node.get(), tickets.get());
    // Matches whose room is gone are settled with the API's own settlement.
    roomService.SweepMatches([&store, &designs, &config](int32_t matchId, int32_t reporter, int32_t winner) {
        int64_t now = std::time(nullptr);
        korvish::store::Match m;
        return store.FinishMatch(matchId, reporter, winner, designs, now,
                                 korvish::util::WeekStart(now, config.api.weekStartDay), m);
    });
    korvish::api::Register(router, store, designs, config.api, &roomService, tickets.get());
    roomService.Register(router);
    if (config.console) {
        korvish::console::LiveSources live;
        live.openRooms = [&roomService] { return static_cast<int64_t>(roomService.registry().RoomCount()); };
        live.devicesInRooms = [&roomService] { return static_cast<int64_t>(roomService.registry().SeatedCount()); };
        live.requestsServed = [&router] { return router.Dispatched(); };
        korvish::console::Register(router, store, config.consoleSettings, std::move(live));
    }
    pushService.Register(router);
    if (!config.webRoot.empty()) korvish::play::Register(router, config.webRoot);
    DescribeFigures(*metrics, roomService, pushService, node.get());
    korvish::api::Health health(
        store,
        node ? std::function<std::optional<std::string>()>([&node]() -> std::optional<std::string> {
            try {
                node->Command({"PING"});
                std::string bus = node->BusTrouble();
                if (!bus.empty()) return bus;
                return std::nullopt;
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        })
             : nullptr,
        [&roomService] { return roomService.Draining(); }, metrics);
    health.Register(router);
    if (node) {
        try {
            node->Start();
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    const uint16_t port = socket->port();
    // On SIGTERM: /readyz says draining (the proxy sends new work elsewhere), new rooms are refused,
    // live matches play out until --drain-seconds; then room and push connections are told why they
    // close (both protocols spell `disconnected` alike), and push channels put back what they had
    // not had acknowledged as they close.
    korvish::net::Stopping stopping;
    stopping.begin = [&roomService] { roomService.BeginDrain(); };
    stopping.finished = [&roomService] { return roomService.Drained(); };
    stopping.lastFrame = std::make_shared<const std::string>(korvish::protocol::Serialize(
        {std::nullopt, korvish::protocol::Disconnected{"the server is stopping; connect again"}}));
    return korvish::net::Serve(
        config.net, std::move(*socket), router,
        [&config, port] {
            std::printf("korvish-server listening on %s:%u\n", config.net.host.c_str(), port);
            std::fflush(stdout);
        },
        stopping);
}

}  // namespace

int main(int argc, char** argv) {
    // A log reader that went away (a closed pipe on standard error) must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"korvish-server: the game's web back end"};
    ServerConfig config = korvish::options::DefaultConfig(BinaryDir());
    korvish::options::AddOptions(app, config, korvish::options::ServerOptions());
    auto* admin = app.add_subcommand("admin", "edit configuration values, cities, campaigns; show players");
    auto adminAction = korvish::admin::Register(*admin);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ValidationError& e) {
        return Fail(e.what());  // a value an option refuses
    } catch (const CLI::ParseError& e) {
        return app.exit(e);  // --help, or words that are no option
    }

    if (!config.timeZone.empty() && !korvish::util::SetTimeZone(config.timeZone))
        return Fail("unknown time zone " + config.timeZone);
    if (!config.webRoot.empty() && !*admin && !fs::is_directory(config.webRoot))
        return Fail("--web-root " + config.webRoot + " is no folder");
    std::error_code ec;
    fs::create_directories(config.api.dataDir, ec);
    const std::string database = config.DatabaseUrl();
    const bool sqlite = korvish::store::SqliteFileOf(database).has_value();
    config.ResolveWriteThreads(sqlite);
    config.net.storeConnections = config.StoreConnections(sqlite);

    // One server per database file; admin commands run beside it.
    std::unique_ptr<korvish::store::DataLock> lock;
    if (auto file = korvish::store::SqliteFileOf(database); file && !*admin) {
        std::string error;
        lock = korvish::store::DataLock::Acquire(*file + ".lock", error);
        if (!lock) return Fail(error);
    }
    std::unique_ptr<korvish::store::Store> store;
    try {
        // An admin command needs one connection.
        store = korvish::store::OpenStore(database, *admin ? 1 : config.StoreConnections(sqlite));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    if (*admin) return adminAction(*store, std::cout);
    return Serve(std::move(config), *store);
}
