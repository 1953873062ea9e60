#pragma once
// What a match costs and pays, in one place for the game and the server.
//
// Entry fee: taken from each human player when the match starts; a player whose coins equal the
// fee may play. Prize: the winner gets the city's prize; in a draw each human gets the draw
// reward, 0.7 x prize (below); a loss pays nothing. Leaderboard points: 3 for a win, 1 for a draw,
// 0 for a loss. A fresh player starts with 200 coins and designs 1-3 (the catalogue's
// "starterDesigns" may name others).
#include <cstdint>
#include <vector>

namespace korvish::economy {

enum class MatchOutcome : int { Win = 0, Draw = 1, Loss = 2 };

inline constexpr int32_t kStartingCoins = 200;
inline const std::vector<int32_t> kDefaultStarterDesigns{1, 2, 3};
inline constexpr int32_t kWinPoints = 3;
inline constexpr int32_t kDrawPoints = 1;

// prize x 0.7 in single precision, rounded to the nearest whole number with a half going to the
// even neighbour (15 -> 10.5 -> 10, 25 -> 17.5 -> 18, 5 -> 3.5 -> 4). Computed in whole numbers,
// free of the floating-point rounding mode, so every machine and thread gets the same figure.
int32_t DrawReward(int32_t prize);

// The coins a player gets for the outcome of a match in a city with this prize.
int32_t MatchReward(MatchOutcome outcome, int32_t prize);
// The leaderboard points for the outcome.
int32_t MatchPoints(MatchOutcome outcome);
// True when a player with `coins` may pay the entry fee `fee`.
constexpr bool CanPayEntryFee(int64_t coins, int64_t fee) { return coins >= fee; }

}  // namespace korvish::economy
