#pragma once

#include <cstdint>

namespace AI_Korvish {

// Plain ints with named values: White and Black share their values with the match's PlayerColor,
// so a grid cell converts by value.
enum PieceColor : int32_t {
    Empty = 0,
    White = 1,
    Black = 2,
    Both = 3,  // only ever a GetWinner() result: lines of both colours at once
};

enum Rotation : int32_t {
    UpperLeftClockwise = 0,
    UpperLeftAntiClockwise = 1,
    UpperRightClockwise = 2,
    UpperRightAntiClockwise = 3,
    LowerLeftClockwise = 4,
    LowerLeftAntiClockwise = 5,
    LowerRightClockwise = 6,
    LowerRightAntiClockwise = 7,
};

constexpr PieceColor Opponent(PieceColor c) { return c == White ? Black : White; }

}  // namespace AI_Korvish
