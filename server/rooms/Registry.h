#pragma once
// Every room of the service and who sits where: create, join by name, join at random, leave,
// relay events, reserved places of dropped connections, empty rooms kept for a while, and the
// referee of two-player match rooms. Pure (no sockets): connections are Peers, time is passed in.
//
// Thread-safe: one lock guards the whole registry, and every frame a call produces (the caller's
// answers and what the other players see) is handed to the Peers while it is held. So the frames
// of one room reach each Peer in one order, and a sender's events reach every receiver once and
// in the order the sender raised them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/rooms/MatchRecord.h"
#include "server/rooms/Peer.h"
#include "server/rooms/Referee.h"
#include "shared/protocol/RoomMessages.h"

namespace korvish::rooms {

struct RegistrySettings {
    size_t maxRooms = 200000;
    // Rooms one player's creates keep open at once (0: no limit), and the longest times a client
    // may ask a room to keep a dropped player's place or itself when empty (longer asks are cut
    // to these).
    size_t maxRoomsPerPlayer = 8;
    int64_t maxPlayerTtlMs = 120000;
    int64_t maxEmptyRoomTtlMs = 60000;
    RefereeSettings referee;
    // How long a match room keeps the seat of a lost connection for a rejoin (the room's own
    // playerTtlMs counts only when longer); 0 turns rejoins off (places are kept as any room's).
    int64_t rejoinGraceMs = 20000;
    // How often the connections of a match in play are pinged (0: as any other). A network that
    // swallows packets leaves a socket open and silent; the seat is held (and the other player
    // told) only once the connection is dropped, after about two periods.
    int matchPingSeconds = 5;
    // Server time of the records = the monotonic time passed in + this offset (milliseconds).
    int64_t wallOffsetMs = 0;
};

// One connection: its number (unique for the process's life), its player and its Peer.
struct Client {
    uint64_t conn = 0;
    int32_t userId = 0;
    std::shared_ptr<Peer> peer;
};

// What the web API asks of a two-player room before it starts a match.
struct MatchRoomCheck {
    enum class Status { Ok, NoRoom, AlreadyStarted } status = Status::NoRoom;
    std::string room;
    std::string map;           // the room's "map" property; empty for a friend room
    int32_t matchId = 0;       // set when AlreadyStarted
};

// What a cluster of nodes must learn of this registry's rooms. Called while the registry's lock
// is held: each must only queue its work.
struct RegistryHooks {
    // A room became open for random joins with `freePlaces`, or stopped being so (0).
    std::function<void(const protocol::Create& options, int freePlaces)> onListing;
    // A room is gone.
    std::function<void(const std::string& name)> onClosed;
};

class Registry {
public:
    // Gets the record of a bound match at its start, after each move and once decided; called
    // outside the registry's lock (two states of one match may arrive crosswise: a
    // sink keeps the one with more moves, and a decided one over any other).
    using RecordSink = std::function<void(const MatchRecord&)>;

    explicit Registry(RegistrySettings settings = {}, RecordSink onRecord = {});

    // Requests of one connection; each answers through the client's Peer. `id` is echoed.
    void JoinLobby(const Client& c, std::optional<int64_t> id);
    // True when the room was made.
    bool Create(const Client& c, const protocol::Create& m, std::optional<int64_t> id, int64_t nowMs);
    void Join(const Client& c, const protocol::Join& m, std::optional<int64_t> id, int64_t nowMs);
    // The room a random join took a place of in the cluster's directory: joined like `Join`, but a
    // failure is answered as a failed random join.
    void JoinClaimed(const Client& c, const std::string& name, std::optional<int64_t> id, int64_t nowMs);
    void JoinRandom(const Client& c, const protocol::JoinRandom& m, std::optional<int64_t> id, int64_t nowMs);
    void Leave(const Client& c, std::optional<int64_t> id, int64_t nowMs);
    void Raise(const Client& c, const protocol::Raise& m, std::optional<int64_t> id, int64_t nowMs);
    // Takes back a match room seat with the token its `joined` carried: `rejoined` with the events
    // raised to it meanwhile, or `rejoinFailed`.
    void Rejoin(const Client& c, const protocol::Rejoin& m, std::optional<int64_t> id, int64_t nowMs);
    // The connection is gone: its place is kept for the room's playerTtlMs (a match in play: for
    // the rejoin grace, the others told at once), then given up.
    void Drop(uint64_t conn, int64_t nowMs);
    // Gives up expired places, closes rooms empty for their emptyRoomTtlMs, ends timed-out turns.
    void Expire(int64_t nowMs);

