/*
 * Keeps the rooms in memory, seats connections in them, relays their events and frees places and
 * rooms when their time is up. `seats` leads from a connection to its room and actor, three
 * indexes list the joinable rooms, and `deadlines` holds the room names Expire must look at. Entry
 * points such as Create, Raise and Drop take the mutex, while helpers such as EnterRoom and
 * RemoveMember run under it. Match records are collected into an Outbox under the lock and handed
 * on by Flush, which must be called after the lock is released because it takes the mutex itself.
 */
#include "server/rooms/Registry.h"

#include "shared/house/Disguise.h"

#include <algorithm>

#include "server/util/Secret.h"
#include "shared/protocol/MatchMessages.h"

namespace korvish::rooms {

namespace proto = korvish::protocol;

namespace {

// One index key per number of places and lobby property value; the NUL bytes cannot be part of
// a property's key or value.
std::string IndexKey(int maxPlayers, const std::string& key, const std::string& value) {
    // For 2 places and map = 4 the key is "2", NUL, "map", NUL, "4". Without the separators, 2
    // with "1a" and 21 with "a" would fall together.
    std::string k = std::to_string(maxPlayers);
    k.push_back('\0');
    k += key;
    k.push_back('\0');
    k += value;
    return k;
}

// A property counts only when the room also lists it in lobbyProps, so a value kept out of the
// lobby cannot be searched for. An empty `wanted` matches any room.
bool PropsMatch(const proto::Create& room, const proto::Props& wanted) {
    for (const auto& [key, value] : wanted) {
        if (std::find(room.lobbyProps.begin(), room.lobbyProps.end(), key) == room.lobbyProps.end()) return false;
        auto it = room.props.find(key);
        if (it == room.props.end() || it->second != value) return false;
    }
    return true;
}

}  // namespace

Registry::Registry(RegistrySettings settings, RecordSink onRecord)
    : settings(std::move(settings)), onRecord(std::move(onRecord)) {}

// A null peer is skipped, so callers need not test for one.
void Registry::Send(const std::shared_ptr<Peer>& peer, const proto::ServerMessage& m) {
    if (peer) peer->Deliver(std::make_shared<const std::string>(proto::Serialize(m)));
}

// Tells everyone in the room but `actor`. The message is serialized once and the frame shared
// between the receivers; members without a connection are passed over.
void Registry::Tell(Room& room, int actor, const proto::ServerMessage& m) {
    auto frame = std::make_shared<const std::string>(proto::Serialize(m));
    for (const auto& member : room.members)
        if (member.actor != actor && member.peer) member.peer->Deliver(frame);
}

// Decides whether a lost connection keeps its seat (Drop) and whether sent events are remembered
// (Raise). It turns true when BindMatch sets the number and false again once the match is decided;
// a rejoin grace of 0 switches it off.
bool Registry::HoldsSeats(const Room& room) const {
    // A match in play: bound to its number by the web API and not decided yet.
    return settings.rejoinGraceMs > 0 && room.referee && room.referee->seated() &&
           room.referee->record().matchId != 0 && !room.referee->record().decided();
}

int64_t Registry::GraceOf(const Room& room) const {
    // The longer of the two times wins: a grace of 30000 in a room whose places last 60000 gives
    // 60000.
    return settings.rejoinGraceMs > 0 ? std::max(settings.rejoinGraceMs, room.options.playerTtlMs) : 0;
}

// Run when a match gets its number, since that is when its seats begin to be held; a connection
// that comes back later is set to the same pinging by TakeBack.
void Registry::WatchSeats(Room& room) {
    if (settings.matchPingSeconds <= 0 || !HoldsSeats(room)) return;
    for (auto& member : room.members)
        if (member.peer) member.peer->PingEvery(settings.matchPingSeconds);
}

// Puts the client's connection into an existing seat and returns the events held for it. The
// caller sends them, so that they can follow its own answer; the other members hear PlayerBack
// only if they were told the player was away.
std::vector<proto::Event> Registry::TakeBack(Room& room, Member& member, const Client& c) {
    if (member.conn) seats.erase(member.conn);  // a connection not yet seen to be lost loses the seat
    member.conn = c.conn;
    member.peer = c.peer;
    member.expiresAtMs = 0;
    seats[c.conn] = {&room, member.actor};
    std::vector<proto::Event> missed = std::move(member.missed);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    member.missed.clear();
    // missedHeld is unsigned and counts for the whole room; the min keeps it from wrapping below
    // zero.
    room.missedHeld -= std::min(room.missedHeld, missed.size());
    if (member.away) {
        member.away = false;
        Tell(room, member.actor, {std::nullopt, proto::PlayerBack{member.actor}});
    }
    if (settings.matchPingSeconds > 0 && HoldsSeats(room) && member.peer) member.peer->PingEvery(settings.matchPingSeconds);
    return missed;
}

// Members whose connection is gone still count, so a reserved place is not given to a newcomer.
bool Registry::Joinable(const Room& room) const {
    return room.options.open && room.options.visible &&
           room.members.size() < static_cast<size_t>(room.options.maxPlayers);
}

// Unindex computes these keys again to find what Index stored, so maxPlayers, props and lobbyProps
// must not change while a room is indexed. Duplicates go, as lobbyProps may name a key twice.
std::vector<std::string> Registry::IndexKeys(const Room& room) const {
    std::vector<std::string> keys;
    for (const auto& key : room.options.lobbyProps)
        if (auto it = room.options.props.find(key); it != room.options.props.end())
            keys.push_back(IndexKey(room.options.maxPlayers, key, it->second));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void Registry::Index(Room& room) {
    // A room already listed has its entries in place. Rooms are keyed by seq, which grows with
    // each room created.
    if (!joinable.emplace(room.seq, &room).second) return;
    joinableBySize[room.options.maxPlayers].emplace(room.seq, &room);
    for (const auto& k : IndexKeys(room)) joinableByProperty[k].emplace(room.seq, &room);
}

void Registry::Unindex(Room& room) {
    if (joinable.erase(room.seq) == 0) return;
    if (auto it = joinableBySize.find(room.options.maxPlayers); it != joinableBySize.end()) {
        it->second.erase(room.seq);
        // Empty buckets must go: FindOpen takes the first room of a bucket without asking whether
        // there is one.
        if (it->second.empty()) joinableBySize.erase(it);
    }
    for (const auto& k : IndexKeys(room))
        if (auto it = joinableByProperty.find(k); it != joinableByProperty.end()) {
            it->second.erase(room.seq);
            if (it->second.empty()) joinableByProperty.erase(it);
        }
}

// Has to run after each change in the number of members. The listing hook hears the free places
// while the room is listed, and 0 once when it stops being so: a room for two reports 1 with one
// member and 0 when the second enters. It is called under the mutex.
void Registry::Reindex(Room& room) {
    bool was = joinable.count(room.seq) > 0;
    bool now = Joinable(room);
    if (now) Index(room);
    else Unindex(room);
    if (hooks.onListing && (was != now || now))
        hooks.onListing(room.options, now ? room.options.maxPlayers - static_cast<int>(room.members.size()) : 0);
}

// Returns null when no joinable room of that size has all the wanted values.
Registry::Room* Registry::FindOpen(int maxPlayers, const proto::Props& wanted) const {
    auto size = joinableBySize.find(maxPlayers);
    if (size == joinableBySize.end()) return nullptr;
    if (wanted.empty()) return size->second.begin()->second;
    // The rooms with the rarest of the wanted values; every match is among them.
    const ByAge* fewest = nullptr;
    // One value that no room has settles the search at once. Otherwise the smallest set is
    // scanned: with 3 rooms for one value and 50 for another, 3 are looked at, and PropsMatch
    // tests the remaining values.
    for (const auto& [key, value] : wanted) {
        auto it = joinableByProperty.find(IndexKey(maxPlayers, key, value));
        if (it == joinableByProperty.end()) return nullptr;
        if (!fewest || it->second.size() < fewest->size()) fewest = &it->second;
    }
    for (const auto& [seq, room] : *fewest)
        if (PropsMatch(room->options, wanted)) return room;
    return nullptr;
}

// Newcomers are added at the back, so the member who has been in longest is the master, and the
// next in line follows when it goes. 0 means an empty room.
int Registry::Master(const Room& room) const { return room.members.empty() ? 0 : room.members.front().actor; }

// A viewer sees its own user id; the others' are -1 unless the room publishes them.
proto::RoomInfo Registry::Info(const Room& room, int32_t viewer) const {
    proto::RoomInfo info{room.options.name, room.options.props, room.options.maxPlayers, Master(room), {}};
    for (const auto& m : room.members)
        info.players.push_back({m.actor, room.options.publishUserId || m.userId == viewer ? m.userId : -1});
    return info;
}

void Registry::JoinLobby(const Client& c, std::optional<int64_t> id) {
    std::lock_guard lock(mutex);
    Send(c.peer, {id, proto::JoinedLobby{}});
}

// Expects that the caller has checked for a free place and that the connection has no seat yet.
void Registry::EnterRoom(Room& room, const Client& c, std::optional<int64_t> id, int64_t nowMs) {
    // Numbers come from a counter, so the number of a player who left is not given to a newcomer.
    Member me{room.nextActor++, c.userId, c.conn, c.peer, 0, {}, false, false, {}, 0, 0, {}};
    // 24 random bytes: the seat's only proof besides the user, so beyond guessing.
    if (room.referee && settings.rejoinGraceMs > 0) me.rejoinToken = util::RandomHex(24);
    room.members.push_back(me);
    // -1 marks the room as occupied, which keeps an old empty-room deadline from closing it.
    room.emptySinceMs = -1;
    seats[c.conn] = {&room, me.actor};
    Reindex(room);
    // The newcomer hears its own Joined before the others hear of it, and its token goes to nobody
    // else.
    Send(c.peer, {id, proto::Joined{me.actor, Info(room, c.userId), me.rejoinToken, GraceOf(room)}});
    auto joinedFrame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::PlayerJoined{me.actor, room.options.publishUserId ? c.userId : -1}}));
    for (const auto& m : room.members)
        if (m.actor != me.actor && m.peer) m.peer->Deliver(joinedFrame);
    // The second member completes the match: whoever stands first in the list plays White. A
    // seated referee is left as it is.
    if (room.referee && !room.referee->seated() && room.members.size() == 2) {
        const Member& white = room.members[0];
        const Member& black = room.members[1];
        room.referee->Seat(white.actor, white.userId, black.actor, black.userId, nowMs, Wall(nowMs));
        QueueRefereeDeadline(room);
    }
}

