#pragma once
// A quadrant in each of the forms the code meets it in, and the one quarter turn that every
// rotation of the rules, the computer opponents and the board view is made from.
//
// Forms of one quadrant: its index 0-3 (upper left, upper right, lower left, lower right; the
// order of Rotation), its number 1-4 (a computer move's `subBoard`), its name "00" rows 0-2 x
// columns 0-2, "01" rows 0-2 x columns 3-5, "10" rows 3-5 x columns 0-2, "11" rows 3-5 x columns
// 3-5, and its top-left cell.
#include <array>
#include <string_view>
#include <tuple>
#include <utility>

namespace AI_Korvish {

inline constexpr std::array<const char*, 4> kQuadrantNames{"00", "01", "10", "11"};

// 0-3 for the four quadrant names, -1 for anything else.
constexpr int QuadrantIndex(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (name == kQuadrantNames[size_t(i)]) return i;
    return -1;
}
// The name of quadrant 0-3; nullptr for other numbers.
constexpr const char* QuadrantName(int index) { return index >= 0 && index < 4 ? kQuadrantNames[size_t(index)] : nullptr; }
// The name of quadrant number 1-4 (a computer move's subBoard); nullptr for other numbers.
constexpr const char* SubBoardName(int subBoard) { return QuadrantName(subBoard - 1); }

// The top-left cell (row, column) of quadrant 0-3.
constexpr std::pair<int, int> QuadrantOriginOf(int index) { return {index >= 2 ? 3 : 0, index % 2 == 1 ? 3 : 0}; }
// The top-left cell of quadrant number 1-4, or false for any other number.
constexpr bool QuadrantOrigin(int subBoard, int& row0, int& col0) {
    if (subBoard < 1 || subBoard > 4) return false;
    std::tie(row0, col0) = QuadrantOriginOf(subBoard - 1);
    return true;
}

// The quarter turn: where the cell at (row, column) of a 3x3 quadrant goes when the quadrant
// turns by 90 degrees, clockwise or anticlockwise, as the board is seen.
constexpr std::pair<int, int> QuarterTurn(int row, int column, bool clockwise) {
    return clockwise ? std::pair{column, 2 - row} : std::pair{2 - column, row};
}

// A 3x3 quadrant's cells turned by a quarter.
template <typename Cells>
constexpr void TurnQuadrant(Cells& cells, bool clockwise) {
    Cells turned = cells;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            auto [tr, tc] = QuarterTurn(r, c, clockwise);
            turned[size_t(tr)][size_t(tc)] = cells[size_t(r)][size_t(c)];
        }
    cells = turned;
}

}  // namespace AI_Korvish
