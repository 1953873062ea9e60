/*
 * Runs the rooms of one server process, from the moment a socket is admitted until a match's
 * record is in the store. An admitted upgrade gets a handler whose session passes frames to the
 * shared registry, or to the cluster when another node has the room; the records the registry
 * hands out go through the writer into StoreRecords. A background thread drives the timers of both
 * registry and cluster. The calls about a match ask this process first and turn to the cluster or
 * the store when it has no answer. Construction and teardown follow a fixed order, because threads
 * and callbacks share these members.
 */
#include "server/rooms/RoomService.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "server/auth/UpgradeGate.h"
#include "server/rooms/RecordJson.h"
#include "server/rooms/VoidMatch.h"
#include "server/store/Sql.h"

namespace korvish::rooms {

namespace proto = korvish::protocol;

namespace {

// Lets the registry talk to a socket through the Peer interface alone. It shares ownership of the
// link, so the link stays valid for as long as a room still holds this peer.
class LinkPeer : public Peer {
public:
    explicit LinkPeer(std::shared_ptr<http::SocketLink> link) : link(std::move(link)) {}
    void Deliver(Frame frame) override { link->Send(std::move(frame)); }
    void PingEvery(int seconds) override { link->PingEvery(seconds); }

private:
    std::shared_ptr<http::SocketLink> link;
};

// Ties one socket to one RoomSession. The link is held here as well as in the client's peer,
// because closing the connection is not something a Peer can do.
class RoomHandler : public http::SocketHandler {
public:
    RoomHandler(Registry& registry, const SessionSettings& settings, Client client,
                std::shared_ptr<http::SocketLink> link, ClusterRooms* cluster, util::RateLimiter& perPlayer,
                const std::atomic<bool>& draining, IdentityLookup identities)
        : session(registry, settings, std::move(client), cluster, &perPlayer, &draining, std::move(identities)),
          link(std::move(link)) {}

    void OnOpen() override { session.Open(); }
    bool OnText(std::string_view text) override {
        // False comes back only when the flood limit is reached, and by then the session has
        // already sent its Disconnected message. Malformed or refused requests return true and
        // keep the connection open.
        if (session.Frame(text, NowMs())) return true;
        link->Close(nullptr);
        return false;
    }
    void OnBadFrame(const char* why) override {
        // The error carries no request id, since no message was parsed from which to take one. The
        // connection is not closed here.
        link->Send(std::make_shared<const std::string>(
            proto::Serialize({std::nullopt, proto::Error{std::string(why)}})));
    }
    void OnClose() override { session.Closed(NowMs()); }

private:
    RoomSession session;
    std::shared_ptr<http::SocketLink> link;
};

}  // namespace

// The steady clock does not jump when the system time is set, so deadlines built on it hold. Its
// values mean nothing outside this run; stored times use WallSeconds instead.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Names a process that has no cluster node: "solo-" and 16 random hex digits, 21 characters in
// all. Each run draws a new name, which is how the match sweep tells its own matches from those of
// an earlier run.
std::string NewInstanceId() {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    std::string id = "solo-";
    for (int i = 0; i < 16; ++i) id += hex[random() % 16];
    return id;
}

int64_t WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The initializers lean on the order in which the header declares the members: settings, store and
// self come before writer, whose callbacks use them, and writer comes before rooms, which puts
// records into it.
RoomService::RoomService(store::Store& store, RoomServiceSettings s, cluster::Node* node, auth::UpgradeTickets* tickets)
    : settings(std::move(s)),
      store(store),
      node(node),
      self(node ? node->id() : NewInstanceId()),
      admissions(store, tickets),
      writer([this](const MatchRecord& record) { StoreRecords({record}); }, settings.records,
             [this](const std::vector<MatchRecord>& records) { StoreRecords(records); }),
      rooms([&] {
          RegistrySettings r = settings.registry;
          int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
          // Adding this offset to a NowMs value gives wall-clock milliseconds. With a wall time of
          // 1,700,000,000,000 and NowMs at 5,000 it is 1,699,999,995,000. It is taken once, so
          // later changes to the system clock are not followed.
          r.wallOffsetMs = wall - NowMs();
          return r;
      }(), [this](const MatchRecord& record) { writer.Put(record); }),
      perPlayer(settings.session.createRate, settings.session.createBurst),
      houses(std::make_unique<HousePool>(settings.house.threads)) {
    settings.socket.maxFrameBytes = settings.session.maxFrameBytes;
    // Serialized once and shared by all connections, as every upgrade copies these socket settings
    // into its answer.
    settings.socket.overflowFrame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::Disconnected{"send queue full: the client does not read"}}));
    if (node) {
        cluster = std::make_unique<ClusterRooms>(rooms, *node);
        // Another node's request goes straight to SeatHouseHere and not to SeatHouse, so it can't
        // be forwarded a second time. The seater is set before Attach so that it is in place by
        // then.
        cluster->SetHouseSeater([this](const std::string& room, int32_t caller, int32_t matchId,
                                       const std::string& city, int matchCount) {
            return SeatHouseHere(room, caller, matchId, city, matchCount);
        });
        cluster->Attach();
    }
    // Started last, when everything it touches exists. The flag is read once per lap, so stopping
    // waits for the current sleep and one more pass over the timers.
    sweeper = std::thread([this] {
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.sweepMs));
            rooms.Expire(NowMs());
            if (cluster) cluster->Expire(NowMs());
        }
    });
}

