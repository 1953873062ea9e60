#pragma once

#include <string>

#include "rules/Quadrant.h"

namespace AI_Korvish {

// A computer move as the match plays it: place at (row, column) of the 6x6 grid, then turn
// quadrant subBoard (1 rows 0-2 x columns 0-2, 2 rows 0-2 x columns 3-5, 3 rows 3-5 x columns 0-2,
// 4 rows 3-5 x columns 3-5); direction 0 anticlockwise, 1 clockwise.
class DataType {
public:
    int row = 0;
    int column = 0;
    int subBoard = 0;
    int direction = 0;
    std::string subBoardString;  // "00", "01", "10", "11" once setSubBoardString() has run

    DataType() = default;
    DataType(int row_, int column_, int subBoard_, int direction_)
        : row(row_), column(column_), subBoard(subBoard_), direction(direction_) {}

    // Numbers other than 1-4 leave subBoardString as it was.
    void setSubBoardString();

    bool operator==(const DataType&) const = default;
};

inline void DataType::setSubBoardString() {
    if (const char* name = SubBoardName(subBoard)) subBoardString = name;
}

}  // namespace AI_Korvish
