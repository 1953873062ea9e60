#pragma once
// One connection's side of the room service, free of sockets: reads each text frame once into a
// typed request, applies the connection's rate limit, and hands the request to the registry.
// The transport calls Open once, Frame for every text frame in arrival order, and Closed once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/rooms/Registry.h"
#include "server/rooms/SessionRouter.h"
#include "server/util/RateLimiter.h"

namespace korvish::rooms {

struct SessionSettings {
    size_t maxFrameBytes = 4096;
    double ratePerSecond = 50;   // requests per connection; 0 turns limiting off
    double rateBurst = 100;
    // Rooms one player may create a second over all its connections, and in a burst (RoomService).
    double createRate = 2;
    double createBurst = 10;
    // Requests over the limit are answered with an error; this many refused before the client
    // has rested until its burst is whole again close the connection.
    int floodLimit = 200;
};

// A player's name and designs as the server holds them: what it may show its opponent.
struct ShownIdentity {
    std::string alias;
    int32_t avatarId = 0;          // the one chosen (0: none yet)
    std::vector<int32_t> owned;
};
// Reads them for a player (nullopt: the server could not); may throw.
using IdentityLookup = std::function<std::optional<ShownIdentity>(int32_t userId)>;

class RoomSession {
public:
    // With a `router`, requests that concern rooms of other nodes go through it. With
    // `perPlayerCreates`, the player's creates over all its connections take from one budget.
    // While `*draining` is true (the node is stopping) no new room is made or entered; a player
    // may still take back its own place in a room of this node. With `identities`, the name and
    // design a player shows its opponent (SetEnemyAvatar) must be its own as the server holds them.
    RoomSession(Registry& registry, const SessionSettings& settings, Client client, SessionRouter* router = nullptr,
                util::RateLimiter* perPlayerCreates = nullptr, const std::atomic<bool>* draining = nullptr,
                IdentityLookup identities = {});

    void Open();
    // Handles one frame. Returns false when the connection must close (a flood); the cause
    // has been sent.
    bool Frame(std::string_view text, int64_t nowMs);
    void Closed(int64_t nowMs);

private:
    bool Allow(int64_t nowMs);
    // Answers a request for new play while the node drains; false when it is not such a request.
    bool RefusedWhileDraining(const protocol::ClientMessage& in);
    // Why the SetEnemyAvatar in `raise` shows what is not the player's own; nullopt when it does
    // (or when it is not one, or its shape is wrong: the referee refuses that).
    std::optional<std::string> NotOwnIdentity(const protocol::Raise& raise);
    void Reply(const protocol::ServerMessage& m);

    Registry& registry;
    SessionRouter* router;
    util::RateLimiter* perPlayer;
    const std::atomic<bool>* draining;
    IdentityLookup identities;
    const SessionSettings& settings;
    Client client;
    double tokens;
    int64_t refilledAtMs = -1;
    int refusedSinceRested = 0;
};

}  // namespace korvish::rooms
