#pragma once
// The referee of a match against the house player: there is no room to watch it, so the report
// carries the moves and they must show the result claimed. The player plays White and moves
// first, the house Black.
#include <optional>
#include <string>
#include <string_view>

namespace korvish::api {

enum class HouseClaim { PlayerWins, Draw };

struct HouseMatchCheck {
    std::string refusal;  // empty when the moves show the claim
    int playerMoves = 0;
    int houseMoves = 0;
    bool ok() const { return refusal.empty(); }
};

// Reads `movesText` (the rules library's move-list text), replays it from the empty board and
// checks that it ends in `claim`, and that the house never played a move after which the player
// could win at once while it had a move after which the player could not.
HouseMatchCheck CheckHouseMatch(std::string_view movesText, HouseClaim claim);

}  // namespace korvish::api
