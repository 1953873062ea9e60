/*
 * Turns a 3x3 quadrant of the grid by copying it out, rotating the copy and writing it back, and
 * places marbles in cells that hold 0.
 */
#include "rules/BoardMatrix.h"

#include <utility>

#include "rules/Diagnostics.h"

namespace AI_Korvish {

void BoardMatrix::putMarble(int player, int row, int col) {
    if (board[row][col] == 0) board[row][col] = player;
    else RulesDiagnostics::Console("Wrong pos");
}

void BoardMatrix::rotate(int subBoard, int direction) {
    SubGrid a = divideSubBoard(subBoard);
    rotationController(a, direction);
    conquerBoard(subBoard, a);
}

SubGrid BoardMatrix::divideSubBoard(int subBoard) const {
    SubGrid a{};
    int r0 = 0, c0 = 0;
    // A refused number yields an all-zero copy; conquerBoard makes the same check, so rotate does
    // not write those zeros to the board.
    if (!QuadrantOrigin(subBoard, r0, c0)) return a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = board[r0 + i][c0 + j];
    return a;
}

void BoardMatrix::conquerBoard(int subBoard, const SubGrid& array) {
    int r0 = 0, c0 = 0;
    if (!QuadrantOrigin(subBoard, r0, c0)) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) board[r0 + i][c0 + j] = array[i][j];
}

void BoardMatrix::rotationController(SubGrid& a, int direction) const {
    if (direction == 0) {
        // Three clockwise quarter turns equal one anticlockwise; a direction other than 0 or 1
        // leaves the copy as it was.
        for (int k = 0; k < 3; ++k) rotate90Clockwise(a);
    } else if (direction == 1) {
        rotate90Clockwise(a);
    }
}

void BoardMatrix::rotate90Clockwise(SubGrid& a) { TurnQuadrant(a, true); }

}  // namespace AI_Korvish