RoomService::~RoomService() {
    // Each house leaves its room on the way out, while the registry is still here.
    houses.reset();
    // The match sweep asks both writer and rooms which matches are still held, so it goes while
    // both are alive.
    sweep.reset();
    stopping = true;
    // The sweeper calls into cluster, so it must have ended before cluster is destroyed.
    if (sweeper.joinable()) sweeper.join();
    cluster.reset();
    // Last, so that records put by the steps above can still be written.
    writer.Stop(5000);
}

void RoomService::BeginDrain() {
    // Every open session holds a reference to this flag and reads it on each frame, so connections
    // made before the drain are affected too. Nothing here sets it back.
    draining = true;
    if (cluster) cluster->BeginDrain();
}

bool RoomService::Drained() const {
    // A player connected here to a room of another node plays its match through this node: cutting
    // it off would lose the match for it as surely as closing a room of this node.
    return rooms.MatchRoomCount() == 0 && writer.Depth() == 0 && (!cluster || cluster->PlayingElsewhereCount() == 0);
}

// Serves both the single and the batch callback of the writer. All records of a call share one
// transaction and one timestamp, so an exception leaves none of them stored and reaches the
// writer.
void RoomService::StoreRecords(const std::vector<MatchRecord>& records) {
    try {
        const int64_t now = WallSeconds();
        store.RunUnit(std::nullopt, now, [&](store::Store& tx) {
            for (const MatchRecord& record : records) {
                tx.SaveMatchRecord(record.matchId, RecordToJson(record), self, record.decided(), now);
                // A match that ended before its first move is void: the record and the fee back
                // commit together, whether or not any device asks (refundmatch).
                const VoidVerdict voided = VoidOf(record, settings.registry.referee.loadingWaitMs);
                if (!voided.isVoid) continue;
                store::Match closed;
                std::vector<store::Refund> refunds;
                store::Result r = tx.RefundMatch(record.matchId, voided.refundTo, now, closed, refunds);
                // A refused refund is only logged. The loop goes on, so this record and the rest
                // of the batch are still saved.
                if (!r.ok())
                    std::fprintf(stderr, "error: void match %d not refunded: %s\n", record.matchId, r.message.c_str());
            }
            return std::string();
        });
    } catch (const store::DbError& e) {
        // The match is bound inside the request that starts it: its row is committed a moment
        // after the room hands over its first state.
        if (e.sqlState == "23503") throw RecordWriter::NotYet(e.what());
        throw;
    }
}

