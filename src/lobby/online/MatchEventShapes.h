#pragma once
// The in-match messages' codes and the shape each one's content must have. Both ends run this
// program, so an event of another shape is not ours: it is dropped whole before anything acts on
// it. Pure functions, no state.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lobby {

enum MatchEventCode : uint8_t {
  SetEnemyAvatarCode = 1,
  LoadedLoadingSceneCode = 2,
  LoadedGameSceneCode = 3,
  StartEnemyTimerCode = 4,
  PlaceAndRotateCode = 5,
  ChangeTurnCode = 6,
  SetMatchIDCode = 7,
};

// True when `content` has the shape of the code's table row; otherwise false with `why`. Codes
// outside 1-7 are not checked here (they are nobody's and get ignored).
bool MatchEventContentIsValid(uint8_t code, const nlohmann::json& content, std::string& why);

}  // namespace lobby
