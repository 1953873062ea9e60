#pragma once

#include <array>

#include "rules/BoardHelper.h"
#include "rules/Quadrant.h"

namespace AI_Korvish {

using SubGrid = std::array<std::array<int, 3>, 3>;

// The 6x6 grid form of the rules, used to turn a searched position back into a move.
class BoardMatrix {
public:
    BoardHelper::Grid board{};

    explicit BoardMatrix(const BoardHelper::Grid& arr) : board(arr) {}

    // An occupied cell is left as it is and "Wrong pos" goes to the console.
    void putMarble(int player, int row, int col);
    void rotate(int subBoard, int direction);
    SubGrid divideSubBoard(int subBoard) const;
    void conquerBoard(int subBoard, const SubGrid& array);
    void rotationController(SubGrid& a, int direction) const;
    static void rotate90Clockwise(SubGrid& a);
};

}  // namespace AI_Korvish
