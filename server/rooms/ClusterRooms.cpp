/*
 * Lets a player connected to one node sit in a room held by another. Handle leaves a request to
 * this node, or finds the room's node in the directory and binds the connection to it; from then
 * on the player's frames travel as bus messages. The room's node seats a proxy client in its own
 * Registry, and the proxy's RemotePeer sends replies back as "out" messages. Remotes, proxies and
 * questions share one mutex, and a bind number tells messages of the current seating from stale
 * ones. Ask and OnAsk carry single questions between nodes. Attach wires up the hooks and handlers
 * this rests on.
 */
#include "server/rooms/ClusterRooms.h"

#include "shared/protocol/Overload.h"

#include "server/cluster/MessageFields.h"
#include "server/rooms/RecordJson.h"

#include <chrono>
#include <cstdio>

namespace korvish::rooms {

namespace proto = korvish::protocol;

namespace {

// Steady milliseconds for deadlines inside this process. Expire compares its nowMs with deadlines
// made from this clock, so its caller must pass the same one.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Deadlines that travel between nodes are on the wall clock, which the nodes of a cluster share.
int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// How much longer than a seating's deadline its sender waits for the answer: the room's node may
// decide just before the deadline, and its answer still has to cross the bus.
constexpr int kSeatingAnswerSlackMs = 1000;

// Proxies number their connections apart from the transport's.
constexpr uint64_t kProxyConnBase = uint64_t{1} << 62;

// A player on another node: its frames travel there, tagged with its connection and binding.
class RemotePeer : public Peer {
public:
    // The bind is fixed for the life of the peer. Frames still sent through the peer of an earlier
    // seating carry the old number, and OnOut on the player's node discards them.
    RemotePeer(cluster::Node& node, std::string to, uint64_t conn, uint64_t bind)
        : node(node), to(std::move(to)), conn(conn), bind(bind) {}
    void Deliver(Frame frame) override {
        node.Send(to, {{"k", "out"}, {"conn", conn}, {"bind", bind}, {"frame", *frame}});
    }

private:
    cluster::Node& node;
    std::string to;
    uint64_t conn, bind;
};

// A null id, which IdJson writes for a request without one, reads back as no id; so does a missing
// or non-integer one.
std::optional<int64_t> IdOf(const nlohmann::json& m) {
    if (m.contains("id") && m["id"].is_number_integer()) return m["id"].get<int64_t>();
    return std::nullopt;
}

nlohmann::json IdJson(std::optional<int64_t> id) { return id ? nlohmann::json(*id) : nlohmann::json(nullptr); }

// The status in another node's answer about a room it holds; one none of ours gives reads as no room.
MatchRoomCheck::Status StatusOfAnswer(const nlohmann::json& a) {
    switch (cluster::WholeOr(a, "status", int32_t{-1})) {
        case static_cast<int>(MatchRoomCheck::Status::Ok): return MatchRoomCheck::Status::Ok;
        case static_cast<int>(MatchRoomCheck::Status::AlreadyStarted): return MatchRoomCheck::Status::AlreadyStarted;
        default: return MatchRoomCheck::Status::NoRoom;
    }
}

// For a room not found the other fields keep their defaults, whatever the answer carried.
MatchRoomCheck CheckOfAnswer(const nlohmann::json& a) {
    MatchRoomCheck check;
    check.status = StatusOfAnswer(a);
    if (check.status == MatchRoomCheck::Status::NoRoom) return check;
    check.room = a.value("room", "");
    check.map = a.value("map", "");
    check.matchId = cluster::WholeOr(a, "matchId", int32_t{0});
    return check;
}

}  // namespace

// The listings queue has one thread, so its jobs do not run beside each other: a room's release
// cannot overlap a listing of the same room that is still being written.
ClusterRooms::ClusterRooms(Registry& registry, cluster::Node& node, int seatMs)
    : registry(registry), node(node), directory(node), seatMs(seatMs), listings(1, 1u << 20) {}

// The handlers given to the node capture this object, so the node has to stop delivering before
// the members they use are destroyed.
ClusterRooms::~ClusterRooms() { node.Stop(); }

void ClusterRooms::Attach() {
    RegistryHooks hooks;
    // The registry may call this while the mutex is held here, as OnOpen and OnRequest call into
    // it under the lock. The hook therefore takes createMutex alone and leaves the directory's
    // work to the queue.
    hooks.onListing = [this](const proto::Create& options, int free) {
        {
            std::lock_guard lock(createMutex);
            // Handle has listed this room itself just before creating it. The first report for the
            // name uses up the mark and is dropped; later ones, when places fill or free up, go
            // through.
            if (listedAtCreate.erase(options.name)) return;
        }
        std::map<std::string, std::string> lobby;
        for (const auto& key : options.lobbyProps) {
            auto it = options.props.find(key);
            if (it != options.props.end()) lobby.insert(*it);
        }
        // A hidden or closed room is reported with no free places, the same way a drain takes a
        // room off the lists.
        if (!options.visible || !options.open) free = 0;
        // Copied out because the job runs later, when the options passed to this hook may no
        // longer exist.
        std::string name = options.name;
        int maxPlayers = options.maxPlayers;
        listings.Post([this, name, maxPlayers, lobby, free] {
            try {
                // Looked at when it runs: a listing asked for before the drain began and run after
                // its unlisting must not list the room again.
                directory.List(name, maxPlayers, lobby, draining.load() ? 0 : free);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: room %s not listed: %s\n", name.c_str(), e.what());
            }
        });
    };
    // Goes through the same queue as the listings, so the name is not given back in the middle of
    // a listing job.
    hooks.onClosed = [this](const std::string& name) {
        listings.Post([this, name] {
            try {
                directory.ReleaseName(name);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: room name %s not released: %s\n", name.c_str(), e.what());
            }
        });
    };
    registry.SetHooks(std::move(hooks));
    node.Handle("ask", [this](const std::string& from, const nlohmann::json& m) { OnAsk(from, m); });
    node.Handle("answer", [this](const std::string&, const nlohmann::json& m) { OnAnswer(m); });
    for (const char* kind : {"out", "open", "req", "leave", "drop"})
        node.Handle(kind, [this](const std::string& from, const nlohmann::json& m) { OnMessage(from, m); });
    node.WhenGone([this](const std::string& gone) { OnGone(gone); });
}

void ClusterRooms::Reply(const Client& c, const proto::ServerMessage& m) {
    c.peer->Deliver(std::make_shared<const std::string>(proto::Serialize(m)));
}

// Stores the peer with no node yet, which Handle reads as not seated elsewhere. Bind fills in the
// other fields but not the peer, so this must come before the connection's first request.
void ClusterRooms::Opened(const Client& c) {
    std::lock_guard lock(mutex);
    remotes[c.conn].peer = c.peer;
}

// Ties the connection to a room's node under a fresh bind number and sends the open. The record
// starts as unseated: myActor stays 0 until OnOut sees Joined or Rejoined, and Expire and OnGone
// use that 0 to tell a pending join from a seated player.
void ClusterRooms::Bind(uint64_t conn, const std::string& to, nlohmann::json open, bool random,
                        std::optional<int64_t> id) {
    std::lock_guard lock(mutex);
    Remote& r = remotes[conn];
    r.node = to;
    r.bind = nextBind++;
    r.orphaned = false;
    r.myActor = 0;
    r.others.clear();
    r.random = random;
    r.rejoin = open.contains("rejoin");
    r.joinId = id;
    open["conn"] = conn;
    open["bind"] = r.bind;
    // Queued under the lock: the open goes out before any request that follows it.
    node.Send(to, open);
    // Overwrites the deadline of an earlier bind, so a connection has one at most. Expire removes
    // it once the seating is settled.
    seating[conn] = Now() + seatMs;
}

void ClusterRooms::BeginDrain() {
    // The flag goes up before the rooms are gathered. A listing job that runs from now on reads it
    // and lists 0 free places, so a room changing during the drain does not come back to the
    // lists. A second call does nothing.
    if (draining.exchange(true)) return;
    for (const proto::Create& options : registry.OpenForRandomJoins()) {
        std::string name = options.name;
        int maxPlayers = options.maxPlayers;
        listings.Post([this, name, maxPlayers] {
            try {
                directory.List(name, maxPlayers, {}, 0);
            } catch (const std::exception& e) {
                // The sweep of this node's listings at its stop takes it off then.
                std::fprintf(stderr, "error: room %s not taken off the lists: %s\n", name.c_str(), e.what());
            }
        });
    }
}

void ClusterRooms::Expire(int64_t nowMs) {
    std::lock_guard lock(mutex);
    for (auto it = seating.begin(); it != seating.end();) {
        auto r = remotes.find(it->first);
        // Seated, refused, left or gone meanwhile: nothing to wait for any more.
        if (r == remotes.end() || r->second.node.empty() || r->second.myActor != 0 || r->second.orphaned) {
            it = seating.erase(it);
            continue;
        }
        // With seatMs 5000, an open sent at 20000 has its deadline at 25000: a sweep at 24999
        // keeps waiting, one at 25000 gives up.
        if (it->second > nowMs) {
            ++it;
            continue;
        }
        // The room's node never answered (the open was lost on the bus, or the node stalls): the
        // player is told to try again, and a seat made there later is given up.
        Remote& late = r->second;
        std::fprintf(stderr, "error: cluster: node %s did not seat a player within %d ms\n", late.node.c_str(), seatMs);
        // Sent while the record still holds the node and bind that are cleared below. The room's
        // node drops a seat only if its bind matches this one.
        node.Send(late.node, {{"k", "drop"}, {"conn", it->first}, {"bind", late.bind}});
        const char* why = "the room's server did not answer; try again";
        // User 0 is enough here, as Reply uses nothing but the peer.
        const Client c{it->first, 0, late.peer};
        if (late.rejoin) Reply(c, {late.joinId, proto::RejoinFailed{why}});
        else if (late.random) Reply(c, {late.joinId, proto::JoinRandomFailed{why}});
        else Reply(c, {late.joinId, proto::JoinFailed{why}});
        // An empty node makes the connection unseated again, so the player's next request is
        // handled from the start.
        late.node.clear();
        late.bind = 0;  // a late answer of the room's node is stale
        it = seating.erase(it);
    }
}

// True means the request was answered or sent on; false leaves it to the caller, for this node's
// own registry. A connection bound elsewhere is dealt with first, under the lock, and the
// directory is asked only after that lock is released.
bool ClusterRooms::Handle(const Client& c, std::string_view text, const proto::ClientMessage& m, int64_t nowMs) {
    {
        std::lock_guard lock(mutex);
        auto it = remotes.find(c.conn);
        if (it != remotes.end() && !it->second.node.empty()) {
            Remote& r = it->second;
            // Answered here without waiting for the room's node, so leaving works just as well
            // when that node is gone. The node is told only if it still exists.
            if (std::holds_alternative<proto::Leave>(m.op)) {
                Reply(c, {m.id, proto::Left{}});
                Reply(c, {m.id, proto::Connected{}});
                if (!r.orphaned) node.Send(r.node, {{"k", "leave"}, {"conn", c.conn}, {"bind", r.bind}});
                r.node.clear();
                r.bind = 0;  // the room's own answers to the leave are stale
                return true;
            }
            if (r.orphaned) {
                Reply(c, {m.id, proto::Error{"the room is gone: its server stopped; leave it"}});
                return true;
            }
            // The text travels as it came and is parsed again by OnRequest. This also happens
            // before the seat is confirmed: if the join then fails, the room's node answers that
            // the player is in no room.
            node.Send(r.node, {{"k", "req"}, {"conn", c.conn}, {"bind", r.bind}, {"text", std::string(text)}});
            return true;
        }
    }
    // A player seated in one of this node's own rooms needs no directory, so its play goes on
    // while the directory is down.
    if (registry.Seated(c.conn)) return false;
    bool claimed = false;
    try {
        if (auto* create = std::get_if<proto::Create>(&m.op)) {
            // The name is claimed across the cluster before the room exists, so that two nodes
            // cannot both make a room of that name.
            claimed = directory.ClaimName(create->name);
            if (!claimed) {
                Reply(c, {m.id, proto::CreateFailed{"a room of that name exists"}});
                return true;
            }
            // Listed before it is made, so that a random join sent once the creator has its answer
            // finds it on every node.
            bool listed = false;
            // The creator takes one place: a room for 4 is listed with 3 free, and a room for 1
            // has none to offer and is skipped.
            if (create->open && create->visible && create->maxPlayers > 1) {
                std::map<std::string, std::string> lobby;
                for (const auto& key : create->lobbyProps) {
                    auto it = create->props.find(key);
                    if (it != create->props.end()) lobby.insert(*it);
                }
                directory.List(create->name, create->maxPlayers, lobby, create->maxPlayers - 1);
                std::lock_guard lock(createMutex);
                // Marked after List has returned: if List throws, no mark stays behind to swallow
                // a later report for this name.
                listedAtCreate.insert(create->name);
                listed = true;
            }
            bool made = registry.Create(c, *create, m.id, nowMs);
            if (listed) {
                std::lock_guard lock(createMutex);
                // Finds nothing if the hook already used the mark. If no report came, it takes the
                // mark away, so that a later room of the same name has its first report listed.
                listedAtCreate.erase(create->name);
            }
            // A refused create gives the claimed name back, unless a room of that name stands on
            // this node and still needs it.
            if (!made && !registry.HasRoom(create->name)) directory.ReleaseName(create->name);
            return true;
        }
        if (auto* random = std::get_if<proto::JoinRandom>(&m.op)) {
            auto place = directory.Claim(random->maxPlayers, random->props);
            // With no place to claim in the directory, the random join is left to the caller.
            if (!place) return false;
            // The place has already been claimed in the directory, hence JoinClaimed and not an
            // ordinary join, here as on another node (OnOpen).
            if (place->node == node.id()) {
                registry.JoinClaimed(c, place->name, m.id, nowMs);
                return true;
            }
            Bind(c.conn, place->node,
                 {{"k", "open"}, {"user", c.userId}, {"name", place->name}, {"random", true}, {"id", IdJson(m.id)}},
                 true, m.id);
            return true;
        }
        if (auto* rejoin = std::get_if<proto::Rejoin>(&m.op)) {
            // The seat is taken back on the room's node, whichever node the player reached.
            if (registry.HasRoom(rejoin->name)) return false;
            auto owner = directory.OwnerOf(rejoin->name);
            // With no owner, or with this node named as the owner, there is nowhere to send the
            // player: the local registry gives the answer.
            if (!owner || *owner == node.id()) return false;
            Bind(c.conn, *owner,
                 {{"k", "open"}, {"user", c.userId}, {"name", rejoin->name}, {"random", false},
                  {"rejoin", rejoin->token}, {"eventsHeard", rejoin->eventsHeard}, {"id", IdJson(m.id)}},
                 false, m.id);
            return true;
        }
        if (auto* join = std::get_if<proto::Join>(&m.op)) {
            // Looked up locally first, so a room held here can be joined even while the directory
            // cannot be reached.
            if (registry.HasRoom(join->name)) return false;
            auto owner = directory.OwnerOf(join->name);
            if (!owner || *owner == node.id()) return false;
            Bind(c.conn, *owner,
                 {{"k", "open"}, {"user", c.userId}, {"name", join->name}, {"random", false}, {"id", IdJson(m.id)}},
                 false, m.id);
            return true;
        }
    } catch (const std::exception& e) {
        // The directory cannot be reached. A room made here now would be unlisted and its name
        // unclaimed (another node could make a second one), and a room asked for by name or at
        // random may be on another node: refused with a reason the client can retry on. What is
        // already seated here keeps playing.
        std::fprintf(stderr, "error: room directory: %s\n", e.what());
        constexpr const char* kRetry = "the room directory cannot be reached; try again";
        if (auto* create = std::get_if<proto::Create>(&m.op)) {
            // Stays false if ClaimName itself threw, so a name that may belong to another node's
            // room is not released.
            if (claimed && !registry.HasRoom(create->name)) {
                try {
                    directory.ReleaseName(create->name);
                } catch (const std::exception&) {
                    // The name lapses with this node's listings if it cannot be given back now.
                }
            }
            if (!registry.HasRoom(create->name)) Reply(c, {m.id, proto::CreateFailed{kRetry}});
            return true;
        }
        if (std::holds_alternative<proto::JoinRandom>(m.op)) {
            Reply(c, {m.id, proto::JoinRandomFailed{kRetry}});
            return true;
        }
        if (std::holds_alternative<proto::Join>(m.op)) {
            Reply(c, {m.id, proto::JoinFailed{kRetry}});
            return true;
        }
        if (std::holds_alternative<proto::Rejoin>(m.op)) {
            Reply(c, {m.id, proto::RejoinFailed{kRetry}});
            return true;
        }
    }
    // What gets here is a request from a player seated nowhere that needs no directory, such as a
    // ping or a leave.
    return false;
}

// The room's node hears "drop", not "leave", so its registry treats the player as disconnected. An
// orphaned connection has no node left to tell. A pending entry in seating is left for Expire,
// which erases it once the connection is not found.
void ClusterRooms::Closed(const Client& c) {
    std::lock_guard lock(mutex);
    auto it = remotes.find(c.conn);
    if (it == remotes.end()) return;
    if (!it->second.node.empty() && !it->second.orphaned)
        node.Send(it->second.node, {{"k", "drop"}, {"conn", c.conn}, {"bind", it->second.bind}});
    remotes.erase(it);
}

void ClusterRooms::OnMessage(const std::string& from, const nlohmann::json& m) {
    std::string kind = m.value("k", "");
    if (kind == "out") return OnOut(m);
    if (kind == "open") return OnOpen(from, m);
    if (kind == "req") return OnRequest(from, m);
    if (kind == "leave" || kind == "drop") {
        ProxyKey key{from, cluster::WholeOr(m, "conn", uint64_t{0})};
        std::lock_guard lock(mutex);
        auto it = proxies.find(key);
        // Suppose a player left under bind 7 and was seated again under bind 8: a message that
        // still says 7 finds the proxy at 8 and is ignored, so it cannot unseat the new one.
        if (it == proxies.end() || it->second.bind != cluster::WholeOr(m, "bind", uint64_t{0})) return;
        // No request id is passed, because the player's own node has already answered the leave.
        // What the registry sends in reply carries a bind that node has cleared.
        if (kind == "leave") registry.Leave(it->second.client, std::nullopt, Now());
        else registry.Drop(it->second.client.conn, Now());
        proxies.erase(it);
    }
}

void ClusterRooms::OnOut(const nlohmann::json& m) {
    uint64_t conn = cluster::WholeOr(m, "conn", uint64_t{0});
    std::lock_guard lock(mutex);
    auto it = remotes.find(conn);
    // Bind 0 is tested by itself: a message without a bind reads as 0 too, and would otherwise
    // match a connection that has left its room.
    if (it == remotes.end() || it->second.bind == 0 || it->second.bind != cluster::WholeOr(m, "bind", uint64_t{0}))
        return;
    Remote& r = it->second;
    std::string frame = m.value("frame", "");
    // Follows who sits in the room, to tell the player should the room's node go.
    auto parsed = proto::ParseServerMessage(frame);
    // A frame that cannot be parsed still goes to the player unchanged; only the bookkeeping is
    // skipped.
    if (parsed.ok()) {
        std::visit(proto::Overload{[&](const proto::Joined& j) {
                                r.myActor = j.actor;
                                // Replaced as a whole, since the room in this frame is the full
                                // list of players. The player's own actor is left out, so that
                                // OnGone does not announce the player's own departure.
                                r.others.clear();
                                for (const auto& p : j.room.players)
                                    if (p.actor != j.actor) r.others.insert(p.actor);
                            },
                            [&](const proto::Rejoined& j) {
                                r.myActor = j.actor;
                                r.others.clear();
                                for (const auto& p : j.room.players)
                                    if (p.actor != j.actor) r.others.insert(p.actor);
                            },
                            [&](const proto::RejoinFailed&) { r.node.clear(); },
                            [&](const proto::PlayerJoined& p) { r.others.insert(p.actor); },
                            [&](const proto::PlayerLeft& p) { r.others.erase(p.actor); },
                            [&](const proto::JoinFailed&) { r.node.clear(); },
                            [&](const proto::JoinRandomFailed&) { r.node.clear(); },
                            [](const auto&) {}},
                   parsed->op);
    }
    r.peer->Deliver(std::make_shared<const std::string>(std::move(frame)));
}

// Seats a player of another node in a room here. The lock is held from the lookup of an old proxy
// to the storing of the new one, so a request that follows the open cannot be handled in between
// and find no seat.
void ClusterRooms::OnOpen(const std::string& from, const nlohmann::json& m) {
    ProxyKey key{from, cluster::WholeOr(m, "conn", uint64_t{0})};
    uint64_t bind = cluster::WholeOr(m, "bind", uint64_t{0});
    std::lock_guard lock(mutex);
    auto old = proxies.find(key);
    // An older proxy of the same connection goes first. The emplace at the end does not overwrite
    // an existing key, so the old seat would otherwise stay in place of the new one.
    if (old != proxies.end()) {
        registry.Drop(old->second.client.conn, Now());
        proxies.erase(old);
    }
    Proxy p;
    p.bind = bind;
    // Connection numbers of different nodes can coincide, so the registry gets a number of this
    // node's own, counted up from 2^62. The player's real number stays in the key and in
    // RemotePeer, which addresses the replies.
    p.client.conn = kProxyConnBase + nextProxyConn++;
    p.client.userId = cluster::WholeOr(m, "user", int32_t{0});
    p.client.peer = std::make_shared<RemotePeer>(node, from, key.second, bind);
    std::string name = m.value("name", "");
    auto id = IdOf(m);
    // Stopping: as for this node's own players, only a place the player holds may be taken back
    // (a random join may have claimed its place just before the room left the lists).
    if (draining.load() && !m.contains("rejoin") && !registry.HoldsPlace(name, p.client.userId)) {
        const char* why = "this server is stopping; connect again";
        proto::ServerMessage refusal{id, proto::JoinFailed{why}};
        if (m.value("random", false)) refusal = {id, proto::JoinRandomFailed{why}};
        p.client.peer->Deliver(std::make_shared<const std::string>(proto::Serialize(refusal)));
        return;
    }
    if (m.contains("rejoin")) {
        auto heard = m.find("eventsHeard");
        // A missing or non-integer count becomes -1, and the max below raises lower values to it:
        // -5 becomes -1, while 12 stays 12.
        int64_t eventsHeard = heard != m.end() && heard->is_number_integer() ? heard->get<int64_t>() : -1;
        registry.Rejoin(p.client, proto::Rejoin{name, m.value("rejoin", ""), std::max<int64_t>(-1, eventsHeard)}, id, Now());
    }
    else if (m.value("random", false)) registry.JoinClaimed(p.client, name, id, Now());
    else registry.Join(p.client, proto::Join{name}, id, Now());
    // A refused join has already been answered through the RemotePeer, so only a seated player is
    // kept. Later requests for a refused one find no proxy and are told so by OnRequest.
    if (registry.Seated(p.client.conn)) proxies.emplace(key, std::move(p));
}

// Plays a forwarded request into the registry as if the proxy were a local connection. The lock is
// held to the end, because the client used below lives in the proxies map.
void ClusterRooms::OnRequest(const std::string& from, const nlohmann::json& m) {
    ProxyKey key{from, cluster::WholeOr(m, "conn", uint64_t{0})};
    uint64_t bind = cluster::WholeOr(m, "bind", uint64_t{0});
    std::string text = m.value("text", "");
    auto in = proto::ParseClientMessage(text, 1 << 20);
    std::lock_guard lock(mutex);
    auto it = proxies.find(key);
    if (it == proxies.end() || it->second.bind != bind) {
        // The join it followed failed: answered as a request of a player in no room.
        RemotePeer peer(node, from, key.second, bind);
        peer.Deliver(std::make_shared<const std::string>(proto::Serialize(
            {in.ok() ? in->id : in.id, proto::Error{"not in a room: join one before raising events"}})));
        return;
    }
    if (!in.ok()) return;
    const Client& c = it->second.client;
    const auto id = in->id;
    int64_t now = Now();
    std::visit(proto::Overload{[&](const proto::JoinLobby&) { registry.JoinLobby(c, id); },
                        [&](const proto::JoinRandom& r) { registry.JoinRandom(c, r, id, now); },
                        [&](const proto::Create& r) { registry.Create(c, r, id, now); },
                        [&](const proto::Join& r) { registry.Join(c, r, id, now); },
                        [&](const proto::Leave&) { registry.Leave(c, id, now); },
                        [&](const proto::Raise& r) { registry.Raise(c, r, id, now); },
                        [&](const proto::Rejoin& r) { registry.Rejoin(c, r, id, now); },
                        [&](const proto::Ping&) { c.peer->Deliver(std::make_shared<const std::string>(
                                                      proto::Serialize({id, proto::Pong{}}))); }},
               in->op);
}

// Settles both sides of a lost node: this node's players who sat in its rooms, and its players who
// sat in rooms here. Pending joins are refused; seated players keep their record, marked orphaned.
void ClusterRooms::OnGone(const std::string& gone) {
    std::lock_guard lock(mutex);
    for (auto& [conn, r] : remotes) {
        if (r.node != gone || r.orphaned) continue;
        if (r.myActor == 0) {
            // Gone before it seated the player: the join failed.
            const char* why = "the room's server stopped";
            if (r.random) Reply(Client{conn, 0, r.peer}, {r.joinId, proto::JoinRandomFailed{why}});
            else Reply(Client{conn, 0, r.peer}, {r.joinId, proto::JoinFailed{why}});
            r.node.clear();
            continue;
        }
        // The node's name is kept, so Handle still catches the player's requests and answers that
        // the room is gone until the player leaves. Player 2 in a room with 1 and 3 hears that 1
        // left and that 3 left, with 2 named as master both times.
        r.orphaned = true;
        // The player stays the only one, hence the master.
        for (int actor : r.others)
            r.peer->Deliver(std::make_shared<const std::string>(
                proto::Serialize({std::nullopt, proto::PlayerLeft{actor, r.myActor}})));
        r.others.clear();
    }
    for (auto it = proxies.begin(); it != proxies.end();) {
        if (it->first.first != gone) {
            ++it;
            continue;
        }
        // The players' connections ended with their node, so their seats are dropped as for a
        // closed connection.
        registry.Drop(it->second.client.conn, Now());
        it = proxies.erase(it);
    }
}

// Answers a question from this node's registry, without taking the mutex. The rid is sent back
// unchanged so that the asker can match it. An unknown question still gets an answer with nothing
// in it, which lets the asker stop counting on this node.
void ClusterRooms::OnAsk(const std::string& from, const nlohmann::json& m) {
    nlohmann::json a{{"k", "answer"}, {"rid", cluster::WholeOr(m, "rid", uint64_t{0})}};
    std::string q = m.value("q", "");
    if (q == "find") {
        MatchRoomCheck c = registry.FindMatchRoom(cluster::WholeOr(m, "caller", int32_t{0}),
                                                  cluster::WholeOr(m, "user1", int32_t{0}),
                                                  cluster::WholeOr(m, "user2", int32_t{0}));
        a["status"] = static_cast<int>(c.status);
        a["room"] = c.room;
        a["map"] = c.map;
        a["matchId"] = c.matchId;
    } else if (q == "bind") {
        a["bound"] =
            registry.BindMatch(m.value("room", ""), cluster::WholeOr(m, "matchId", int32_t{0}), m.value("city", ""));
    } else if (q == "record") {
        // Without a record the field is left out, and the asker's test for a string then counts
        // this node as having nothing.
        if (auto open = registry.RecordOf(cluster::WholeOr(m, "matchId", int32_t{0}))) a["record"] = RecordToJson(*open);
    } else if (q == "findhouse") {
        MatchRoomCheck c = registry.FindHouseRoom(cluster::WholeOr(m, "caller", int32_t{0}));
        a["status"] = static_cast<int>(c.status);
        a["room"] = c.room;
        a["map"] = c.map;
        a["matchId"] = c.matchId;
    } else if (q == "seathouse") {
        // Past its deadline the sender has given up and given the fee back: the house stays away.
        if (WallMs() > cluster::WholeOr(m, "until", int64_t{0})) {
            // A question without "until" reads as deadline 0 and ends up here as well.
            a["seated"] = false;
            a["why"] = "the request to seat the house arrived after its deadline";
        } else if (!seatHouse) {
            a["seated"] = false;
            a["why"] = "this node does not seat the house";
        } else {
            a["seated"] = seatHouse(m.value("room", ""), cluster::WholeOr(m, "caller", int32_t{0}),
                                    cluster::WholeOr(m, "matchId", int32_t{0}), m.value("city", ""),
                                    cluster::WholeOr(m, "matchCount", int32_t{0}));
        }
    }
    node.Send(from, a);
}

void ClusterRooms::OnAnswer(const nlohmann::json& m) {
    std::lock_guard lock(mutex);
    auto it = questions.find(cluster::WholeOr(m, "rid", uint64_t{0}));
    // An answer after Ask has given up finds no question and is ignored. The test for 0 keeps the
    // unsigned count from wrapping round on a surplus answer.
    if (it == questions.end() || it->second.waiting == 0) return;
    --it->second.waiting;
    // The first wanted answer is kept; later ones only lower the count.
    if (!it->second.answer && it->second.wanted(m)) it->second.answer = m;
    // Several calls of Ask may be waiting on this one condition, so all are woken and each looks
    // at its own question.
    answered.notify_all();
}

// Sends one question to the given nodes and blocks until a wanted answer comes, until they have
// all answered, or until waitMs is over. OnAnswer needs the mutex to record an answer, so the
// caller must not hold it.
std::optional<nlohmann::json> ClusterRooms::Ask(const std::vector<std::string>& nodes, nlohmann::json question,
                                                const std::function<bool(const nlohmann::json&)>& wanted,
                                                int waitMs) {
    if (nodes.empty()) return std::nullopt;
    std::unique_lock lock(mutex);
    uint64_t rid = nextQuestion++;
    // Stored before the question is sent and under the same lock, so even an immediate answer
    // finds it.
    questions[rid] = Question{nodes.size(), std::nullopt, wanted};
    question["k"] = "ask";
    question["rid"] = rid;
    for (const auto& n : nodes) node.Send(n, question);
    // The lock is released during the wait. With three nodes asked, one wanted answer ends the
    // wait at once; three unwanted ones bring the count to 0 and end it early too, with no result.
    answered.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
        const Question& q = questions[rid];
        return q.answer || q.waiting == 0;
    });
    auto answer = questions[rid].answer;
    // Silence is no answer: said in the log, so that "nothing found" is never all there is to it.
    if (!answer && questions[rid].waiting > 0)
        std::fprintf(stderr, "error: cluster: %zu of %zu nodes did not answer \"%s\" within %d ms\n",
                     questions[rid].waiting, nodes.size(), question.value("q", "").c_str(), waitMs);
    questions.erase(rid);
    return answer;
}

