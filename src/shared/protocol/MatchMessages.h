#pragma once
// The seven in-match events two devices exchange through a match room, as typed records. An
// event travels as the room service's `raise`/`event` with a one-byte code and a content array;
// these readers check a content's shape (element count, types, ranges) and give the record.
//
//   Code  Event               Receivers  Content
//   1     SetEnemyAvatar      others     [int avatarID, string alias, int userID]
//   2     LoadedLoadingScene  others     []
//   3     LoadedGameScene     others     []
//   4     StartEnemyTimer     others     []
//   5     PlaceAndRotate      others     [int row 0..5, int column 0..5, string quadrant "00"|"01"|"10"|"11", int angle -90|90]
//   6     ChangeTurn          all        []
//   7     SetMatchID          others     [int match number]
//
// Integers are 32-bit signed. Codes outside 1..7 are not in-match events (IsMatchEventCode).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "shared/protocol/Parsed.h"
#include "shared/protocol/RoomMessages.h"

namespace korvish::protocol {

enum MatchEventCode : int {
    SetEnemyAvatarEvent = 1,
    LoadedLoadingSceneEvent = 2,
    LoadedGameSceneEvent = 3,
    StartEnemyTimerEvent = 4,
    PlaceAndRotateEvent = 5,
    ChangeTurnEvent = 6,
    SetMatchIDEvent = 7,
};

constexpr size_t kMaxAliasChars = 20;   // the web API's limit on aliases

struct SetEnemyAvatar {
    int32_t avatarID = 0;
    std::string alias;
    int32_t userID = 0;
};
struct LoadedLoadingScene {};
struct LoadedGameScene {};
struct StartEnemyTimer {};
struct PlaceAndRotate {
    int32_t row = 0;          // xPos, 0..5 from the top
    int32_t column = 0;       // yPos, 0..5 from the left
    std::string quadrant;     // "00", "01", "10", "11"
    int32_t angle = 0;        // -90 clockwise, +90 anticlockwise
};
struct ChangeTurn {};
struct SetMatchID {
    int32_t matchId = 0;
};

using MatchEvent = std::variant<SetEnemyAvatar, LoadedLoadingScene, LoadedGameScene, StartEnemyTimer, PlaceAndRotate,
                                ChangeTurn, SetMatchID>;

bool IsMatchEventCode(int code);
// The receivers the game raises each code to.
Receivers MatchEventReceivers(int code);

// Reads the content of event `code` (1..7). A content of the wrong shape gives `error`.
Parsed<MatchEvent> ParseMatchEvent(int code, const nlohmann::json& content);

int MatchEventCodeOf(const MatchEvent& event);
nlohmann::json MatchEventContent(const MatchEvent& event);
// The `raise` request that sends `event` to the receivers of its code.
Raise ToRaise(const MatchEvent& event);

}  // namespace korvish::protocol
