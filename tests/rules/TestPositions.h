#pragma once

// Small helpers that let a test write a position as a picture.

#include <string>
#include <vector>

#include "rules/Board.h"
#include "rules/BoardHelper.h"

namespace RulesTest {

// Six rows of six characters from the top (grid row 0 first): '.' empty, 'W' White, 'B' Black.
inline AI_Korvish::BoardHelper::Grid GridOf(const std::vector<std::string>& rows) {
    AI_Korvish::BoardHelper::Grid g{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) g[r][c] = rows[r][c] == 'W' ? 1 : rows[r][c] == 'B' ? 2 : 0;
    return g;
}

inline AI_Korvish::Board BoardOf(const std::vector<std::string>& rows, AI_Korvish::PieceColor toMove) {
    return AI_Korvish::BoardHelper::oldBoardToBitBoards(GridOf(rows), toMove);
}

inline AI_Korvish::Board WithCells(std::initializer_list<std::pair<int, int>> white,
                                   std::initializer_list<std::pair<int, int>> black,
                                   AI_Korvish::PieceColor toMove = AI_Korvish::White) {
    AI_Korvish::Board b;
    for (auto [x, y] : white) b.PlacePieceAt(x, y, AI_Korvish::White);
    for (auto [x, y] : black) b.PlacePieceAt(x, y, AI_Korvish::Black);
    b.CurrentPlayer = toMove;
    return b;
}

inline bool Contains(const std::vector<AI_Korvish::Board>& list, const AI_Korvish::Board& b) {
    for (const auto& s : list)
        if (s.Equals(b)) return true;
    return false;
}

}  // namespace RulesTest
