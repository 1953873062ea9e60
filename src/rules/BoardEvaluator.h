#pragma once

#include <cstdint>
#include <vector>

#include "rules/Board.h"

namespace AI_Korvish {

class BoardEvaluator {
public:
    static constexpr int32_t EVAL_DRAW = 0;
    static constexpr int32_t EVAL_WHITE_WIN = 1000000;
    static constexpr int32_t EVAL_BLACK_WIN = -1000000;

    // Score from the view of the player who moved last (the colour that is not CurrentPlayer).
    static int32_t Evaluate(const Board& b);
    // Longest unblocked chain of each side in steps of 100, then how many lines reach it.
    static int32_t EvaluateChains(const Board& b);
    // An open four: four of pieceColor on the middle cells of a six-cell stretch.
    static bool HasCheckmate(const Board& b, PieceColor pieceColor);
    // Highest Evaluation first; equal scores keep their order, so results repeat on every build.
    static void SortBoards(std::vector<Board>& boards);
    static void SortBoards(Board* first, Board* last);
    static int CompareEvaluations(const Board& a, const Board& b);
};

}  // namespace AI_Korvish
