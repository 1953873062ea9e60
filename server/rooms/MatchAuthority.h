#pragma once
// What the web API asks of the room service about matches between two humans: the room that
// holds exactly those two players, binding a match number to it, and the room's record of the
// match. RoomService implements it; the API sees rooms through nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvish::rooms {

struct MatchRoom {
    bool found = false;
    std::string room;
    std::string map;        // the room's "map" property; empty for a friend room
    int32_t matchId = 0;    // the match already started in this room, if any
};

struct MatchVerdict {
    bool decided = false;
    int32_t winner = -1;    // -1 for a draw
    // Ended before its first move by a departure: no result, the fee back to these (VoidMatch.h).
    bool isVoid = false;
    std::vector<int32_t> refundTo;
};

class MatchAuthority {
public:
    virtual ~MatchAuthority() = default;
    // The two-player room where `caller` sits with exactly `user1` and `user2`.
    virtual MatchRoom FindMatchRoom(int32_t caller, int32_t user1, int32_t user2) = 0;
    // Binds the new match number to the room; false when the room is gone or already bound.
    virtual bool BindMatch(const std::string& room, int32_t matchId, const std::string& city) = 0;
    // The record of match `matchId` as JSON text, from its open room or as stored.
    virtual std::optional<std::string> RecordJson(int32_t matchId) = 0;
    virtual MatchVerdict Verdict(int32_t matchId) = 0;
};

}  // namespace korvish::rooms
