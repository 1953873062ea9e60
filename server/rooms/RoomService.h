#pragma once
// The room service at /korvish/rooms: the upgrade check (a registered device, whose user is the
// player's userId in every room), one RoomSession per connection, the registry, and a sweeper
// that runs the registry's timers. Match records reach the store through `onRecord`.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "server/rooms/MatchAuthority.h"
#include "server/auth/UpgradeGate.h"
#include "server/http/Router.h"
#include "server/cluster/Node.h"
#include "server/rooms/ClusterRooms.h"
#include "server/rooms/HousePlayer.h"
#include "server/rooms/HousePool.h"
#include "server/rooms/MatchSweep.h"
#include "server/rooms/RecordWriter.h"
#include "server/rooms/Registry.h"
#include "server/rooms/RoomSession.h"
#include "server/util/RateLimiter.h"

namespace korvish::rooms {

constexpr const char* kRoomsPath = "/korvish/rooms";

struct RoomServiceSettings {
    SessionSettings session;
    http::SocketLimits socket;
    RegistrySettings registry;
    int sweepMs = 10;            // how often reserved places, empty rooms and turns are looked at
    RecordWriterSettings records;
    MatchSweepSettings matchSweep;
    HouseSettings house;
};

// Monotonic milliseconds, the registry's time.
int64_t NowMs();

// Also the web API's authority on matches between two humans and on those against the house,
// whose players it seats. Decided records go to the store.
class RoomService : public MatchAuthority {
public:
    // With `node`, one node of a cluster: rooms are found and played across the nodes. With
    // `tickets`, a device may present an upgrade ticket instead of its header (a browser page).
    RoomService(store::Store& store, RoomServiceSettings settings, cluster::Node* node = nullptr,
                auth::UpgradeTickets* tickets = nullptr);
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    void Register(http::Router& router);
    Registry& registry() { return rooms; }
    RecordWriter& recordWriter() { return writer; }
    // Starts the sweep that ends the matches whose room is gone, settling decided ones with
    // `settle` (the web API's settlement, with its catalogue and week).
    void SweepMatches(MatchSweep::Settle settle);
    // The name this process's rooms go by in the stored records (its cluster node's number).
    const std::string& instance() const { return self; }
    // The node is stopping: no new room is made or entered here from now on (a player may still
    // take back its place in a room of this node), and health says so.
    void BeginDrain();
    bool Draining() const { return draining.load(); }
    // No match left in play here, none played from here in a room of another node, and every
    // match record written.
    bool Drained() const;

    MatchRoom FindMatchRoom(int32_t caller, int32_t user1, int32_t user2) override;
    bool BindMatch(const std::string& room, int32_t matchId, const std::string& city) override;
    std::optional<std::string> RecordJson(int32_t matchId) override;
    MatchVerdict Verdict(int32_t matchId) override;
    MatchRoom FindHouseRoom(int32_t caller) override;
    HouseSeating SeatHouse(const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                           int matchCount) override;
    // House players still seated, and the threads they share (for tests and the benchmark).
    size_t HousePlayers() const { return houses->Running(); }
    size_t HouseThreads() const { return houses->Threads(); }

private:
    http::UpgradeAnswer Upgrade(const http::Request& request);
    // Seats the house in a room of this node.
    bool SeatHouseHere(const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                       int matchCount);
    // Writes the records (and voids the matches among them that ended before their first move)
    // in one transaction; throws RecordWriter::NotYet while a match's own row is not committed.
    void StoreRecords(const std::vector<MatchRecord>& records);

    RoomServiceSettings settings;
    store::Store& store;
    cluster::Node* node;
    std::string self;
    auth::UpgradeGate admissions;
    RecordWriter writer;
    Registry rooms;
    std::unique_ptr<ClusterRooms> cluster;
    std::unique_ptr<MatchSweep> sweep;
    util::RateLimiter perPlayer;  // the creates of all of a player's connections together
    std::atomic<uint64_t> nextConn{1};
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false};
    std::thread sweeper;
    std::unique_ptr<HousePool> houses;  // the seated house players and the threads they share
};

}  // namespace korvish::rooms