// Asks the other nodes at once, as this search names no room to look up in the directory. A match
// that has already started counts as found, so the caller can tell it from no room.
MatchRoomCheck ClusterRooms::FindMatchRoomElsewhere(int32_t caller, int32_t user1, int32_t user2, int waitMs) {
    auto a = Ask(node.Others(), {{"q", "find"}, {"caller", caller}, {"user1", user1}, {"user2", user2}},
                 [](const nlohmann::json& m) { return StatusOfAnswer(m) != MatchRoomCheck::Status::NoRoom; },
                 waitMs);
    return a ? CheckOfAnswer(*a) : MatchRoomCheck{};
}

// Asks just the node that the directory names as the room's owner. A directory failure is logged
// and then reads like a room without an owner: false.
bool ClusterRooms::BindMatchElsewhere(const std::string& room, int32_t matchId, const std::string& city, int waitMs) {
    std::optional<std::string> owner;
    try {
        owner = directory.OwnerOf(room);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: room directory: %s\n", e.what());
    }
    if (!owner || *owner == node.id()) return false;
    auto a = Ask({*owner}, {{"q", "bind"}, {"room", room}, {"matchId", matchId}, {"city", city}},
                 [](const nlohmann::json& m) { return m.value("bound", false); }, waitMs);
    // Only an answer with "bound" true is wanted, so having one at all means the match was bound.
    return a.has_value();
}

