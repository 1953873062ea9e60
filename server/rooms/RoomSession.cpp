#include "server/rooms/RoomSession.h"

#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/Overload.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace korvish::rooms {

namespace proto = korvish::protocol;

RoomSession::RoomSession(Registry& registry, const SessionSettings& settings, Client client, SessionRouter* router,
                         util::RateLimiter* perPlayer, const std::atomic<bool>* draining, IdentityLookup identities)
    : registry(registry),
      router(router),
      perPlayer(perPlayer),
      draining(draining),
      identities(std::move(identities)),
      settings(settings),
      client(std::move(client)),
      tokens(settings.rateBurst) {}

void RoomSession::Reply(const proto::ServerMessage& m) {
    client.peer->Deliver(std::make_shared<const std::string>(proto::Serialize(m)));
}

void RoomSession::Open() {
    if (router) router->Opened(client);
    Reply({std::nullopt, proto::Connected{}});
}

bool RoomSession::Allow(int64_t nowMs) {
    if (settings.ratePerSecond <= 0) return true;
    if (refilledAtMs >= 0 && nowMs > refilledAtMs)
        tokens = std::min(settings.rateBurst, tokens + (nowMs - refilledAtMs) * settings.ratePerSecond / 1000.0);
    refilledAtMs = std::max(refilledAtMs, nowMs);
    // A client that rested until its burst was whole again is no longer flooding. Nothing else
    // forgives refusals: a request let through now and then by the refill would make the cut-off
    // depend on how fast the server reads the flood.
    if (tokens >= settings.rateBurst) refusedSinceRested = 0;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

bool RoomSession::Frame(std::string_view text, int64_t nowMs) {
    if (!Allow(nowMs)) {
        if (++refusedSinceRested >= settings.floodLimit) {
            Reply({std::nullopt, proto::Disconnected{"too many requests"}});
            return false;
        }
        Reply({std::nullopt, proto::Error{"too many requests; slow down"}});
        return true;
    }
    auto in = proto::ParseClientMessage(text, settings.maxFrameBytes);
    if (!in.ok()) {
        Reply({in.id, proto::Error{in.error}});
        return true;
    }
    const auto id = in->id;
    if (RefusedWhileDraining(*in)) return true;
    // Checked here, where the player's connection is, before the room sees it (on this node or
    // another): the opponent is shown the sender as the server knows it.
    if (const auto* raise = std::get_if<proto::Raise>(&in->op)) {
        if (auto why = NotOwnIdentity(*raise)) {
            Reply({id, proto::Refused{raise->code, *why}});
            return true;
        }
    }
    // Rooms are made against one budget per player, over all its connections: more connections
    // buy no more rooms. Only a room made takes from it (a name already taken costs nothing).
    const bool create = std::holds_alternative<proto::Create>(in->op) && perPlayer && perPlayer->Enabled();
    const std::string player = create ? std::to_string(client.userId) : std::string();
    const auto at = util::RateLimiter::Clock::time_point(std::chrono::milliseconds(nowMs));
    if (create && !perPlayer->Ready(player, at)) {
        Reply({id, proto::CreateFailed{"too many rooms created; wait a moment"}});
        return true;
    }
    if (router && !std::holds_alternative<proto::Ping>(in->op) && router->Handle(client, text, *in, nowMs)) {
        if (create) perPlayer->Allow(player, at);  // handled through the cluster: counted, made or not
        return true;
    }
    std::visit(proto::Overload{[&](const proto::JoinLobby&) { registry.JoinLobby(client, id); },
                        [&](const proto::JoinRandom& m) { registry.JoinRandom(client, m, id, nowMs); },
                        [&](const proto::Create& m) {
                            if (registry.Create(client, m, id, nowMs) && create) perPlayer->Allow(player, at);
                        },
                        [&](const proto::Join& m) { registry.Join(client, m, id, nowMs); },
                        [&](const proto::Leave&) { registry.Leave(client, id, nowMs); },
                        [&](const proto::Raise& m) { registry.Raise(client, m, id, nowMs); },
                        [&](const proto::Rejoin& m) { registry.Rejoin(client, m, id, nowMs); },
                        [&](const proto::Ping&) { Reply({id, proto::Pong{}}); }},
               in->op);
    return true;
}

std::optional<std::string> RoomSession::NotOwnIdentity(const proto::Raise& raise) {
    if (!identities || raise.code != proto::SetEnemyAvatarEvent) return std::nullopt;
    auto parsed = proto::ParseMatchEvent(raise.code, raise.content);
    if (!parsed.ok()) return std::nullopt;
    const auto& shown = std::get<proto::SetEnemyAvatar>(*parsed.value);
    if (shown.userID != client.userId) return std::nullopt;  // the referee's refusal
    // Once a match per player: a read of the player's record, as the upgrade made one.
    std::optional<ShownIdentity> own;
    try {
        own = identities(client.userId);
    } catch (const std::exception&) {
        own.reset();
    }
    if (!own) return "the server could not check SetEnemyAvatar; try again";
    if (shown.alias != own->alias) return "SetEnemyAvatar must carry the sender's alias as the server holds it";
    bool owns = shown.avatarID == own->avatarId;
    for (int32_t design : own->owned) owns = owns || shown.avatarID == design;
    if (!owns) return "SetEnemyAvatar must carry a design the sender owns";
    return std::nullopt;
}

bool RoomSession::RefusedWhileDraining(const proto::ClientMessage& in) {
    if (!draining || !draining->load(std::memory_order_relaxed)) return false;
    // The client finds another node: the proxy sends new connections only to ready ones.
    static const char* kReason = "this server is stopping; connect again";
    if (std::holds_alternative<proto::Create>(in.op)) {
        Reply({in.id, proto::CreateFailed{kReason}});
        return true;
    }
    if (std::holds_alternative<proto::JoinRandom>(in.op)) {
        Reply({in.id, proto::JoinRandomFailed{kReason}});
        return true;
    }
    if (const auto* join = std::get_if<proto::Join>(&in.op); join && !registry.HoldsPlace(join->name, client.userId)) {
        Reply({in.id, proto::JoinFailed{kReason}});
        return true;
    }
    return false;
}

void RoomSession::Closed(int64_t nowMs) {
    if (router) router->Closed(client);
    registry.Drop(client.conn, nowMs);
}

}  // namespace korvish::rooms
