// The quadrant's forms and the one quarter turn: the conversions agree with each other, the turn
// is the board's, and the bitboard's turn tables and the computer moves' records are made from them.
#include <gtest/gtest.h>

#include "rules/BoardHelper.h"
#include "rules/BoardMatrix.h"
#include "rules/DataType.h"
#include "rules/MatchMove.h"
#include "rules/Quadrant.h"
#include "rules/heuristic/DataType.h"

namespace {

using namespace AI_Korvish;

// The four forms are a two-digit name, an index from 0, a sub-board number from 1 and the grid
// cell of the quadrant's top-left corner.
TEST(Quadrant, EveryFormNamesTheSameQuadrant) {
    struct Case {
        const char* name;
        int index, subBoard, row0, col0, clockwiseRotation;
    };
    // Each row follows from its name: the origin is three times each digit, the sub-board is the
    // index plus one and the clockwise rotation is twice the index. For "10" that gives origin (3,
    // 0), index 2, sub-board 3 and rotation 4, with 5 for anticlockwise.
    const Case cases[] = {{"00", 0, 1, 0, 0, 0}, {"01", 1, 2, 0, 3, 2}, {"10", 2, 3, 3, 0, 4}, {"11", 3, 4, 3, 3, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(QuadrantIndex(c.name), c.index);
        EXPECT_STREQ(QuadrantName(c.index), c.name);
        EXPECT_STREQ(SubBoardName(c.subBoard), c.name);
        int r0 = -1, c0 = -1;
        EXPECT_TRUE(QuadrantOrigin(c.subBoard, r0, c0));
        EXPECT_EQ(std::pair(r0, c0), std::pair(c.row0, c.col0)) << c.name;
        EXPECT_EQ(QuadrantOriginOf(c.index), std::pair(c.row0, c.col0)) << c.name;
        EXPECT_EQ(RotationOf(c.name, -90), c.clockwiseRotation);
        EXPECT_EQ(RotationOf(c.name, 90), c.clockwiseRotation + 1);
    }
    for (int bad : {-1, 4, 99}) EXPECT_EQ(QuadrantName(bad), nullptr);
    for (int bad : {0, 5}) {
        // No origin holds a 7, so finding it afterwards shows that a refused sub-board leaves the
        // row output as it was.
        int r0 = 7, c0 = 7;
        EXPECT_FALSE(QuadrantOrigin(bad, r0, c0));
        EXPECT_EQ(r0, 7);
        EXPECT_EQ(SubBoardName(bad), nullptr);
    }
    EXPECT_EQ(QuadrantIndex("12"), -1);
    EXPECT_EQ(QuadrantIndex(""), -1);
}

TEST(Quadrant, TheQuarterTurnTurnsAsTheBoardIsSeen) {
    // 1 2 3      7 4 1                     3 6 9
    // 4 5 6  ->  8 5 2  clockwise,  and    2 5 8  anticlockwise.
    // 7 8 9      9 6 3                     1 4 7
    const SubGrid start{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    // TurnQuadrant works in place, so each direction gets its own copy of the start.
    SubGrid cw = start, acw = start;
    TurnQuadrant(cw, true);
    TurnQuadrant(acw, false);
    EXPECT_EQ(cw, (SubGrid{{{7, 4, 1}, {8, 5, 2}, {9, 6, 3}}}));
    EXPECT_EQ(acw, (SubGrid{{{3, 6, 9}, {2, 5, 8}, {1, 4, 7}}}));
    SubGrid back = cw;
    TurnQuadrant(back, false);
    EXPECT_EQ(back, start);
    SubGrid four = start;
    for (int i = 0; i < 4; ++i) BoardMatrix::rotate90Clockwise(four);
    EXPECT_EQ(four, start);
}

TEST(Quadrant, TheBitboardTurnTablesAreTheQuarterTurns) {
    // The cells of each turn, as they were written out by hand for the bitboard.
    const std::array<BoardHelper::RotationIndices, 8> byHand{{{18, 20, 32, 30, 24, 19, 26, 31}, {18, 30, 32, 20, 24, 31, 26, 19},
                                                 {21, 23, 35, 33, 27, 22, 29, 34}, {21, 33, 35, 23, 27, 34, 29, 22},
                                                 {0, 2, 14, 12, 6, 1, 8, 13},     {0, 12, 14, 2, 6, 13, 8, 1},
                                                 {3, 5, 17, 15, 9, 4, 11, 16},    {3, 15, 17, 5, 9, 16, 11, 4}}};
    // Tables come in pairs, one per direction, over the same cells: 18, 20, 32, 30 against 18, 30,
    // 32, 20. The first four entries are the corners, the last four the edges. The centre, 25 in
    // the first pair, is left out because a turn does not move it.
    EXPECT_EQ(BoardHelper::RotationTables, byHand);
}

TEST(Quadrant, BothComputerMoveRecordsBecomeTheSameMatchMove) {
    // The third number is the sub-board, so 2 becomes "01"; the fourth is the direction, 1 for -90
    // and 0 for 90.
    EXPECT_EQ(MatchMoveOf(DataType(2, 3, 2, 1)), (MatchMove{2, 3, "01", -90}));
    EXPECT_EQ(MatchMoveOf(KorvishAI::DataType(5, 5, 4, 0)), (MatchMove{5, 5, "11", 90}));
    EXPECT_EQ(MatchMoveOf(DataType(0, 0, 0, 1)).quadrant, "");
    // A sub-board outside 1 to 4 still converts; IsWellFormed is the check that turns the move
    // down.
    EXPECT_FALSE(IsWellFormed(MatchMoveOf(DataType(0, 0, 7, 1))));
}

}  // namespace
