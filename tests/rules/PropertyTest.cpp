/*
 * Plays the same moves through separate models of the rules and demands that they agree: the
 * bitboard, the 6x6 grid of BoardMatrix and the plain forms in LiteralRules. Random grids are
 * converted with oldBoardToBitBoards, then each placement is tried with each turn and the
 * resulting positions are compared. The generated successor lists are compared by index, so their
 * order matters as well as their content. The seed is fixed, so a failing case comes back on the
 * next run.
 */
#include <gtest/gtest.h>

#include <random>

#include "LiteralGeneration.h"
#include "rules/Board.h"
#include "rules/BoardEvaluator.h"
#include "rules/BoardHelper.h"
#include "rules/BoardMatrix.h"

using namespace AI_Korvish;

namespace {

// A legal-looking position: a random number of marbles, White one ahead or level.
BoardHelper::Grid RandomGrid(std::mt19937_64& rng) {
    BoardHelper::Grid g{};
    const int marbles = static_cast<int>(rng() % 30);
    for (int placed = 0; placed < marbles;) {
        const int cell = static_cast<int>(rng() % 36);
        // A taken cell is drawn again without counting. At most 29 of the 36 cells are filled, so
        // a free one is left to find.
        if (g[cell / 6][cell % 6] != 0) continue;
        g[cell / 6][cell % 6] = placed % 2 == 0 ? 1 : 2;
        ++placed;
    }
    return g;
}

// The grid quadrant and direction of a bitboard turn.
void GridTurn(int rotation, int& subBoard, int& direction) {
    // Two turns belong to each quadrant: rotation 4 gives quadrant 3 with direction 1, and
    // rotation 5 gives quadrant 3 with direction 0.
    static constexpr int kSubBoard[8] = {1, 1, 2, 2, 3, 3, 4, 4};
    subBoard = kSubBoard[rotation];
    direction = rotation % 2 == 0 ? 1 : 0;
}

}  // namespace

TEST(Property, BitboardAndGridRulesAgreeOnEveryPlacementAndTurn) {
    std::mt19937_64 rng(2024);
    for (int n = 0; n < 300; ++n) {
        const BoardHelper::Grid g = RandomGrid(rng);
        for (int subBoard = 1; subBoard <= 4; ++subBoard) {
            BoardMatrix there(g);
            there.rotate(subBoard, 0);
            there.rotate(subBoard, 1);
            EXPECT_EQ(there.board, g);
            BoardMatrix round(g);
            for (int k = 0; k < 4; ++k) round.rotate(subBoard, 1);
            EXPECT_EQ(round.board, g);
        }
        for (PieceColor colour : {White, Black}) {
            const Board b = BoardHelper::oldBoardToBitBoards(g, colour);
            for (int row = 0; row < 6; ++row) {
                for (int col = 0; col < 6; ++col) {
                    for (int r = 0; r < 8; ++r) {
                        Board moved = b;
                        // Grid rows count from the top and bitboard y from the bottom, so row 0 is
                        // y 5.
                        const bool placed = moved.ApplyMove(col, 5 - row, colour, r);
                        EXPECT_EQ(placed, g[row][col] == 0);
                        if (!placed) continue;
                        int subBoard, direction;
                        GridTurn(r, subBoard, direction);
                        BoardMatrix m(g);
                        m.putMarble(colour, row, col);
                        m.rotate(subBoard, direction);
                        // The move has passed the turn, so the grid is converted with the other
                        // colour to move.
                        const Board fromGrid = BoardHelper::oldBoardToBitBoards(m.board, Opponent(colour));
                        ASSERT_TRUE(moved.Equals(fromGrid)) << "row " << row << " col " << col << " turn " << r;
                        ASSERT_EQ(moved.ToString(), fromGrid.ToString());
                        Board literal = b;
                        literal.PlacePieceAtFast(col, 5 - row, colour);
                        LiteralRules::DoRotation(literal, r);
                        ASSERT_TRUE(literal.Equals(moved));
                        ASSERT_EQ(moved.GetWinner(), LiteralRules::GetWinner(moved));
                    }
                }
            }
            // Generation agrees with the plain form in content, order and score.
            const std::vector<Board> fast = b.GenerateSubBoards();
            const std::vector<Board> literal = LiteralRules::GenerateSubBoards(b);
            ASSERT_EQ(fast.size(), literal.size());
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_TRUE(fast[i].Equals(literal[i])) << i;
                ASSERT_EQ(fast[i].Evaluation, literal[i].Evaluation) << i;
                // A fresh evaluation catches a stored score that both generators got wrong in the
                // same way.
                ASSERT_EQ(fast[i].Evaluation, BoardEvaluator::Evaluate(fast[i]));
            }
        }
    }
}
