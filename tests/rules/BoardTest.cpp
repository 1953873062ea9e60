/*
 * Checks the rules engine's board from its bit tables up to whole moves, plus the grid-based
 * helpers beside it. A Board keeps one 64-bit word per colour; cell (x, y) is bit x + 6y counted
 * from the top bit, with y = 0 at the bottom. Grids and text rows start at the top instead, so
 * several tests exist to hold the two layouts together. Turns are compared with the rotation
 * tables, then with each other, and winners with hand-drawn positions.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "TestPositions.h"
#include "rules/Board.h"
#include "rules/BoardHelper.h"
#include "rules/BoardMatrix.h"
#include "rules/DataType.h"

using namespace AI_Korvish;
using namespace RulesTest;

TEST(BoardHelper, TablesMatchTheirDefinitions) {
    // Cell 0 is the highest bit and cell 35 is bit 28, so the 36 cells fill the top of the word
    // and the low 28 bits stay unused.
    EXPECT_EQ(BoardHelper::Bits[0], 0x8000000000000000ull);
    EXPECT_EQ(BoardHelper::Bits[35], 0x10000000ull);
    EXPECT_EQ(BoardHelper::EmptyBits[0], 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(BoardHelper::WinningLines[0], 0x8208208000000000ull);
    EXPECT_EQ(BoardHelper::WinningLines[12], 0xF800000000000000ull);
    // Every line has five cells, inside the 36 used bits, and no line repeats.
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(BoardHelper::NumOneBits(BoardHelper::WinningLines[i]), 5) << i;
        EXPECT_EQ(BoardHelper::WinningLines[i] & ~BoardHelper::UsedBits, 0u) << i;
        // j stays below i, so each pair is compared once and no line is compared with itself.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(BoardHelper::WinningLines[i], BoardHelper::WinningLines[j]);
    }
    // Entry 26: (4,1) (3,2) (2,3) (1,4) (0,5).
    uint64_t m = 0;
    // k = 0 gives (4,1), k = 4 gives (0,5): x falls as y rises, along the short anti-diagonal.
    for (int k = 0; k < 5; ++k) m |= BoardHelper::Bits[Board::XY(4 - k, 1 + k)];
    EXPECT_EQ(BoardHelper::WinningLines[26], m);
}

TEST(BoardHelper, CountsBits) {
    struct Case { uint64_t word; int bits; } cases[] = {
        {0, 0}, {1, 1}, {0x8000000000000000ull, 1}, {~0ull, 64}, {0xF0F0ull, 8}};
    for (auto c : cases) EXPECT_EQ(BoardHelper::NumOneBits(c.word), c.bits) << std::hex << c.word;
    // Counts the bits set in both words: 0xFF00 and 0x0FF0 share 0x0F00, which is four.
    EXPECT_EQ(BoardHelper::NumCommonOneBits(0xFF00, 0x0FF0), 4);
}

TEST(BoardHelper, BinaryToHex) {
    // Digits are grouped in fours from the right, so "10000" becomes 1 and 0000, or "10". Leading
    // zeros that fill a group are kept: "00001010" gives "0A", not "A".
    struct Case { const char* in; const char* out; } cases[] = {
        {"", ""}, {"101", "5"}, {"00001010", "0A"}, {"1111", "F"}, {"10000", "10"}, {"110101011100", "D5C"}};
    for (auto c : cases) EXPECT_EQ(BoardHelper::BinaryStringToHexString(c.in), c.out) << c.in;
    EXPECT_THROW(BoardHelper::BinaryStringToHexString("102"), std::invalid_argument);
}

TEST(BoardHelper, GridConversionMapsRowsAndColumns) {
    // Grid row 0 is the top and cell index is (5 - row) * 6 + col. Row 0, column 0 is cell 30, bit
    // 33, hence 0x200000000; row 5, column 0 is cell 0, the top bit.
    struct Case { int row, col; uint64_t white; } cases[] = {
        {0, 0, 0x200000000ull}, {5, 0, 0x8000000000000000ull}, {0, 5, 0x10000000ull}, {5, 5, 0x0400000000000000ull}};
    for (auto c : cases) {
        BoardHelper::Grid g{};
        g[c.row][c.col] = 1;
        const Board b = BoardHelper::oldBoardToBitBoards(g, Black);
        EXPECT_EQ(b.WhiteBitBoard, c.white) << c.row << "," << c.col;
        EXPECT_EQ(b.BlackBitBoard, 0u);
        EXPECT_EQ(b.CurrentPlayer, Black);
        EXPECT_EQ(b.Evaluation, 0);
        // The same cell with the value 2 must set the same bit, but in Black's word.
        g[c.row][c.col] = 2;
        EXPECT_EQ(BoardHelper::oldBoardToBitBoards(g, White).BlackBitBoard, c.white);
    }
}

TEST(Board, PlacementRulesAndErrors) {
    Board b;
    EXPECT_TRUE(b.PlacePieceAt(2, 3, White));
    EXPECT_EQ(b.GetColorAt(2, 3), White);
    EXPECT_FALSE(b.PlacePieceAt(2, 3, Black));
    EXPECT_EQ(b.GetColorAt(2, 3), White);

    // An occupied cell: no turn and no change of player.
    Board before = b;
    before.DoRotation(UpperLeftClockwise);
    Board moved = b;
    // A refused move must leave the stones and the player to move untouched, because a caller may
    // go on using the board after false.
    EXPECT_FALSE(moved.ApplyMove(2, 3, Black, UpperLeftClockwise));
    EXPECT_EQ(moved.WhiteBitBoard, b.WhiteBitBoard);
    EXPECT_EQ(moved.CurrentPlayer, White);

    // Empty is accepted on an occupied cell and clears it, so the occupied check applies to stones
    // only.
    EXPECT_TRUE(b.PlacePieceAt(2, 3, Empty));
    EXPECT_EQ(b.GetColorAt(2, 3), Empty);

    // Written as try and catch instead of EXPECT_THROW because the message text is checked too.
    // FAIL leaves the test if nothing is thrown.
    try {
        b.PlacePieceAt(0, 0, Both);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid piece color");
    }
    // The nearest values outside the valid range of 0 to 7.
    for (int r : {-1, 8}) {
        try {
            b.DoRotation(r);
            FAIL() << "no exception for " << r;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid rotation type");
        }
    }

    Board m;
    // Shows the order within a move: the stone is placed first and then carried along by the turn,
    // from (0,5) to (2,5), before the other player gets the move.
    EXPECT_TRUE(m.ApplyMove(0, 5, White, UpperLeftClockwise));
    EXPECT_EQ(m.GetColorAt(2, 5), White);  // top-left corner turns to top-right
    EXPECT_EQ(m.CurrentPlayer, Black);
}

TEST(Board, RotationMovesCellsAsTheTablesSay) {
    // UpperLeftClockwise: 30 -> 32 -> 20 -> 18 -> 30 and 31 -> 26 -> 19 -> 24 -> 31.
    const int moves[][2] = {{30, 32}, {32, 20}, {20, 18}, {18, 30}, {31, 26}, {26, 19}, {19, 24}, {24, 31}, {25, 25}};
    for (auto [from, to] : moves) {
        Board b(BoardHelper::Bits[from], 0, White, 0);
        b.DoRotation(UpperLeftClockwise);
        EXPECT_EQ(b.WhiteBitBoard, BoardHelper::Bits[to]) << from;
    }
    // Each table: the fast turn moves every cell the way the bit-by-bit definition does.
    for (int r = 0; r < 8; ++r) {
        // A table holds two cycles of four cells, at offsets 0 and 4. The stone on entry k + 1
        // moves to entry k, and the remainder wraps the end, so for k = 3 it comes from the first
        // entry of its group.
        const auto& t = BoardHelper::RotationTables[r];
        for (int g = 0; g < 8; g += 4) {
            for (int k = 0; k < 4; ++k) {
                Board b(0, BoardHelper::Bits[t[g + (k + 1) % 4]], White, 0);
                b.DoRotation(r);
                EXPECT_EQ(b.BlackBitBoard, BoardHelper::Bits[t[g + k]]) << "rotation " << r;
            }
        }
    }
}

TEST(Board, TurnsAreInverseAndFourMakeAWholeTurn) {
    // A fixed seed gives the same 200 positions on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int n = 0; n < 200; ++n) {
        // The mask keeps stones off the unused low bits. Splitting the cells by a second random
        // word then gives White and Black disjoint sets, which a valid board needs.
        const uint64_t cells = rng() & BoardHelper::UsedBits;
        const uint64_t split = rng();
        const Board b(cells & split, cells & ~split, White, 0);
        for (int q = 0; q < 4; ++q) {
            // Each quadrant owns two neighbouring rotation numbers, clockwise even and
            // counterclockwise odd: quadrant 3 uses 6 and 7.
            const int cw = 2 * q, ccw = 2 * q + 1;
            Board once = b;
            once.DoRotation(cw);
            once.DoRotation(ccw);
            EXPECT_TRUE(once.Equals(b));
            Board four = b;
            for (int k = 0; k < 4; ++k) four.DoRotation(cw);
            EXPECT_TRUE(four.Equals(b));
            Board back = b;
            back.DoRotation(ccw);
            back.DoRotation(cw);
            EXPECT_TRUE(back.Equals(b));
            // Equality already implies this count; it gives a clearer message when a turn loses or
            // doubles a stone.
            EXPECT_EQ(once.NumWhite(), b.NumWhite());
        }
    }
}

TEST(Board, WinnersAndDraws) {
    // Rows are drawn from the top. Draw is separate from the winner: two winning colours give Both
    // and a draw, a full board without a line gives Empty and a draw, and an empty board gives
    // Empty without one.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        PieceColor winner;
        bool draw;
    } cases[] = {
        {"empty", {"......", "......", "......", "......", "......", "......"}, Empty, false},
        {"white row", {"WWWWW.", "BBBB..", "......", "......", "......", "......"}, White, false},
        {"black column", {".B....", ".B....", ".B....", ".B....", ".BW...", "WWW.W."}, Black, false},
        {"white long diagonal", {"W.....", ".W....", "..W...", "...W..", "....W.", "BBBB.."}, White, false},
        {"black short anti-diagonal", {"....B.", "...B..", "..B...", ".B....", "B.....", "WWWW.."}, Black, false},
        {"both", {"WWWWW.", "BBBBB.", "......", "......", "......", "......"}, Both, true},
        {"full without a line",
         {"WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB"}, Empty, true},
    };
    for (const auto& c : cases) {
        const Board b = BoardOf(c.rows, White);
        EXPECT_EQ(b.GetWinner(), c.winner) << c.name;
        EXPECT_EQ(b.IsDraw(), c.draw) << c.name;
    }
}

TEST(Board, EqualityAndHashIgnoreScoreAndPlayer) {
    // a and b differ in player and score alone; c lacks one black stone that a has. The first pair
    // must be equal, the second not.
    const Board a(0xF000000000000000ull, 0x0000000030000000ull, White, 5);
    const Board b(0xF000000000000000ull, 0x0000000030000000ull, Black, -9);
    const Board c(0xF000000000000000ull, 0x0000000010000000ull, White, 5);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_FALSE(a.Equals(c));
    // High and low halves folded, then the two words.
    EXPECT_EQ(a.GetHashCode(), static_cast<int32_t>(0xF0000000u ^ 0x30000000u));
    Board d;
    d.Copy(a);
    EXPECT_EQ(d.Evaluation, 5);
    // Clear empties both words but keeps the score, so 5 from the copy is still there. Code that
    // reuses a board must reset Evaluation itself.
    d.Clear();
    EXPECT_EQ(d.WhiteBitBoard, 0u);
    EXPECT_EQ(d.CurrentPlayer, White);
    EXPECT_EQ(d.Evaluation, 5);
}

TEST(Board, TextForm) {
    std::string empty = "\r\n";
    // Each row is 12 characters and a line break of 2, and the text opens with a line break: 2 + 6
    // * 14 = 86.
    for (int i = 0; i < 6; ++i) empty += "0 0 0 0 0 0 \r\n";
    EXPECT_EQ(Board().ToString(), empty);
    EXPECT_EQ(empty.size(), 86u);

    const Board b = BoardOf({"W.....", "......", "......", "......", "......", ".....B"}, White);
    const std::string s = b.ToString();
    EXPECT_EQ(s.size(), 86u);
    EXPECT_EQ(s.substr(0, 16), "\r\nW 0 0 0 0 0 \r\n");
    // The last row starts after the opening break and five rows, at 2 + 5 * 14 = 72.
    EXPECT_EQ(s.substr(72), "0 0 0 0 0 B \r\n");
}

TEST(DataType, SubBoardNames) {
    // The name is the sub-board number minus one in two binary digits: 3 gives 2, or "10". Numbers
    // outside 1 to 4 leave the old text in place, which the preset "kept" reveals.
    struct Case { int subBoard; const char* name; } cases[] = {{1, "00"}, {2, "01"}, {3, "10"}, {4, "11"}, {0, "kept"}, {5, "kept"}};
    for (auto c : cases) {
        DataType d(0, 0, c.subBoard, 0);
        d.subBoardString = "kept";
        d.setSubBoardString();
        EXPECT_EQ(d.subBoardString, c.name) << c.subBoard;
    }
}

TEST(BoardMatrix, TurnsAndPlacement) {
    // Direction 1 is clockwise and 0 counterclockwise, with rows counted from the top. In row
    // four, cell (3,5) is local (0,2) of sub-board 4 and turns to local (2,2), which is (5,5). An
    // unknown direction or sub-board, as in the last two rows, changes nothing.
    struct Case { int subBoard, direction, fromRow, fromCol, toRow, toCol; } cases[] = {
        {1, 1, 0, 0, 0, 2}, {1, 0, 0, 0, 2, 0}, {1, 1, 0, 1, 1, 2}, {4, 1, 3, 5, 5, 5},
        {2, 0, 0, 3, 2, 3}, {3, 1, 5, 0, 3, 0}, {1, 7, 0, 0, 0, 0}, {9, 1, 0, 0, 0, 0}};
    for (auto c : cases) {
        BoardHelper::Grid g{};
        g[c.fromRow][c.fromCol] = 1;
        BoardMatrix m(g);
        m.rotate(c.subBoard, c.direction);
        BoardHelper::Grid want{};
        want[c.toRow][c.toCol] = 1;
        EXPECT_EQ(m.board, want) << c.subBoard << "/" << c.direction;
    }
    BoardHelper::Grid g{};
    BoardMatrix m(g);
    m.putMarble(2, 3, 4);
    m.putMarble(1, 3, 4);  // occupied: left as it is
    EXPECT_EQ(m.board[3][4], 2);
    // Sub-board 4 starts at row 3, column 3, so (3,4) appears as local (0,1). An unknown number
    // gives a grid of zeros.
    EXPECT_EQ(m.divideSubBoard(4)[0][1], 2);
    EXPECT_EQ(m.divideSubBoard(0), SubGrid{});
}
