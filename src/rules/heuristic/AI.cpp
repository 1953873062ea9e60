/*
 * Chooses a move for one colour by trying fixed rules in order and taking the first that answers.
 * decisionMaker translates the caller's grid into the rules' own cell codes with copyBoard1, and
 * the rule methods read that copy; a rule that finds nothing returns an empty Move. The win rules
 * play candidates on a scratch board with putMarble and rotate and judge them through
 * makeStringOfWinConditions. The pattern rules look only at cells and leave the turn to
 * withRandomTurn.
 */
#include "rules/heuristic/AI.h"

#include <stdexcept>
#include <string>

#include "rules/BoardMatrix.h"
#include "rules/Diagnostics.h"

namespace KorvishAI {
namespace {

constexpr int kEmpty = 2;

bool Inside(int r, int c) { return r >= 0 && r < 6 && c >= 0 && c < 6; }

// Cell tests that treat cells outside the board as neither holding a colour nor empty.
bool Holds(const Grid& g, int r, int c, int colour) { return Inside(r, c) && g[r][c] == colour; }
bool IsEmpty(const Grid& g, int r, int c) { return Inside(r, c) && g[r][c] == kEmpty; }

}  // namespace

void AI::copyBoard(Grid& board, const Grid& mainBoard) { board = mainBoard; }

// Unlike copyBoard this changes the coding: 0, 1, 2 become 2, 0, 1. Running it on a grid already
// in the rules' codes would scramble it, as an empty 2 would turn into a Black 1.
void AI::copyBoard1(Grid& board, const Grid& mainBoard) {
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            switch (mainBoard[i][j]) {
            case 0: board[i][j] = 2; break;
            case 1: board[i][j] = 0; break;
            case 2: board[i][j] = 1; break;
            default: board[i][j] = mainBoard[i][j]; break;
            }
        }
    }
}

void AI::putMarble(Grid& board, int player, int row, int col) { board[row][col] = player; }

void AI::rotate(Grid& board, int subBoard, int direction) {
    // An unknown subBoard leaves the board as it was: divideSubBoard gives nine zeros, and
    // conquerBoard returns before writing them back.
    SubGrid a = divideSubBoard(board, subBoard);
    rotationController(a, direction);
    conquerBoard(board, subBoard, a);
}

SubGrid AI::divideSubBoard(const Grid& board, int subBoard) {
    SubGrid a{};
    int r0 = 0, c0 = 0;
    if (!AI_Korvish::QuadrantOrigin(subBoard, r0, c0)) return a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = board[r0 + i][c0 + j];
    return a;
}

void AI::conquerBoard(Grid& board, int subBoard, const SubGrid& array) {
    int r0 = 0, c0 = 0;
    if (!AI_Korvish::QuadrantOrigin(subBoard, r0, c0)) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) board[r0 + i][c0 + j] = array[i][j];
}

void AI::rotationController(SubGrid& a, int direction) {
    if (direction == 0) {
        // Three clockwise quarter turns equal one anticlockwise turn. A direction other than 0 or
        // 1 leaves the quadrant unturned.
        for (int k = 0; k < 3; ++k) rotate90Clockwise(a);
    } else if (direction == 1) {
        rotate90Clockwise(a);
    }
}

void AI::rotate90Clockwise(SubGrid& a) { AI_Korvish::BoardMatrix::rotate90Clockwise(a); }

// Expects a line written as one digit per cell. "200000" gives 0 and "111101" gives 2, which here
// means no winner rather than an empty cell.
int AI::winCondition(const std::string& condition) const {
    if (condition.find(winWhite) != std::string::npos) return 0;
    if (condition.find(winBlack) != std::string::npos) return 1;
    return 2;
}

