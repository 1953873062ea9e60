#pragma once
// What the web API asks of the room service about matches: the room that holds exactly the two
// players (or the player waiting for the house), binding a match number to it, seating the house,
// and the room's record of the match. RoomService implements it; the API sees rooms through nothing else.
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

// Whether the house sat down; if not, why (for the player's answer).
struct HouseSeating {
    bool seated = false;
    std::string why;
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

    // Matches against the house (the server's computer player). The two-player match room where
    // `caller` waits alone (found, matchId 0), else one where it already plays the house; on any
    // node of a cluster.
    virtual MatchRoom FindHouseRoom(int32_t caller) = 0;
    // Seats the house opposite `caller` in `room` for match `matchId` of `city` and binds the match
    // to the room, on the room's node; not seated (nothing seated or bound) when the caller no
    // longer waits there alone, or when the room's node did not answer within its deadline.
    // `matchCount` is the caller's: the disguised opponent's choice reads it.
    virtual HouseSeating SeatHouse(const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                                   int matchCount) = 0;
};

}  // namespace korvish::rooms
