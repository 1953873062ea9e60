#pragma once

// Successor generation written the plain way: a bit-by-bit quadrant turn from the index tables,
// a set-bit count that shifts one bit at a time, and std::unordered_set for duplicates. The
// benchmarks measure the library against it and the tests use it as an independent reference.

#include <cstdint>
#include <vector>

#include "rules/Board.h"

namespace LiteralRules {

void DoRotation(AI_Korvish::Board& b, int r);
AI_Korvish::PieceColor GetWinner(const AI_Korvish::Board& b);
int32_t Evaluate(const AI_Korvish::Board& b);
std::vector<AI_Korvish::Board> GenerateSubBoards(const AI_Korvish::Board& b);

}  // namespace LiteralRules