void RoomService::SweepMatches(MatchSweep::Settle settle) {
    MatchSweepSettings sweepSettings = settings.matchSweep;
    sweepSettings.loadingWaitMs = settings.registry.referee.loadingWaitMs;
    // A match counts as held while its record waits in the writer or its room is open here, even
    // if the store does not show its latest state.
    auto holds = [this](int32_t matchId) { return writer.Waiting(matchId) || rooms.RecordOf(matchId).has_value(); };
    // Three answers: true for a live node, false for a gone one, and empty when Redis could not be
    // asked. A failed command must not read as false, or a live node's matches would look
    // abandoned.
    auto alive = [this](const std::string& id) -> std::optional<bool> {
        // Alone, any other name is an earlier run of this process.
        if (!node) return false;
        try {
            return node->Command({"EXISTS", "korvish:alive:" + id}).integer == 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: cluster: match sweep cannot tell whether node %s lives: %s\n", id.c_str(),
                         e.what());
            return std::nullopt;
        }
    };
    // Alone there is no Redis that could restart and hide a live node for a moment.
    if (!node) sweepSettings.goneAfterMs = 0;
    sweep = std::make_unique<MatchSweep>(store, self, holds, alive, std::move(settle), sweepSettings);
    sweep->Start();
}

void RoomService::Register(http::Router& router) {
    router.Upgrade(kRoomsPath, [this](const http::Request& request) { return Upgrade(request); });
}

http::UpgradeAnswer RoomService::Upgrade(const http::Request& request) {
    http::UpgradeAnswer answer;
    // Without a refusal the admission must carry a user, because the opener below dereferences
    // id.user.
    auth::Admission admission = admissions.Admit(request);
    if (admission.refusal) {
        answer.refusal = std::move(*admission.refusal);
        return answer;
    }
    const auth::DeviceIdentity& id = admission.id;
    answer.limits = settings.socket;
    answer.protocol = admission.protocol;
    answer.deviceKey = id.hash;
    // The connection keeps its answer while it lives: the opener holds no link, or the link would
    // hold itself.
    answer.open = [this, conn = nextConn.fetch_add(1), user = *id.user](std::shared_ptr<http::SocketLink> link)
        -> std::shared_ptr<http::SocketHandler> {
        Client client{conn, user, std::make_shared<LinkPeer>(link)};
        return std::make_shared<RoomHandler>(rooms, settings.session, std::move(client), std::move(link), cluster.get(),
                                             perPlayer, draining, [this](int32_t userId) {
                                                 // Reads the store on every call, so a changed alias
                                                 // or a newly owned design counts at once. An unknown
                                                 // user gives an empty result, which the session
                                                 // answers with a refusal.
                                                 std::optional<ShownIdentity> shown;
                                                 if (auto user = store.GetUser(userId)) {
                                                     shown = ShownIdentity{user->alias, user->avatarId, {}};
                                                     for (const auto& d : user->owned) shown->owned.push_back(d.avatarId);
                                                 }
                                                 return shown;
                                             });
    };
    return answer;
}

}  // namespace korvish::rooms