// Rows are tested first, then columns, then diagonals, and the first winning line ends the search.
// If a turn completes lines for both colours, the one met first in that order decides.
int AI::makeStringOfWinConditions(const Grid& board) const {
    auto test = [this](const std::string& s) { return winCondition(s); };
    for (int i = 0; i < 6; ++i) {
        std::string s;
        for (int j = 0; j < 6; ++j) s += std::to_string(board[i][j]);
        if (const int w = test(s); w != 2) return w;
    }
    for (int j = 0; j < 6; ++j) {
        std::string s;
        for (int i = 0; i < 6; ++i) s += std::to_string(board[i][j]);
        if (const int w = test(s); w != 2) return w;
    }
    // Only the three diagonals that run down to the right; the other direction is never examined.
    std::string d0, d1, d2;
    for (int i = 0; i < 6; ++i) d0 += std::to_string(board[i][i]);
    // This diagonal and the next have exactly five cells, so a single gap rules them out, while
    // the main diagonal of six can spare one end cell.
    for (int i = 0; i < 5; ++i) d1 += std::to_string(board[i][i + 1]);
    for (int i = 0; i < 5; ++i) d2 += std::to_string(board[i + 1][i]);
    for (const std::string* s : {&d0, &d1, &d2})
        if (const int w = test(*s); w != 2) return w;
    return 2;
}

// Tries up to 36 x 4 x 2 = 288 moves and returns the first winner in the order row, column,
// subBoard, direction. The board is judged after the turn, so five in a line that the turn breaks
// up does not count.
Move AI::findImmediateWinSelf(const Grid& _board, int player) {
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 6; ++col) {
            if (_board[row][col] != kEmpty) continue;
            for (int subBoard = 1; subBoard <= 4; ++subBoard) {
                for (int direction = 0; direction <= 1; ++direction) {
                    Grid copy;
                    copyBoard(copy, _board);
                    putMarble(copy, player, row, col);
                    rotate(copy, subBoard, direction);
                    if (makeStringOfWinConditions(copy) == player) return DataType(row, col, subBoard, direction);
                }
            }
        }
    }
    return std::nullopt;
}

// Here player is the opponent's own code. The cell and subBoard are those of the opponent's first
// winning move, with the direction reversed: 0 becomes 1 and 1 becomes 0.
Move AI::findImmediateWinOpponent(const Grid& _board, int player) {
    Move win = findImmediateWinSelf(_board, player);
    if (win) win->direction = 1 - win->direction;
    return win;
}

Move AI::withRandomTurn(int row, int col) {
    const int subBoard = random_.UniformInt(1, 4);
    const int direction = random_.UniformInt(0, 1);
    return DataType(row, col, subBoard, direction);
}

// Looks for two marbles of colour c and an empty third cell on a line of three within a quadrant:
// diagonals first, then columns, then rows. With c only on (0,2) and (1,2) and with (2,2) empty,
// the column loop matches at k = 1, l = 2 and returns (2,2).
Move AI::threeInARow(const Grid& g, int c) {
    static constexpr int kCentres[4][2] = {{1, 1}, {1, 4}, {4, 1}, {4, 4}};
    for (const auto& centre : kCentres) {
        const int k = centre[0], j = centre[1];
        if (Holds(g, k, j, c)) {
            if (Holds(g, k + 1, j + 1, c) && IsEmpty(g, k - 1, j - 1)) return withRandomTurn(k - 1, j - 1);
            if (Holds(g, k - 1, j - 1, c) && IsEmpty(g, k + 1, j + 1)) return withRandomTurn(k + 1, j + 1);
            if (Holds(g, k + 1, j - 1, c) && IsEmpty(g, k - 1, j + 1)) return withRandomTurn(k - 1, j + 1);
            if (Holds(g, k - 1, j + 1, c) && IsEmpty(g, k + 1, j - 1)) return withRandomTurn(k + 1, j - 1);
        } else if (Holds(g, k - 1, j + 1, c)) {
            if (Holds(g, k + 1, j - 1, c) && IsEmpty(g, k, j)) return withRandomTurn(k, j);
        } else if (Holds(g, k + 1, j + 1, c) && Holds(g, k - 1, j - 1, c) && IsEmpty(g, k, j)) {
            return withRandomTurn(k, j);
        }
    }
    // Rows 1 and 4 are the middle rows of the upper and lower quadrants, so k - 1 and k + 1 never
    // leave the quadrant.
    for (int k : {1, 4}) {
        for (int l = 0; l < 6; ++l) {
            if (Holds(g, k, l, c)) {
                if (Holds(g, k - 1, l, c) && IsEmpty(g, k + 1, l)) return withRandomTurn(k + 1, l);
                if (Holds(g, k + 1, l, c) && IsEmpty(g, k - 1, l)) return withRandomTurn(k - 1, l);
            } else if (Holds(g, k - 1, l, c) && Holds(g, k + 1, l, c) && IsEmpty(g, k, l)) {
                return withRandomTurn(k, l);
            }
        }
    }
    for (int i = 0; i < 6; ++i) {
        for (int j : {1, 4}) {
            if (Holds(g, i, j, c)) {
                if (Holds(g, i, j - 1, c) && IsEmpty(g, i, j + 1)) return withRandomTurn(i, j + 1);
                if (Holds(g, i, j + 1, c) && IsEmpty(g, i, j - 1)) return withRandomTurn(i, j - 1);
            } else if (Holds(g, i, j - 1, c) && Holds(g, i, j + 1, c) && IsEmpty(g, i, j)) {
                return withRandomTurn(i, j);
            }
        }
    }
    return std::nullopt;
}

