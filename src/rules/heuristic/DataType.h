#pragma once

#include <string>

#include "rules/DataType.h"

namespace KorvishAI {

// The heuristic opponent's move record: the same fields and meaning as the search opponent's.
class DataType {
public:
    int row = 0;
    int column = 0;
    int subBoard = 0;
    int direction = 0;
    std::string subBoardString;

    DataType() = default;
    DataType(int row_, int column_, int subBoard_, int direction_)
        : row(row_), column(column_), subBoard(subBoard_), direction(direction_) {}

    void setSubBoardString() {
        if (const char* name = AI_Korvish::SubBoardName(subBoard)) subBoardString = name;
    }

    bool operator==(const DataType&) const = default;
};

}  // namespace KorvishAI