namespace korvish::rooms {

MatchRoom RoomService::FindMatchRoom(int32_t caller, int32_t user1, int32_t user2) {
    MatchRoomCheck check = rooms.FindMatchRoom(caller, user1, user2);
    // The two may play in a room of another node of the cluster.
    if (check.status == MatchRoomCheck::Status::NoRoom && cluster)
        check = cluster->FindMatchRoomElsewhere(caller, user1, user2);
    MatchRoom out;
    // Any status but NoRoom counts as found, and the caller gets the room, map and match id as the
    // check left them.
    out.found = check.status != MatchRoomCheck::Status::NoRoom;
    out.room = check.room;
    out.map = check.map;
    out.matchId = check.matchId;
    return out;
}

bool RoomService::BindMatch(const std::string& room, int32_t matchId, const std::string& city) {
    if (rooms.BindMatch(room, matchId, city)) return true;
    // The cluster is asked only when the room is not here. If a local room refuses the match, that
    // refusal is final.
    return cluster && !rooms.HasRoom(room) && cluster->BindMatchElsewhere(room, matchId, city);
}

std::optional<std::string> RoomService::RecordJson(int32_t matchId) {
    // The places are asked in the order a record travels: open room, writer, store. A decided
    // stored record is final and returned at once; an undecided one is kept as the fallback.
    if (auto open = rooms.RecordOf(matchId)) return RecordToJson(*open);
    if (auto pending = writer.Pending(matchId)) return RecordToJson(*pending);
    std::optional<std::string> stored = store.MatchRecordOf(matchId);
    if (stored) {
        auto record = RecordFromJson(*stored);
        if (record && record->decided()) return stored;
    }
    // Still in play in a room of another node of the cluster, which has its newest state; the
    // stored one when that node is gone.
    if (cluster)
        if (auto elsewhere = cluster->RecordElsewhere(matchId)) return elsewhere;
    return stored;
}

MatchVerdict RoomService::Verdict(int32_t matchId) {
    std::optional<MatchRecord> record = rooms.RecordOf(matchId);
    if (!record) record = writer.Pending(matchId);
    if (!record) {
        if (auto stored = store.MatchRecordOf(matchId)) record = RecordFromJson(*stored);
    }
    MatchVerdict v;
    // An undecided or missing record leaves the verdict at its defaults, so callers must check
    // decided before they read winner or the refund.
    if (record && record->decided()) {
        v.decided = true;
        v.winner = record->winner;
        VoidVerdict voided = VoidOf(*record, settings.registry.referee.loadingWaitMs);
        v.isVoid = voided.isVoid;
        v.refundTo = voided.refundTo;
    }
    return v;
}

MatchRoom RoomService::FindHouseRoom(int32_t caller) {
    MatchRoomCheck check = rooms.FindHouseRoom(caller);
    // The player may wait in a room of another node of the cluster.
    if (check.status == MatchRoomCheck::Status::NoRoom && cluster) check = cluster->FindHouseRoomElsewhere(caller);
    MatchRoom out;
    out.found = check.status != MatchRoomCheck::Status::NoRoom;
    out.room = check.room;
    out.map = check.map;
    out.matchId = check.matchId;
    return out;
}

HouseSeating RoomService::SeatHouse(const std::string& room, int32_t caller, int32_t matchId,
                                    const std::string& city, int matchCount) {
    constexpr const char* kLeft = "the player no longer waits alone in the room";
    // Without a cluster an unknown room is also tried here, and the failed seating becomes the
    // refusal.
    if (!cluster || rooms.HasRoom(room)) {
        if (SeatHouseHere(room, caller, matchId, city, matchCount)) return {true, ""};
        return {false, kLeft};
    }
    switch (cluster->SeatHouseElsewhere(room, caller, matchId, city, matchCount)) {
        case ClusterRooms::Seating::Seated: return {true, ""};
        case ClusterRooms::Seating::Refused: return {false, kLeft};
        case ClusterRooms::Seating::NoAnswer: break;
    }
    // Kept apart from a refusal: silence does not tell whether the player still waits.
    return {false, "the server that holds the room did not answer in time"};
}

bool RoomService::SeatHouseHere(const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                                int matchCount) {
    HouseGame game;
    game.room = room;
    game.matchId = matchId;
    game.city = city;
    game.opponent = caller;
    game.matchCount = matchCount;
    // The time is shifted up 20 bits before it is mixed with the random value: at NowMs 5,000 it
    // contributes 5,242,880,000.
    game.disguise = house::DrawDisguise(std::random_device{}() ^ (uint64_t(NowMs()) << 20));
    auto player = std::make_shared<HousePlayer>(rooms, nextConn.fetch_add(1), std::move(game), settings.house);
    // Seating comes before binding, and the house starts to play only after both succeed. If the
    // bind fails the house leaves again, so the room does not keep an opponent without a match.
    if (!rooms.SeatHouse(room, caller, player->client(), NowMs())) return false;
    if (!rooms.BindMatch(room, matchId, city)) {
        rooms.Leave(player->client(), std::nullopt, NowMs());
        return false;
    }
    player->Start(*houses);
    return true;
}

}  // namespace korvish::rooms
