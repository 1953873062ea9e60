#pragma once
// A match against the house as far as a benchmark plays it through the room service: the player
// waits alone in a closed room of the city (the house sits down there once the match is started
// with startmatch), plays White's first turn and leaves, so that the room's record has the house
// as the winner and finishmatch with Winner=65 settles it.
#include <cstdio>
#include <string>

#include "tests/server/RoomClient.h"

namespace korvish::bench {

// Makes room `name` of `city` on the open connection `room` and waits until the player sits in it.
inline bool WaitForTheHouse(test::RoomClient& room, const std::string& name, const std::string& city) {
    room.Send({{"op", "create"}, {"name", name}, {"maxPlayers", 2}, {"open", false}, {"visible", false},
               {"props", {{"map", city}}}});
    for (std::optional<nlohmann::json> f; (f = room.Next());) {
        if ((*f)["op"] == "joined") return true;
        if ((*f)["op"] == "createFailed") {
            std::fprintf(stderr, "room %s not made: %s\n", name.c_str(), f->dump().c_str());
            return false;
        }
    }
    return false;
}

// White's first turn, then the player leaves: the house has won. True once the room said "left".
inline bool LoseToTheHouse(test::RoomClient& room) {
    room.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {0, 0, "00", -90}}});
    room.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", nlohmann::json::array()}});
    bool passed = false;
    for (std::optional<nlohmann::json> f; !passed && (f = room.Next());) {
        if ((*f)["op"] == "refused") {
            std::fprintf(stderr, "refused: %s\n", f->dump().c_str());
            return false;
        }
        passed = (*f)["op"] == "event" && (*f)["code"] == 6 && (*f)["actor"] == 1;
    }
    if (!passed) return false;
    room.Send({{"op", "leave"}});
    return room.Until("left").has_value();
}

// Leaves a room whose match did not start.
inline void LeaveRoom(test::RoomClient& room) {
    room.Send({{"op", "leave"}});
    room.Until("left");
}

}  // namespace korvish::bench