// Returns true when the room was made and its creator entered it. A refusal is answered with
// CreateFailed and makes no room.
bool Registry::Create(const Client& c, const proto::Create& m, std::optional<int64_t> id, int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto fail = [&](const char* why) {
        Send(c.peer, {id, proto::CreateFailed{why}});
        return false;
    };
    if (seats.count(c.conn)) return fail("already in a room; leave it first");
    if (rooms.count(m.name)) return fail("a room of that name exists");
    if (rooms.size() >= settings.maxRooms) return fail("the service is full");
    size_t& mine = roomsByCreator[c.userId];
    if (settings.maxRoomsPerPlayer && mine >= settings.maxRoomsPerPlayer) {
        if (mine == 0) roomsByCreator.erase(c.userId);
        return fail("too many rooms of yours are open; leave or wait for them to close");
    }
    // Counted only after the last refusal; CloseRoom takes it back.
    ++mine;
    auto room = std::make_unique<Room>();
    room->seq = nextSeq++;
    room->options = m;
    room->creator = c.userId;
    // A client may not keep places or empty rooms for longer than the service allows.
    room->options.playerTtlMs = std::min(m.playerTtlMs, settings.maxPlayerTtlMs);
    room->options.emptyRoomTtlMs = std::min(m.emptyRoomTtlMs, settings.maxEmptyRoomTtlMs);
    // Only rooms for two get a referee. The "map" property becomes the record's city; without one
    // it stays empty and BindMatch may fill it.
    if (m.maxPlayers == 2) {
        auto map = m.props.find("map");
        room->referee = std::make_unique<Referee>(settings.referee, m.name, map == m.props.end() ? "" : map->second);
    }
    // The room lives on the heap and does not move when its unique_ptr goes into the map, so this
    // reference and the pointers in `seats` and the indexes hold until CloseRoom.
    Room& r = *room;
    rooms.emplace(m.name, std::move(room));
    Send(c.peer, {id, proto::Created{}});
    EnterRoom(r, c, id, nowMs);
    return true;
}