std::optional<std::string> ClusterRooms::RecordElsewhere(int32_t matchId, int waitMs) {
    auto a = Ask(node.Others(), {{"q", "record"}, {"matchId", matchId}},
                 [](const nlohmann::json& m) { return m.contains("record") && m["record"].is_string(); }, waitMs);
    if (!a) return std::nullopt;
    // Safe to read as a string, because Ask accepted the answer on that very condition.
    return (*a)["record"].get<std::string>();
}

// Works like FindMatchRoomElsewhere, but the room is searched for by the caller alone.
MatchRoomCheck ClusterRooms::FindHouseRoomElsewhere(int32_t caller, int waitMs) {
    auto a = Ask(node.Others(), {{"q", "findhouse"}, {"caller", caller}},
                 [](const nlohmann::json& m) { return StatusOfAnswer(m) != MatchRoomCheck::Status::NoRoom; },
                 waitMs);
    return a ? CheckOfAnswer(*a) : MatchRoomCheck{};
}

// Keeps a refusal apart from silence. Refused means that no other node owns the room or that its
// node said no; NoAnswer means that the directory failed or that no reply came in time.
ClusterRooms::Seating ClusterRooms::SeatHouseElsewhere(const std::string& room, int32_t caller, int32_t matchId,
                                                       const std::string& city, int matchCount, int waitMs) {
    std::optional<std::string> owner;
    try {
        owner = directory.OwnerOf(room);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: room directory: %s\n", e.what());
        return Seating::NoAnswer;
    }
    if (!owner || *owner == node.id()) return Seating::Refused;
    // An answer is wanted as soon as it has "seated", true or false, so a refusal ends the wait at
    // once. With waitMs 3000 the room's node may begin seating up to 3000 ms from now, and this
    // side listens for 4000.
    auto a = Ask({*owner},
                 {{"q", "seathouse"}, {"room", room}, {"caller", caller}, {"matchId", matchId}, {"city", city},
                  {"matchCount", matchCount}, {"until", WallMs() + waitMs}},
                 [](const nlohmann::json& m) { return m.contains("seated"); }, waitMs + kSeatingAnswerSlackMs);
    if (!a) return Seating::NoAnswer;
    return a->value("seated", false) ? Seating::Seated : Seating::Refused;
}

// OnAsk reads the seater without a lock, so it is to be set before the node starts delivering
// questions.
void ClusterRooms::SetHouseSeater(HouseSeater seater) { seatHouse = std::move(seater); }

// Counts connections bound to another node, including those still waiting for a seat and those
// whose room is gone but who have not left it.
size_t ClusterRooms::RemoteCount() const {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& [conn, r] : remotes) n += r.node.empty() ? 0 : 1;
    return n;
}

// Narrower than RemoteCount: the player must be seated, the room's node still there, and at least
// one other player in the room.
size_t ClusterRooms::PlayingElsewhereCount() const {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& [conn, r] : remotes) n += !r.node.empty() && !r.orphaned && r.myActor && !r.others.empty() ? 1 : 0;
    return n;
}

// The other direction: players of other nodes who are seated in rooms here.
size_t ClusterRooms::ProxyCount() const {
    std::lock_guard lock(mutex);
    return proxies.size();
}

}  // namespace korvish::rooms
