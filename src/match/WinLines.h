#pragma once
// The 18 lines of the board in the order the match examines them, and the fives they hold.
#include <array>
#include <utility>
#include <vector>

namespace match {

using Cell = std::pair<int, int>;  // (row, column)
using Grid = std::array<std::array<int, 6>, 6>;  // [row][column]: 0 empty, 1 White, 2 Black

struct FiveFound {
  int color = 0;
  std::array<Cell, 5> cells{};
};

// Rows 0-5, columns 0-5, the main diagonal and the two beside it, the two short anti-diagonals
// and the main anti-diagonal.
const std::vector<std::vector<Cell>>& WinLines();

// At most one five per line: in a line of six, cells 0-4 when cells 0 and 1 agree, else cells
// 1-5; so six in a row counts once, as its first five.
std::vector<FiveFound> FindFives(const Grid& grid);

}  // namespace match