void Registry::Join(const Client& c, const proto::Join& m, std::optional<int64_t> id, int64_t nowMs) {
    JoinNamed(c, m.name, false, id, nowMs);
}

void Registry::JoinClaimed(const Client& c, const std::string& name, std::optional<int64_t> id, int64_t nowMs) {
    JoinNamed(c, name, true, id, nowMs);
}

// Serves both ways of entering by name. With `random` set, a failure is answered as
// JoinRandomFailed and the room must be joinable; without it, a room that is open but not visible
// can be entered too.
void Registry::JoinNamed(const Client& c, const std::string& name, bool random, std::optional<int64_t> id,
                         int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto fail = [&](const char* why) {
        if (random) return Send(c.peer, {id, proto::JoinRandomFailed{why}});
        Send(c.peer, {id, proto::JoinFailed{why}});
    };
    if (seats.count(c.conn)) return fail("already in a room; leave it first");
    auto it = rooms.find(name);
    if (it == rooms.end()) return fail(random ? "no open room matches" : "no such room");
    Room& room = *it->second;
    // A player whose connection dropped takes its reserved place back, also when the drop has not
    // been seen yet: the new connection replaces the old one in the seat (one player, one place),
    // and the old one's drop, when it comes, finds no seat.
    for (auto& member : room.members) {
        // A returning player is handled before the tests for open and full below, so it gets back
        // into a closed or full room.
        if (member.userId == c.userId) {
            if (member.conn) seats.erase(member.conn);
            if (member.away) {
                // A match seat taken back by name: as a rejoin, with the events missed after it.
                auto missed = TakeBack(room, member, c);
                // A `joined` starts the client's counts of its raises and events over.
                member.raisesHeard = 0;
                // The missed events follow right after the answer, so they are already counted as
                // sent: with 3 of them the next event gets number 3.
                member.eventsTo = static_cast<int64_t>(missed.size());
                member.recent.clear();
                Send(c.peer, {id, proto::Joined{member.actor, Info(room, c.userId), member.rejoinToken, GraceOf(room)}});
                for (auto& e : missed) Send(c.peer, {std::nullopt, std::move(e)});
                return;
            }
            member.conn = c.conn;
            member.peer = c.peer;
            member.expiresAtMs = 0;
            // The client starts counting afresh with this answer, so both counters restart and the
            // remembered frames, numbered by the old count, are dropped.
            member.raisesHeard = member.eventsTo = 0;
            member.recent.clear();
            seats[c.conn] = {&room, member.actor};
            Send(c.peer, {id, proto::Joined{member.actor, Info(room, c.userId), member.rejoinToken, GraceOf(room)}});
            // The others get PlayerJoined with the actor number they already know, as the seat is
            // the same.
            auto frame = std::make_shared<const std::string>(proto::Serialize(
                {std::nullopt, proto::PlayerJoined{member.actor, room.options.publishUserId ? c.userId : -1}}));
            for (const auto& other : room.members)
                if (other.actor != member.actor && other.peer) other.peer->Deliver(frame);
            return;
        }
    }
    if (random && !Joinable(room)) return fail("no open room matches");
    if (!room.options.open) return fail("the room is closed");
    if (room.members.size() >= static_cast<size_t>(room.options.maxPlayers)) return fail("the room is full");
    EnterRoom(room, c, id, nowMs);
}