    // For the web API. The room where `caller` plays against exactly `user1` and `user2` (the
    // caller is one of them), two players in a two-player room.
    MatchRoomCheck FindMatchRoom(int32_t caller, int32_t user1, int32_t user2);
    // Binds the match number to that room once; false when the room is gone or already bound.
    bool BindMatch(const std::string& room, int32_t matchId, const std::string& city);
    // For a match against the house: the two-player match room where `caller` sits alone and no
    // match has started (status Ok), else one where it sits with the house (AlreadyStarted).
    MatchRoomCheck FindHouseRoom(int32_t caller);
    // Seats `house` (the server's computer player) in room `name` while `caller` still sits there
    // alone; false when it does not. The house then plays Black.
    bool SeatHouse(const std::string& name, int32_t caller, const Client& house, int64_t nowMs);
    // The record of match `matchId` while its room is open (the store holds it once decided).
    std::optional<MatchRecord> RecordOf(int32_t matchId) const;

    // Set once before the first request.
    void SetHooks(RegistryHooks hooks) { this->hooks = std::move(hooks); }
    bool Seated(uint64_t conn) const;
    bool HasRoom(const std::string& name) const;
    // Whether room `name` holds a place of `userId` (seated, or kept for its return).
    bool HoldsPlace(const std::string& name, int32_t userId) const;
    // The rooms open for random joins now (their creation options).
    std::vector<protocol::Create> OpenForRandomJoins() const;

    // Introspection for tests and the benchmark.
    size_t RoomCount() const;
    size_t SeatedCount() const;
    // Seats of match rooms held for a rejoin.
    size_t AwayCount() const;
    // Matches with a number whose room is open (in play, or decided and not yet left).
    size_t MatchRoomCount() const;
    // Times queued for Expire to look at rooms (member expiries, empty rooms, referees' deadlines).
    size_t QueuedDeadlines() const;
    // Events handed to receivers so far (one per receiver).
    uint64_t EventsRelayed() const { return relayed.load(std::memory_order_relaxed); }

private:
    struct Member {
        int actor = 0;
        int32_t userId = 0;
        uint64_t conn = 0;                  // 0 while its place is reserved
        std::shared_ptr<Peer> peer;
        int64_t expiresAtMs = 0;            // while reserved
        // Match rooms: the secret that takes this seat back, and while `away` (its connection
        // lost during the match) the events raised to it meanwhile.
        std::string rejoinToken;
        bool away = false;
        bool missedLost = false;            // more were raised than a room keeps
        std::vector<protocol::Event> missed;
        // `raise` requests the seat's connections have made, told at a rejoin so that the client
        // resends what a dead connection swallowed.
        int64_t raisesHeard = 0;
        // Events addressed to the seat so far, and the last few handed to its connection: a
        // connection that went silent swallows what was sent to it before it is seen to drop,
        // and a rejoin that says how many it had gets those again.
        int64_t eventsTo = 0;
        std::deque<std::pair<int64_t, Frame>> recent;
    };
    struct Room {
        uint64_t seq = 0;                   // creation order: random join takes the oldest first
        protocol::Create options;
        int32_t creator = 0;
        std::vector<Member> members;        // in actor order
        int nextActor = 1;
        int64_t emptySinceMs = -1;
        std::unique_ptr<Referee> referee;   // two-player rooms
        bool recordSent = false;
        size_t missedHeld = 0;              // events kept for away players, all together
        int64_t refereeQueuedMs = 0;        // the referee's deadline queued in `deadlines` (0: none)
        // Tokens of seats given up, with why (a rejoin with one is told so).
        std::vector<std::pair<std::string, const char*>> lapsedTokens;
    };
    struct Seat {
        Room* room = nullptr;
        int actor = 0;
    };
    using Outbox = std::vector<MatchRecord>;
    // Events a match seat's connection got that a rejoin can hand back.
    static constexpr size_t kRecentEvents = 16;

