#pragma once

#include <cstdint>

namespace AI_Korvish {

inline constexpr int32_t MINSCORE = -10000000;
inline constexpr int32_t MAXSCORE = 10000000;
inline constexpr int32_t NOMOVES = 10000001;  // a position without successors
inline constexpr int32_t TIMEUP = 10000002;   // the timed search ran out of time
inline constexpr int32_t WINSCORE = 1000000;

}  // namespace AI_Korvish