// A size of 0 means any size: each size with joinable rooms offers its candidate, and the lowest
// seq wins. If the room for 2 has seq 9 and the room for 4 has seq 5, the latter is taken.
void Registry::JoinRandom(const Client& c, const proto::JoinRandom& m, std::optional<int64_t> id, int64_t nowMs) {
    std::lock_guard lock(mutex);
    if (seats.count(c.conn)) return Send(c.peer, {id, proto::JoinRandomFailed{"already in a room; leave it first"}});
    Room* oldest = nullptr;
    auto consider = [&](int size) {
        Room* room = FindOpen(size, m.props);
        if (room && (!oldest || room->seq < oldest->seq)) oldest = room;
    };
    if (m.maxPlayers != 0) consider(m.maxPlayers);
    else
        for (const auto& [size, byAge] : joinableBySize) consider(size);
    if (oldest) return EnterRoom(*oldest, c, id, nowMs);
    Send(c.peer, {id, proto::JoinRandomFailed{"no open room matches"}});
}

// Copies the record into the outbox if there is something to hand on; a match without a number has
// nothing yet. `changed` matters only while the match is undecided.
void Registry::CollectRecord(Room& room, Outbox& out, bool changed) {
    if (!room.referee || room.recordSent) return;
    const MatchRecord& rec = room.referee->record();
    if (rec.matchId == 0) return;
    // The decided record once; before that every state worth keeping (the start, each move), so
    // that the match outlives this node with at most its last moves lost.
    if (rec.decided()) {
        room.recordSent = true;
        // The decided record stays findable here until Flush has passed it on, since the room may
        // close first. The count is matched by the one Flush takes off.
        auto& [record, waiting] = handingOver[rec.matchId];
        record = rec;
        ++waiting;
    } else if (!changed) {
        return;
    }
    out.push_back(rec);
}

// Takes a member out for good, whether it left or its time ran out. The room may be destroyed on
// return, so callers must not touch it without knowing it still exists.
void Registry::RemoveMember(Room& room, size_t index, int64_t nowMs, Outbox& out) {
    // Moved out first because its peer, token and missed events are still needed once the list has
    // closed the gap.
    Member gone = std::move(room.members[index]);
    room.members.erase(room.members.begin() + static_cast<std::ptrdiff_t>(index));
    if (gone.conn) seats.erase(gone.conn);
    // Back to the ordinary ping interval, as the connection may live on outside the room.
    if (gone.peer && settings.matchPingSeconds > 0 && room.referee) gone.peer->PingEvery(0);
    room.missedHeld -= std::min(room.missedHeld, gone.missed.size());

    if (room.referee) {
        // Ends a running match before anything can close the room: the record has to be collected
        // while the referee exists.
        room.referee->Left(gone.actor, Wall(nowMs));
        CollectRecord(room, out);
    }
    // A later rejoin with the seat's token is told why rather than "wrong token".
    if (!gone.rejoinToken.empty() && room.lapsedTokens.size() < static_cast<size_t>(proto::kMaxPlayersLimit)) {
        const char* why = gone.away ? "the grace is over"
                          : room.referee && room.referee->record().decided() ? "the match is finished"
                                                                               : "the seat was given up";
        room.lapsedTokens.push_back({std::move(gone.rejoinToken), why});
    }
    auto frame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::PlayerLeft{gone.actor, Master(room)}}));
    for (const auto& m : room.members)
        if (m.peer) m.peer->Deliver(frame);
    if (room.members.empty()) {
        room.emptySinceMs = nowMs;
        // With no time to live the room closes here, and `room` is gone after this call.
        if (room.options.emptyRoomTtlMs == 0) return CloseRoom(room);
        deadlines.emplace(nowMs + room.options.emptyRoomTtlMs, room.options.name);
    }
    // The freed place may make the room joinable again; an empty room waiting for its deadline can
    // be joined as well.
    Reindex(room);
}

