#pragma once
// The room service of one node in a cluster. A room lives on the node where it was made; a
// player connected to another node plays in it through that node: its requests travel to the
// room's node over the cluster's channels, and what the room sends it travels back, in order.
//
// On the player's node each connection bound to a room elsewhere is a Remote; on the room's node
// the player is a Proxy, a Client whose Peer publishes to the player's node. Random joins take
// their place in the shared directory first (atomic across nodes), so they find rooms of every
// node; names are claimed there, unique across nodes. When a node is gone, its rooms' players
// here are told that the others left, and its players in rooms here are dropped like lost
// connections.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/cluster/Directory.h"
#include "server/cluster/Node.h"
#include "server/rooms/Registry.h"
#include "server/rooms/SessionRouter.h"
#include "server/util/WorkQueue.h"

namespace korvish::rooms {

class ClusterRooms : public SessionRouter {
public:
    // A player joining a room of another node is told to try again when that node has not
    // seated it (nor refused) within `seatMs`.
    ClusterRooms(Registry& registry, cluster::Node& node, int seatMs = 5000);
    // Stops the node's threads before this goes.
    ~ClusterRooms();
    ClusterRooms(const ClusterRooms&) = delete;
    ClusterRooms& operator=(const ClusterRooms&) = delete;

    // Hooks into the registry and the node's messages; the node is started afterwards.
    void Attach();

    // The player's side, called by its RoomSession in the connection's order.
    void Opened(const Client& c) override;
    // True when the request was handled here (routed to another node or through the directory);
    // false leaves it to the registry.
    bool Handle(const Client& c, std::string_view text, const protocol::ClientMessage& m, int64_t nowMs) override;
    void Closed(const Client& c) override;
    // Answers the joins that waited past their deadline for the room's node; called often.
    void Expire(int64_t nowMs);
    // The node is stopping: its rooms leave the directory's lists (a random join on another node
    // must not seat a player here any more) and are not listed again.
    void BeginDrain();

    // The web API's questions about a two-player room held by another node, answered by that
    // node within `waitMs` (nothing found after that).
    MatchRoomCheck FindMatchRoomElsewhere(int32_t caller, int32_t user1, int32_t user2, int waitMs = 2000);
    bool BindMatchElsewhere(const std::string& room, int32_t matchId, const std::string& city, int waitMs = 2000);
    // The record (JSON text) of a match still in play in a room of another node.
    std::optional<std::string> RecordElsewhere(int32_t matchId, int waitMs = 2000);

    // Matches against the house whose player waits in a room of another node: the room (as
    // Registry::FindHouseRoom finds it there), and the house seated there by that node. A seating
    // carries its deadline: the room's node refuses one that reaches it later, so a seating left
    // unanswered by then never happened (NoAnswer; the caller gives the fee back).
    MatchRoomCheck FindHouseRoomElsewhere(int32_t caller, int waitMs = 2000);
    enum class Seating { Seated, Refused, NoAnswer };
    Seating SeatHouseElsewhere(const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                               int matchCount, int waitMs = 3000);
    // How this node seats the house in a room of its own for a request of another node.
    using HouseSeater =
        std::function<bool(const std::string& room, int32_t caller, int32_t matchId, const std::string& city, int matchCount)>;
    void SetHouseSeater(HouseSeater seater);

    // Connections of this node seated with another player in a room of another node: a match
    // there goes on through this node, so a drain waits for these as for its own match rooms.
    size_t PlayingElsewhereCount() const;

    // Introspection for tests and the benchmark.
    size_t RemoteCount() const;
    size_t ProxyCount() const;

private:
    struct Remote {
        std::shared_ptr<Peer> peer;
        std::string node;       // the room's node while bound to it
        uint64_t bind = 0;      // frames of other bindings are stale
        bool orphaned = false;  // the room's node is gone
        int myActor = 0;        // 0 until the room's node has seated the player
        std::set<int> others;
        bool random = false;    // how the join was asked, to answer it should the node go first
        bool rejoin = false;
        std::optional<int64_t> joinId;
    };
    struct Proxy {
        Client client;
        uint64_t bind = 0;
    };
    using ProxyKey = std::pair<std::string, uint64_t>;  // player's node, its connection there

    void OnMessage(const std::string& from, const nlohmann::json& m);
    void OnGone(const std::string& node);
    void OnOut(const nlohmann::json& m);
    void OnOpen(const std::string& from, const nlohmann::json& m);
    void OnRequest(const std::string& from, const nlohmann::json& m);
    void Bind(uint64_t conn, const std::string& node, nlohmann::json open, bool random, std::optional<int64_t> id);
    void Reply(const Client& c, const protocol::ServerMessage& m);
    void OnAsk(const std::string& from, const nlohmann::json& m);
    void OnAnswer(const nlohmann::json& m);
    // Sends `question` to `nodes` and waits for the first answer `wanted` accepts, or for all.
    std::optional<nlohmann::json> Ask(const std::vector<std::string>& nodes, nlohmann::json question,
                                      const std::function<bool(const nlohmann::json&)>& wanted, int waitMs);

    struct Question {
        size_t waiting = 0;
        std::optional<nlohmann::json> answer;
        std::function<bool(const nlohmann::json&)> wanted;
    };

    Registry& registry;
    cluster::Node& node;
    cluster::Directory directory;
    int seatMs;
    std::atomic<bool> draining{false};
    std::map<uint64_t, int64_t> seating;  // connections waiting to be seated elsewhere, until when
    HouseSeater seatHouse;  // set before the node starts, then only read
    // Directory updates the registry asks for, in the order it asks (one thread).
    util::WorkQueue listings;

    // Rooms listed by their creation request before they were made; the registry's first
    // listing of each is then skipped (it would undo a place claimed meanwhile).
    std::mutex createMutex;
    std::set<std::string> listedAtCreate;

    mutable std::mutex mutex;
    std::unordered_map<uint64_t, Remote> remotes;
    std::map<ProxyKey, Proxy> proxies;
    uint64_t nextBind = 1;
    std::condition_variable answered;
    std::map<uint64_t, Question> questions;
    uint64_t nextQuestion = 1;
    uint64_t nextProxyConn = 1;
};

}  // namespace korvish::rooms
