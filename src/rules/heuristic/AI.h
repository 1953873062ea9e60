#pragma once

#include <array>
#include <optional>
#include <string>

#include "rules/RandomSource.h"
#include "rules/heuristic/DataType.h"

namespace KorvishAI {

// Two cell codes meet here. A grid handed to decisionMaker holds the game's codes (0 empty,
// 1 White, 2 Black, as PlayerColor); decisionMaker turns it with copyBoard1 into the codes every
// other operation of this class works in: 2 empty, 0 White, 1 Black, and the players they take
// likewise (0 White, 1 Black).
using Grid = std::array<std::array<int, 6>, 6>;
using SubGrid = std::array<std::array<int, 3>, 3>;
using Move = std::optional<DataType>;

// The rule-based opponent: a fixed list of rules tried in order, no search.
class AI {
public:
    std::string winWhite = "00000";
    std::string winBlack = "11111";
    DataType decision;

    explicit AI(AI_Korvish::RandomSource& random = AI_Korvish::DefaultRandom()) : random_(random) {}

    // _board: [row][column] in the game's codes, 0 empty, 1 White, 2 Black (left unchanged);
    // player 1 White, 2 Black.
    DataType decisionMaker(const Grid& _board, int player);

    Move findImmediateWinSelf(const Grid& _board, int player);
    Move findImmediateWinOpponent(const Grid& _board, int player);
    Move find3InARowPossibility(const Grid& board, int player);
    Move centerPositions(const Grid& board);
    Move find3InARowPossibilitySelf(const Grid& board, int player);
    Move find2InARowPossibility(const Grid& board, int player);
    Move block4InASquare(const Grid& board, int player);
    Move pos4InASquare(const Grid& board, int player);

    static void copyBoard(Grid& board, const Grid& mainBoard);
    static void copyBoard1(Grid& board, const Grid& mainBoard);
    static void putMarble(Grid& board, int player, int row, int col);
    static void rotate(Grid& board, int subBoard, int direction);
    static SubGrid divideSubBoard(const Grid& board, int subBoard);
    static void conquerBoard(Grid& board, int subBoard, const SubGrid& array);
    static void rotationController(SubGrid& a, int direction);
    static void rotate90Clockwise(SubGrid& a);

    int makeStringOfWinConditions(const Grid& board) const;
    int winCondition(const std::string& condition) const;

private:
    Move threeInARow(const Grid& board, int c);
    Move withRandomTurn(int row, int col);

    AI_Korvish::RandomSource& random_;
};

// The rules' colour code of a match colour: White 1 -> 0, Black 2 -> 1, anything else unchanged.
constexpr int ColourCode(int player) { return player == 1 ? 0 : player == 2 ? 1 : player; }

}  // namespace KorvishAI
