#pragma once
// The room service at /korvish/rooms: the upgrade check (a registered device, whose user is the
// player's userId in every room), one RoomSession per connection, the registry, and a sweeper
// that runs the registry's timers. Match records reach the store through `onRecord`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "server/auth/DeviceCheck.h"
#include "server/http/Router.h"
#include "server/rooms/Registry.h"
#include "server/rooms/RoomSession.h"

namespace korvish::rooms {

constexpr const char* kRoomsPath = "/korvish/rooms";

struct RoomServiceSettings {
    SessionSettings session;
    http::SocketLimits socket;
    RegistrySettings registry;
    int sweepMs = 10;            // how often reserved places, empty rooms and turns are looked at
};

// Monotonic milliseconds, the registry's time.
int64_t NowMs();

class RoomService {
public:
    RoomService(store::Store& store, RoomServiceSettings settings, Registry::RecordSink onRecord);
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    void Register(http::Router& router);
    Registry& registry() { return rooms; }

private:
    http::UpgradeAnswer Upgrade(const http::Request& request);

    RoomServiceSettings settings;
    auth::DeviceCheck devices;
    Registry rooms;
    std::atomic<uint64_t> nextConn{1};
    std::atomic<bool> stopping{false};
    std::thread sweeper;
};

}  // namespace korvish::rooms
