#pragma once
// Five in a row as the match decides it: the 18 lines of the board in a fixed order, at most one
// five per line, every five found listed with its cells.
#include <array>
#include <utility>
#include <vector>

#include "rules/Board.h"
#include "rules/PieceColor.h"

namespace AI_Korvish {

using Cell = std::pair<int, int>;  // (row, column): row 0 at the top, column 0 at the left

struct Five {
    PieceColor color = Empty;
    std::array<Cell, 5> cells{};
};

// Rows 0-5, columns 0-5, the main diagonal and the two beside it (above, then below), the two
// short anti-diagonals (upper, then lower) and the main anti-diagonal. Together they hold all 32
// fives of the board: two in each line of six (cells 0-4 and 1-5), one in each line of five.
const std::vector<std::vector<Cell>>& MatchLines();

// The fives of a position in line order. In a line of six: cells 0-4 when cells 0 and 1 hold the
// same colour, else cells 1-5; so six in a row counts once, as its first five.
std::vector<Five> FindFives(const Board& board);

// The board's cell of a (row, column) place: x = column, y = 5 - row.
constexpr int CellX(int /*row*/, int column) { return column; }
constexpr int CellY(int row, int /*column*/) { return 5 - row; }
inline PieceColor ColorAt(const Board& board, int row, int column) {
    return board.GetColorAt(CellX(row, column), CellY(row, column));
}

}  // namespace AI_Korvish
