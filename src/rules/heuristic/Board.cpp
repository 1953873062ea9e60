/*
 * Wraps the rules' board operations around one shared grid and offers a console trial. Board
 * forwards turns and win tests to AI, while MainClass::Main runs decisionMaker on a fixed position
 * and writes out the answer.
 */
#include "rules/heuristic/Board.h"

#include "rules/Diagnostics.h"

namespace KorvishAI {

Grid Board::board{};

Board::Board() {
    for (auto& row : board) row.fill(2);
}

void Board::putMarble(int player, int row, int col) {
    if (board[row][col] == 2) board[row][col] = player;
    else RulesDiagnostics::Console("Wrong pos");
}

void Board::rotate(int subBoard, int direction) { AI::rotate(board, subBoard, direction); }
SubGrid Board::divideSubBoard(int subBoard) const { return AI::divideSubBoard(board, subBoard); }
void Board::conquerBoard(int subBoard, const SubGrid& array) { AI::conquerBoard(board, subBoard, array); }
void Board::rotationController(SubGrid& a, int direction) const { AI::rotationController(a, direction); }
void Board::rotate90Clockwise(SubGrid& a) const { AI::rotate90Clockwise(a); }

int Board::makeStringOfWinConditions() const {
    static AI rules;
    return rules.makeStringOfWinConditions(board);
}

int Board::winCondition(const std::string& condition) const {
    static AI rules;
    return rules.winCondition(condition);
}

std::string Board::drawBoard() const {
    std::string out;
    for (const auto& row : board) {
        for (int v : row) out += std::to_string(v) + " ";
        out += "\n";
    }
    out += "\n";
    RulesDiagnostics::Console(out);
    return out;
}

DataType MainClass::Main(AI_Korvish::RandomSource& random) {
    Grid grid{};
    grid[1][4] = 2;
    grid[3][3] = 1;
    grid[5][5] = 1;
    AI ai(random);
    // The grid above uses the caller's codes, so it holds one Black and two White marbles. Neither
    // side can win at once, but White holds (3,3) and (5,5) around the empty centre (4,4), so
    // find3InARowPossibility answers with row 4, column 4 and a random turn.
    DataType move = ai.decisionMaker(grid, 2);
    // The rules leave subBoardString empty, so it has to be filled before the writes below.
    move.setSubBoardString();
    for (auto write : {RulesDiagnostics::Log, RulesDiagnostics::Console}) {
        write("row:" + std::to_string(move.row));
        write("col:" + std::to_string(move.column));
        write("board:" + move.subBoardString);
        write("rotation:" + std::to_string(move.direction));
    }
    return move;
}

}  // namespace KorvishAI
