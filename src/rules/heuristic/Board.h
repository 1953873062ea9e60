#pragma once

#include <string>

#include "rules/heuristic/AI.h"

namespace KorvishAI {

// A stand-alone board for trying the rules by hand. Its grid is shared by every Board object and
// is emptied whenever one is created; the game itself never uses it.
class Board {
public:
    static Grid board;

    Board();

    // Writes only into an empty cell; otherwise "Wrong pos" goes to the console.
    void putMarble(int player, int row, int col);
    void rotate(int subBoard, int direction);
    SubGrid divideSubBoard(int subBoard) const;
    void conquerBoard(int subBoard, const SubGrid& array);
    void rotationController(SubGrid& a, int direction) const;
    void rotate90Clockwise(SubGrid& a) const;
    int makeStringOfWinConditions() const;
    int winCondition(const std::string& condition) const;
    // Each row as its cell codes followed by " ", a line break after each row, then an empty line.
    std::string drawBoard() const;
};

// The console program for trying the rules on one fixed grid.
class MainClass {
public:
    // Returns the move found for Black, after writing it to the log and the console.
    static DataType Main(AI_Korvish::RandomSource& random = AI_Korvish::DefaultRandom());
};

}  // namespace KorvishAI
