#pragma once

#include <cstdint>
#include <vector>

#include "rules/Board.h"

namespace RulesBench {

// count positions reached by seeded random play of minPly..maxPly plies from the empty board,
// none of them decided. The generator is the standard mt19937_64, so the set is the same on every
// machine.
std::vector<AI_Korvish::Board> RandomPositions(int count, int minPly, int maxPly, uint64_t seed);

}  // namespace RulesBench