// Every reference to the room goes before the room itself: indexes, creator count, match number
// and seats hold its address or name. The erase has to stay last.
void Registry::CloseRoom(Room& room) {
    Unindex(room);
    // Entries that reach 0 are removed, so the map holds just the creators with open rooms.
    if (auto it = roomsByCreator.find(room.creator); it != roomsByCreator.end() && --it->second == 0)
        roomsByCreator.erase(it);
    if (hooks.onClosed) hooks.onClosed(room.options.name);
    if (room.referee && room.referee->record().matchId) matchRooms.erase(room.referee->record().matchId);
    for (const auto& m : room.members)
        if (m.conn) seats.erase(m.conn);
    rooms.erase(room.options.name);  // destroys `room`
}

void Registry::Leave(const Client& c, std::optional<int64_t> id, int64_t nowMs) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        auto seat = seats.find(c.conn);
        if (seat == seats.end()) return Send(c.peer, {id, proto::Error{"not in a room"}});
        Room& room = *seat->second.room;
        int actor = seat->second.actor;
        // Answer first: once the last player is out the room may be gone.
        Send(c.peer, {id, proto::Left{}});
        Send(c.peer, {id, proto::Connected{}});
        for (size_t i = 0; i < room.members.size(); ++i)
            if (room.members[i].actor == actor) {
                // The room may be closed by this call; the break keeps the loop from reading its
                // members again.
                RemoveMember(room, i, nowMs, out);
                break;
            }
    }
    Flush(out);
}

// Checks an event with the referee where there is one, then relays it to the members it is meant
// for, holding it back for players who are away.
void Registry::Raise(const Client& c, const proto::Raise& m, std::optional<int64_t> id, int64_t nowMs) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        auto seat = seats.find(c.conn);
        if (seat == seats.end()) return Send(c.peer, {id, proto::Error{"not in a room: join one before raising events"}});
        Room& room = *seat->second.room;
        int actor = seat->second.actor;
        // Counted before the check, so a refused event counts as heard too; Rejoin reports this
        // number to the client.
        for (auto& member : room.members)
            if (member.actor == actor) ++member.raisesHeard;
        if (room.referee && proto::IsMatchEventCode(m.code)) {
            std::string why = room.referee->Check(actor, c.userId, m.code, m.content, m.to, nowMs, Wall(nowMs));
            // A refusal goes to the sender alone and nothing is relayed.
            if (!why.empty()) return Send(c.peer, {id, proto::Refused{m.code, why}});
            QueueRefereeDeadline(room);
            // Only a placement is a new state worth storing; other events hand on a record only if
            // it is decided.
            CollectRecord(room, out, m.code == proto::PlaceAndRotateEvent);
        }
        auto frame = std::make_shared<const std::string>(
            proto::Serialize({std::nullopt, proto::Event{m.code, m.content, actor}}));
        // Only the seats of a match in play keep what they were sent: only they are held.
        const bool keepRecent = HoldsSeats(room);
        for (auto& member : room.members) {
            // The sender gets its own event back only when it addressed everyone.
            if (member.actor == actor && m.to != proto::Receivers::All) continue;
            if (!member.peer) {
                // Kept for its rejoin, up to what a room holds; beyond that a rejoin could not be whole.
                if (!member.away || member.missedLost) continue;
                // The limit is shared by the whole room. Once one event is lost the gap cannot be
                // closed, so the member collects no more and its Rejoin is refused.
                if (room.missedHeld >= proto::kMaxMissedEvents) {
                    member.missedLost = true;
                    continue;
                }
                member.missed.push_back({m.code, m.content, actor});
                ++room.missedHeld;
                ++member.eventsTo;
                continue;
            }
            member.peer->Deliver(frame);
            relayed.fetch_add(1, std::memory_order_relaxed);
            if (keepRecent) {
                // The frame is stored under the number of events sent before it, counting from 0:
                // with eventsTo at 7 it is kept as 7 and the count moves to 8.
                member.recent.emplace_back(member.eventsTo, frame);
                if (member.recent.size() > kRecentEvents) member.recent.pop_front();
            }
            ++member.eventsTo;
        }
    }
    Flush(out);
}