    void Send(const std::shared_ptr<Peer>& peer, const protocol::ServerMessage& m);
    // Tells every connected member but `actor`.
    void Tell(Room& room, int actor, const protocol::ServerMessage& m);
    // True when a lost connection in `room` keeps its seat for a rejoin.
    bool HoldsSeats(const Room& room) const;
    // How long a lost connection's seat is held once the match is in play.
    int64_t GraceOf(const Room& room) const;
    // Seated connections of a match in play are pinged more often (matchPingSeconds).
    void WatchSeats(Room& room);
    // Gives the away seat `member` to the connection `c` (its events are handed out by the caller).
    std::vector<protocol::Event> TakeBack(Room& room, Member& member, const Client& c);
    void EnterRoom(Room& room, const Client& c, std::optional<int64_t> id, int64_t nowMs);
    void RemoveMember(Room& room, size_t index, int64_t nowMs, Outbox& out);
    void CloseRoom(Room& room);
    // Queues the referee's deadline for Expire, unless one no later is queued already.
    void QueueRefereeDeadline(Room& room);
    void Reindex(Room& room);  // after any change to whether the room takes random joins
    void Index(Room& room);
    void Unindex(Room& room);
    // The index keys of the room's lobby properties, one per property it has a value for.
    std::vector<std::string> IndexKeys(const Room& room) const;
    // The oldest open room of `maxPlayers` places that matches `wanted`, or nullptr.
    Room* FindOpen(int maxPlayers, const protocol::Props& wanted) const;
    void JoinNamed(const Client& c, const std::string& name, bool random, std::optional<int64_t> id, int64_t nowMs);
    bool Joinable(const Room& room) const;
    int Master(const Room& room) const;
    protocol::RoomInfo Info(const Room& room, int32_t viewer) const;
    // Queues the room's record for the sink: once decided, and before that when `changed`.
    void CollectRecord(Room& room, Outbox& out, bool changed = false);
    void Flush(Outbox& out);
    int64_t Wall(int64_t nowMs) const { return nowMs + settings.wallOffsetMs; }

    RegistrySettings settings;
    RecordSink onRecord;
    RegistryHooks hooks;
    mutable std::mutex mutex;
    // Decided records collected under the lock and not yet handed to the sink (which is called
    // outside it), by match: a room closed meanwhile still answers RecordOf with its result,
    // so a report that arrives in between is not told the match has no result.
    std::map<int32_t, std::pair<MatchRecord, int>> handingOver;
    uint64_t nextSeq = 1;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
    // Rooms open for random joins (open, visible, not full), oldest first: all of them, by their
    // number of places, and by number of places with each lobby property's value. A random join
    // looks only through the rooms that have the rarest of the properties it asks for.
    using ByAge = std::map<uint64_t, Room*>;
    ByAge joinable;
    std::map<int, ByAge> joinableBySize;
    std::unordered_map<std::string, ByAge> joinableByProperty;
    std::unordered_map<int32_t, size_t> roomsByCreator;  // player -> rooms of theirs open
    std::unordered_map<uint64_t, Seat> seats;           // connection -> place
    std::multimap<int64_t, std::string> deadlines;      // room names to look at then
    std::unordered_map<int32_t, std::string> matchRooms; // match number -> its open room
    std::atomic<uint64_t> relayed{0};
};

}  // namespace korvish::rooms