Move AI::find3InARowPossibility(const Grid& board, int player) {
    // Takes the mover's code and derives the other colour, whereas findImmediateWinOpponent is
    // given the opponent's code directly.
    const int c = (player + 1) % 2;
    RulesDiagnostics::Console("Opp:" + std::to_string(c));
    return threeInARow(board, c);
}

Move AI::find3InARowPossibilitySelf(const Grid& board, int player) { return threeInARow(board, player); }

Move AI::centerPositions(const Grid& board) {
    static constexpr int kCentres[4][2] = {{1, 4}, {1, 1}, {4, 4}, {4, 1}};
    for (const auto& centre : kCentres)
        if (IsEmpty(board, centre[0], centre[1])) return withRandomTurn(centre[0], centre[1]);
    return std::nullopt;
}

Move AI::find2InARowPossibility(const Grid& board, int c) {
    // The column loop stops at 4 to keep l + 1 on the board. Cells below a marble are tried only
    // when no marble has an empty cell to its right.
    for (int k = 0; k < 6; ++k)
        for (int l = 0; l < 5; ++l)
            if (Holds(board, k, l, c) && IsEmpty(board, k, l + 1)) return withRandomTurn(k, l + 1);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 6; ++j)
            if (Holds(board, i, j, c) && IsEmpty(board, i + 1, j)) return withRandomTurn(i + 1, j);
    return std::nullopt;
}

Move AI::block4InASquare(const Grid&, int) { return std::nullopt; }
Move AI::pos4InASquare(const Grid&, int) { return std::nullopt; }

DataType AI::decisionMaker(const Grid& _board, int player) {
    const int p = ColourCode(player);
    const int o = (p + 1) % 2;
    RulesDiagnostics::Console("player:" + std::to_string(p));
    RulesDiagnostics::Console("opponent:" + std::to_string(o));
    Grid grid{};
    copyBoard1(grid, _board);

    // The order sets the priorities: the mover's own win comes before the reply to an opponent's
    // win, and a free quadrant centre before the mover's own threes. On an empty board the first
    // three rules find nothing and centerPositions answers with row 1, column 4.
    if (Move m = findImmediateWinSelf(grid, p)) return *m;
    if (Move m = findImmediateWinOpponent(grid, o)) return *m;
    if (Move m = find3InARowPossibility(grid, p)) return *m;
    if (Move m = centerPositions(grid)) return *m;
    if (Move m = find3InARowPossibilitySelf(grid, p)) return *m;
    if (Move m = find2InARowPossibility(grid, p)) return *m;

    bool anyEmpty = false;
    for (const auto& row : grid)
        for (int v : row) anyEmpty |= v == kEmpty;
    // The loop below draws until it hits an empty cell, so on a full board it would never end.
    if (!anyEmpty) throw std::invalid_argument("No empty cell for the heuristic opponent's move");
    int row, col;
    do {
        row = random_.UniformInt(0, 5);
        col = random_.UniformInt(0, 5);
    } while (grid[row][col] != kEmpty);
    decision.row = row;
    decision.column = col;
    decision.subBoard = random_.UniformInt(1, 4);
    decision.direction = random_.UniformInt(0, 1);
    return decision;
}

}  // namespace KorvishAI