// Gives a held seat back to the holder of its token, with the events it did not get. All refusals
// come before TakeBack, so a failed attempt leaves the seat as it was.
void Registry::Rejoin(const Client& c, const proto::Rejoin& m, std::optional<int64_t> id, int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto fail = [&](const char* why) { Send(c.peer, {id, proto::RejoinFailed{why}}); };
    if (seats.count(c.conn)) return fail("already in a room; leave it first");
    auto it = rooms.find(m.name);
    if (it == rooms.end()) return fail("no such room");
    Room& room = *it->second;
    Member* seat = nullptr;
    // Every seat is compared, whichever matches, so the time taken tells nothing.
    for (auto& member : room.members)
        if (util::SameSecret(m.token, member.rejoinToken)) seat = &member;
    const char* lapsed = nullptr;
    for (const auto& [token, why] : room.lapsedTokens)
        if (util::SameSecret(m.token, token)) lapsed = why;
    if (!seat) return fail(lapsed ? lapsed : "wrong token");
    if (seat->userId != c.userId) return fail("the seat is another user's");
    if (room.referee && room.referee->record().decided()) return fail("the match is finished");
    // Expire may not have run yet; the seat is lost from the moment its time is reached.
    if (seat->away && seat->expiresAtMs <= nowMs) return fail("the grace is over");
    if (seat->missedLost) return fail("too many events were raised while away");
    // What the old connection was sent but never had comes first.
    std::vector<proto::Event> unheard;
    // With a negative count the client has not said what it heard, and only the events held while
    // it was away are sent.
    if (m.eventsHeard >= 0) {
        // With eventsTo at 10 and 3 missed, events 7 to 9 are held and 0 to 6 went to the old
        // connection. If the client heard 5 and frames 4 to 6 are remembered, 4 is skipped, 5 and
        // 6 are sent again, and 7 to 9 follow.
        const int64_t firstMissed = seat->eventsTo - static_cast<int64_t>(seat->missed.size());
        const int64_t oldest = seat->recent.empty() ? firstMissed : seat->recent.front().first;
        // Before the match (or after it) nothing is kept: a count tells nothing then.
        if (m.eventsHeard < oldest && HoldsSeats(room)) return fail("too many events were raised while away");
        for (const auto& [n, frame] : seat->recent) {
            if (n < m.eventsHeard) continue;
            // Remembered events are kept as serialized frames, so they are read back into events
            // for the answer.
            auto parsed = proto::ParseServerMessage(*frame);
            if (parsed.ok())
                if (auto* e = std::get_if<proto::Event>(&parsed->op)) unheard.push_back(std::move(*e));
        }
        if (unheard.size() + seat->missed.size() > proto::kMaxMissedEvents)
            return fail("too many events were raised while away");
    }
    int actor = seat->actor;
    int64_t raisesHeard = seat->raisesHeard;
    auto missed = TakeBack(room, *seat, c);
    if (!unheard.empty()) {
        // Events the old connection was sent are older than those missed, so they go in front.
        unheard.insert(unheard.end(), std::make_move_iterator(missed.begin()), std::make_move_iterator(missed.end()));
        missed = std::move(unheard);
    }
    // The new connection may die before it has them: they stay the seat's recent events.
    seat->recent.clear();
    // Numbers them as if just sent: with eventsTo at 10 and 5 events they become 5 to 9. If there
    // are more than kRecentEvents, only the newest are kept.
    for (size_t i = missed.size() > kRecentEvents ? missed.size() - kRecentEvents : 0; i < missed.size(); ++i)
        seat->recent.emplace_back(seat->eventsTo - static_cast<int64_t>(missed.size() - i),
                                  std::make_shared<const std::string>(proto::Serialize({std::nullopt, missed[i]})));
    // -1 tells the client that no turn is running.
    int64_t turnRunMs = -1;
    if (room.referee)
        if (auto run = room.referee->TurnRunMs(nowMs)) turnRunMs = *run;
    // A device that kept nothing of the match (a game started again) rebuilds it from this.
    std::optional<proto::MatchSoFar> soFar;
    if (room.referee && room.referee->seated() && room.referee->record().matchId != 0)
        soFar = room.referee->SoFar();
    Send(c.peer, {id, proto::Rejoined{actor, Info(room, c.userId), std::move(missed), raisesHeard, turnRunMs,
                                      std::move(soFar)}});
}

// A lost connection ends in one of three ways: the seat of a match in play is held for the grace
// and the others are told, a room without a place time to live loses the member at once, and
// otherwise the place is kept quietly until its deadline.
void Registry::Drop(uint64_t conn, int64_t nowMs) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        auto seat = seats.find(conn);
        // The player already left, or a newer connection took over the seat.
        if (seat == seats.end()) return;
        Room& room = *seat->second.room;
        int actor = seat->second.actor;
        seats.erase(seat);
        for (size_t i = 0; i < room.members.size(); ++i) {
            Member& m = room.members[i];
            if (m.actor != actor) continue;
            if (HoldsSeats(room)) {
                int64_t graceMs = GraceOf(room);
                m.conn = 0;
                m.peer.reset();
                m.away = true;
                m.expiresAtMs = nowMs + graceMs;
                deadlines.emplace(m.expiresAtMs, room.options.name);
                Tell(room, actor, {std::nullopt, proto::PlayerAway{actor, graceMs}});
            } else if (room.options.playerTtlMs == 0) {
                // The seat entry is already erased; 0 keeps RemoveMember from erasing it again.
                m.conn = 0;
                RemoveMember(room, i, nowMs, out);
            } else {
                m.conn = 0;
                m.peer.reset();
                m.expiresAtMs = nowMs + room.options.playerTtlMs;
                deadlines.emplace(m.expiresAtMs, room.options.name);
            }
            break;
        }
    }
    Flush(out);
}

