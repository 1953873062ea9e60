#pragma once
// Where a RoomSession sends what the registry of this process does not hold alone: the rooms of
// other nodes of a cluster (ClusterRooms). Called in the connection's order.
#include <cstdint>
#include <string_view>

#include "server/rooms/Registry.h"

namespace korvish::rooms {

class SessionRouter {
public:
    virtual ~SessionRouter() = default;
    virtual void Opened(const Client& c) = 0;
    // True when the request was handled; false leaves it to the registry.
    virtual bool Handle(const Client& c, std::string_view text, const protocol::ClientMessage& m, int64_t nowMs) = 0;
    virtual void Closed(const Client& c) = 0;
};

}  // namespace korvish::rooms