// Does the work of all deadlines reached by nowMs. An entry is just a room name, so what is really
// due is judged from the room's own times, and an outdated entry does no harm.
void Registry::Expire(int64_t nowMs) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> due;
        // Due names are taken out first because handling a room can add new deadlines to the same
        // container.
        while (!deadlines.empty() && deadlines.begin()->first <= nowMs) {
            due.push_back(std::move(deadlines.begin()->second));
            deadlines.erase(deadlines.begin());
        }
        for (const auto& name : due) {
            auto it = rooms.find(name);
            if (it == rooms.end()) continue;
            Room& room = *it->second;
            for (size_t i = 0; i < room.members.size();) {
                const Member& m = room.members[i];
                // A player who came back has a connection again and is passed over, though its old
                // deadline still arrives.
                if (m.conn == 0 && m.expiresAtMs <= nowMs) {
                    // Worked out beforehand, as the room cannot be asked once RemoveMember has
                    // closed it.
                    bool last = room.members.size() == 1 && room.options.emptyRoomTtlMs == 0;
                    RemoveMember(room, i, nowMs, out);
                    if (last) break;  // the room is closed
                } else {
                    ++i;
                }
            }
            // Looked up again because the loop above may have closed the room.
            it = rooms.find(name);
            if (it == rooms.end()) continue;
            // A room emptied at 1000 with 5000 to live closes at 6000. If someone entered and left
            // again at 4000, the entry for 6000 finds 9000 and leaves the room open.
            if (room.members.empty() && room.emptySinceMs >= 0 &&
                room.emptySinceMs + room.options.emptyRoomTtlMs <= nowMs) {
                CloseRoom(room);
                continue;
            }
            if (room.referee) {
                if (room.refereeQueuedMs <= nowMs) room.refereeQueuedMs = 0;  // its entry came
                room.referee->Expire(nowMs, Wall(nowMs));
                CollectRecord(room, out);
                QueueRefereeDeadline(room);  // a turn passed meanwhile: its own deadline
            }
        }
    }
    Flush(out);
}

// Finds the room where both users sit, in either order. A caller who is neither of them gets the
// same answer as when there is no such room.
MatchRoomCheck Registry::FindMatchRoom(int32_t caller, int32_t user1, int32_t user2) {
    std::lock_guard lock(mutex);
    MatchRoomCheck found;
    if (caller != user1 && caller != user2) return found;
    // The same two players may sit in more than one room (several connections): a room whose
    // match has not started comes first, else the repeat gets the started one.
    for (const auto& [conn, seat] : seats) {
        (void)conn;
        const Room& room = *seat.room;
        if (!room.referee || room.members.size() != 2) continue;
        const auto& a = room.members[0];
        const auto& b = room.members[1];
        bool holdsBoth = (a.userId == user1 && b.userId == user2) || (a.userId == user2 && b.userId == user1);
        if (!holdsBoth || (seat.actor != a.actor && seat.actor != b.actor)) continue;
        MatchRoomCheck check;
        check.room = room.options.name;
        auto map = room.options.props.find("map");
        check.map = map == room.options.props.end() ? "" : map->second;
        check.matchId = room.referee->record().matchId;
        check.status = check.matchId ? MatchRoomCheck::Status::AlreadyStarted : MatchRoomCheck::Status::Ok;
        // A room still waiting for its number ends the search; a started one is remembered and the
        // search goes on.
        if (check.status == MatchRoomCheck::Status::Ok) return check;
        if (found.status == MatchRoomCheck::Status::NoRoom) found = check;
    }
    return found;
}

// Looks for a room for two where the caller sits alone with no match bound. Failing that, it
// reports a started match against kHouseUserId.
MatchRoomCheck Registry::FindHouseRoom(int32_t caller) {
    std::lock_guard lock(mutex);
    MatchRoomCheck found;
    for (const auto& [conn, seat] : seats) {
        (void)conn;
        const Room& room = *seat.room;
        if (!room.referee || room.options.maxPlayers != 2) continue;
        const Member* me = nullptr;
        const Member* other = nullptr;
        // Sorts the members into the one this seat belongs to and the one across from it; `other`
        // stays null when the caller is alone.
        for (const auto& m : room.members) (m.actor == seat.actor ? me : other) = &m;
        if (!me || me->userId != caller) continue;
        MatchRoomCheck check;
        check.room = room.options.name;
        auto map = room.options.props.find("map");
        check.map = map == room.options.props.end() ? "" : map->second;
        check.matchId = room.referee->record().matchId;
        if (!other && !check.matchId) {
            check.status = MatchRoomCheck::Status::Ok;
            return check;
        }
        if (other && other->userId == house::kHouseUserId && check.matchId) {
            check.status = MatchRoomCheck::Status::AlreadyStarted;
            found = check;
        }
    }
    return found;
}

// Tests the room afresh under the lock, since it may have changed after FindHouseRoom answered:
// the caller must still be alone in it and connected. Entering as second member makes the caller
// White and seats the match.
bool Registry::SeatHouse(const std::string& name, int32_t caller, const Client& house, int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto it = rooms.find(name);
    if (it == rooms.end()) return false;
    Room& room = *it->second;
    bool alone = room.referee && !room.referee->seated() && room.options.maxPlayers == 2 && room.members.size() == 1 &&
                 room.members[0].userId == caller && room.members[0].conn != 0;
    if (!alone || seats.count(house.conn)) return false;
    EnterRoom(room, house, std::nullopt, nowMs);
    return true;
}

// Gives a room's match its number, once: it returns false when the room is gone, has no referee or
// is already bound.
bool Registry::BindMatch(const std::string& name, int32_t matchId, const std::string& city) {
    Outbox out;
    bool bound = false;
    {
        std::lock_guard lock(mutex);
        auto it = rooms.find(name);
        if (it != rooms.end() && it->second->referee && it->second->referee->record().matchId == 0) {
            auto& rec = it->second->referee->record();
            rec.matchId = matchId;
            if (rec.city.empty()) rec.city = city;
            matchRooms[matchId] = name;
            // Needs the number set above, as HoldsSeats reads it.
            WatchSeats(*it->second);
            // Hands on the starting state. A match decided before it had a number was not
            // collected earlier and goes out here as its final record.
            CollectRecord(*it->second, out, true);
            bound = true;
        }
    }
    Flush(out);
    return bound;
}

// Asks the live room first, then the decided records still being handed over. Neither having it
// means nullopt.
std::optional<MatchRecord> Registry::RecordOf(int32_t matchId) const {
    std::lock_guard lock(mutex);
    auto it = matchRooms.find(matchId);
    if (it != matchRooms.end()) {
        auto room = rooms.find(it->second);
        if (room != rooms.end() && room->second->referee) return room->second->referee->record();
    }
    auto handing = handingOver.find(matchId);
    if (handing != handingOver.end()) return handing->second.first;
    return std::nullopt;
}

// Calls the sink without the mutex, so a slow one does not hold up the rooms. Decided records
// leave handingOver only afterwards, so RecordOf still finds them while the sink is at work.
void Registry::Flush(Outbox& out) {
    if (onRecord)
        for (const auto& rec : out) onRecord(rec);
    std::lock_guard lock(mutex);
    for (const auto& rec : out) {
        if (!rec.decided()) continue;
        auto it = handingOver.find(rec.matchId);
        if (it != handingOver.end() && --it->second.second == 0) handingOver.erase(it);
    }
}

bool Registry::Seated(uint64_t conn) const {
    std::lock_guard lock(mutex);
    return seats.count(conn) > 0;
}

bool Registry::HasRoom(const std::string& name) const {
    std::lock_guard lock(mutex);
    return rooms.count(name) > 0;
}

// Members without a connection count too, as their place is still reserved.
bool Registry::HoldsPlace(const std::string& name, int32_t userId) const {
    std::lock_guard lock(mutex);
    auto it = rooms.find(name);
    if (it == rooms.end()) return false;
    for (const Member& m : it->second->members)
        if (m.userId == userId) return true;
    return false;
}

std::vector<proto::Create> Registry::OpenForRandomJoins() const {
    std::lock_guard lock(mutex);
    std::vector<proto::Create> out;
    for (const auto& [name, room] : rooms)
        if (Joinable(*room)) out.push_back(room->options);
    return out;
}

size_t Registry::RoomCount() const {
    std::lock_guard lock(mutex);
    return rooms.size();
}

// Needs a room with a referee. Suppose 105000 is queued and the first turn brings 75000: that is
// earlier and gets its own entry. A turn passed at 30000 moves the deadline to 95000, which is
// queued when the entry for 75000 comes.
void Registry::QueueRefereeDeadline(Room& room) {
    auto due = room.referee->Deadline();
    // Most events leave the deadline where it is, and a passed turn moves it later: an entry
    // each would keep a few dozen bytes per event for a turn's length. A later deadline is
    // queued when the entry before it comes (Expire); only an earlier one needs its own now.
    if (!due || (room.refereeQueuedMs != 0 && room.refereeQueuedMs <= *due)) return;
    deadlines.emplace(*due, room.options.name);
    room.refereeQueuedMs = *due;
}

// Counts outdated entries as well, since they stay until their time comes.
size_t Registry::QueuedDeadlines() const {
    std::lock_guard lock(mutex);
    return deadlines.size();
}

size_t Registry::MatchRoomCount() const {
    std::lock_guard lock(mutex);
    return matchRooms.size();
}

// Counts held match seats; places kept only by their time to live are not marked away.
size_t Registry::AwayCount() const {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& [name, room] : rooms)
        for (const auto& m : room->members) n += m.away ? 1 : 0;
    return n;
}

// Counts connections in rooms, so players who are away are left out.
size_t Registry::SeatedCount() const {
    std::lock_guard lock(mutex);
    return seats.size();
}

}  // namespace korvish::rooms
