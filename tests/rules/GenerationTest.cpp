#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <numeric>
#include <random>
#include <set>

#include "LiteralGeneration.h"
#include "TestPositions.h"
#include "rules/Board.h"
#include "rules/BoardEvaluator.h"
#include "rules/EvaluateInline.h"

using namespace AI_Korvish;
using namespace RulesTest;

namespace {

int LinesThrough(int cell) {
    int n = 0;
    for (uint64_t line : BoardHelper::WinningLines) n += (line & BoardHelper::Bits[cell]) != 0;
    return n;
}

}  // namespace

TEST(Generation, EmptyBoardGivesTheThirtySixSingleMarbles) {
    const std::vector<Board> list = Board().GenerateSubBoards();
    ASSERT_EQ(list.size(), 36u);
    std::set<uint64_t> seen;
    for (const Board& s : list) {
        EXPECT_EQ(s.BlackBitBoard, 0u);
        EXPECT_EQ(s.NumWhite(), 1);
        EXPECT_EQ(s.CurrentPlayer, Black);
        const int cell = std::countl_zero(s.WhiteBitBoard);
        EXPECT_EQ(s.Evaluation, 100 + LinesThrough(cell)) << "cell " << cell;
        seen.insert(s.WhiteBitBoard);
    }
    EXPECT_EQ(seen.size(), 36u);
    // Corner 103, (1,1) 106, (2,2) 107.
    auto scoreOf = [&](int x, int y) {
        for (const Board& s : list)
            if (s.WhiteBitBoard == BoardHelper::Bits[Board::XY(x, y)]) return s.Evaluation;
        return -1;
    };
    EXPECT_EQ(scoreOf(0, 0), 103);
    EXPECT_EQ(scoreOf(5, 5), 103);
    EXPECT_EQ(scoreOf(1, 1), 106);
    EXPECT_EQ(scoreOf(2, 2), 107);
    // Generation order: (0,0) turned LowerLeftAntiClockwise lands on cell 2, then clockwise on
    // cell 12, then any other turn leaves it on cell 0; next comes (0,1), i.e. cell 6.
    const int firstCells[] = {2, 12, 0, 1, 13, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i].WhiteBitBoard, BoardHelper::Bits[firstCells[i]]) << i;
}

TEST(Generation, DuplicatesOfSymmetricQuadrantsAppearOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    } cases[] = {
        // One White marble in the centre of each quadrant: every turn of a quadrant whose only
        // marble is its centre repeats the unturned position.
        {"centres", {"......", ".W..W.", "......", "......", ".B..B.", "......"}},
        // A quadrant with all four corners taken looks the same after any turn.
        {"corners", {"W.W...", "......", "B.B...", "......", "......", "......"}},
    };
    for (const auto& c : cases) {
        const Board b = BoardOf(c.rows, White);
        const std::vector<Board> fast = b.GenerateSubBoards();
        const std::vector<Board> literal = LiteralRules::GenerateSubBoards(b);
        ASSERT_EQ(fast.size(), literal.size()) << c.name;
        for (size_t i = 0; i < fast.size(); ++i) {
            EXPECT_TRUE(fast[i].Equals(literal[i])) << c.name << " #" << i;
            EXPECT_EQ(fast[i].Evaluation, literal[i].Evaluation) << c.name << " #" << i;
        }
        std::set<std::pair<uint64_t, uint64_t>> distinct;
        for (const Board& s : fast) distinct.insert({s.WhiteBitBoard, s.BlackBitBoard});
        EXPECT_EQ(distinct.size(), fast.size()) << c.name;
        EXPECT_LT(fast.size(), 8 * static_cast<size_t>(36 - b.NumWhite() - b.NumBlack())) << c.name;
    }
}

TEST(Generation, NoSuccessorsOnceDecidedOrFull) {
    const Board won = BoardOf({"WWWWW.", "BBBB..", "......", "......", "......", "......"}, Black);
    EXPECT_TRUE(won.GenerateSubBoards().empty());
    const Board full = BoardOf({"WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB"}, White);
    EXPECT_TRUE(full.GenerateSubBoards().empty());
    EXPECT_TRUE(full.GenerateSafeBoards(true).empty());
}

TEST(Evaluator, ScoresFromTheViewOfTheLastMover) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        PieceColor toMove;
        int32_t score;
    } cases[] = {
        {"empty", {"......", "......", "......", "......", "......", "......"}, White, 0},
        {"white won, black to move", {"WWWWW.", "BBBB..", "......", "......", "......", "......"}, Black, 1000000},
        {"white won, white to move", {"WWWWW.", "BBBB..", "......", "......", "......", "......"}, White, -1000000},
        {"black won, white to move", {"BBBBB.", "WWWW..", "W.....", "......", "......", "......"}, White, 1000000},
        {"both", {"WWWWW.", "BBBBB.", "......", "......", "......", "......"}, White, 0},
        // 18 Black marbles and no line: scored as the draw even with empty cells left.
        {"eighteen black", {"..BB..", "BB..BB", "..BB..", "BB..BB", "..BB..", "BB..BB"}, White, 0},
    };
    for (const auto& c : cases) {
        const Board b = BoardOf(c.rows, c.toMove);
        EXPECT_EQ(BoardEvaluator::Evaluate(b), c.score) << c.name;
        EXPECT_EQ(LiteralRules::Evaluate(b), c.score) << c.name;
    }
    EXPECT_EQ(BoardEvaluator::EvaluateChains(Board()), 0);
    // White's chain of three (2 lines: row y=0 x0-4 ... ) against Black's single marble.
    const Board chains = WithCells({{0, 0}, {1, 0}, {2, 0}}, {{5, 5}});
    // Row y=0 holds three on x0-4 and two on x1-5: max 3 on one line; Black: corner, three lines.
    EXPECT_EQ(BoardEvaluator::EvaluateChains(chains), 100 * (3 - 1) + (1 - 3));
    EXPECT_EQ(BoardEvaluator::Evaluate(Board(chains.WhiteBitBoard, chains.BlackBitBoard, Black, 0)), 198);
}

TEST(Evaluator, OpenFourNeedsBothEndsFree) {
    struct Case {
        const char* name;
        Board board;
        PieceColor colour;
        bool mate;
    } cases[] = {
        {"row open", WithCells({{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {}), White, true},
        {"row blocked left", WithCells({{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{0, 2}}), White, false},
        {"row blocked right", WithCells({{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{5, 2}}), White, false},
        {"column open, black", WithCells({}, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}), Black, true},
        {"wrong colour asked", WithCells({}, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}), White, false},
        {"diagonal open", WithCells({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {}), White, true},
        {"four at the edge", WithCells({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {}), White, false},
    };
    for (const auto& c : cases) EXPECT_EQ(BoardEvaluator::HasCheckmate(c.board, c.colour), c.mate) << c.name;
}

TEST(Evaluator, SortKeepsEqualScoresInOrder) {
    std::vector<Board> boards;
    const int32_t scores[] = {3, 7, 3, -1, 7, 0};
    for (int i = 0; i < 6; ++i) boards.emplace_back(BoardHelper::Bits[i], 0, White, scores[i]);
    BoardEvaluator::SortBoards(boards);
    const int order[] = {1, 4, 0, 2, 5, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(boards[i].WhiteBitBoard, BoardHelper::Bits[order[i]]) << i;
    EXPECT_LT(BoardEvaluator::CompareEvaluations(boards[0], boards[5]), 0);
    EXPECT_GT(BoardEvaluator::CompareEvaluations(boards[5], boards[0]), 0);
    EXPECT_EQ(BoardEvaluator::CompareEvaluations(boards[0], boards[1]), 0);
}

TEST(SafeBoards, FiveIsAlwaysFilteredOpenFourOnlyOnRequest) {
    // Black has three on y = 2 (x 1-3) with both ends open: a White move elsewhere lets Black make
    // an open four, but not five.
    const Board three = WithCells({{0, 5}, {5, 5}}, {{1, 2}, {2, 2}, {3, 2}});
    Board quiet = three;  // White takes a far cell and turns the top-right quadrant
    ASSERT_TRUE(quiet.ApplyMove(4, 4, White, UpperRightClockwise));
    EXPECT_TRUE(Contains(three.GenerateSafeBoards(false), quiet));
    EXPECT_FALSE(Contains(three.GenerateSafeBoards(true), quiet));

    // Black has four: a White move that does not break them lets Black complete five.
    const Board four = WithCells({{0, 5}, {5, 5}}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}});
    Board careless = four;
    ASSERT_TRUE(careless.ApplyMove(4, 4, White, UpperRightClockwise));
    EXPECT_TRUE(Contains(four.GenerateSubBoards(), careless));
    EXPECT_FALSE(Contains(four.GenerateSafeBoards(false), careless));
    EXPECT_FALSE(Contains(four.GenerateSafeBoards(true), careless));

    // The order of the survivors is generation order.
    const std::vector<Board> all = three.GenerateSubBoards();
    const std::vector<Board> safe = three.GenerateSafeBoards(false);
    size_t at = 0;
    for (const Board& s : safe) {
        while (at < all.size() && !all[at].Equals(s)) ++at;
        ASSERT_LT(at, all.size());
        EXPECT_EQ(all[at].Evaluation, s.Evaluation);
    }
}

TEST(SafeBoards, WinningMoveIsNeverFiltered) {
    // White can complete five; that successor has no replies and so stays.
    const Board b = WithCells({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}});
    Board win = b;
    ASSERT_TRUE(win.ApplyMove(4, 0, White, UpperLeftClockwise));
    ASSERT_EQ(win.GetWinner(), White);
    EXPECT_TRUE(Contains(b.GenerateSafeBoards(true), win));
}

TEST(SafeBoards, EmptyWhenEveryMoveLosesAtOnce) {
    // Black has two open fours on opposite edges of the board; White cannot break both.
    const Board b = WithCells({{0, 2}, {5, 2}, {0, 3}}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    EXPECT_FALSE(b.GenerateSubBoards().empty());
    EXPECT_TRUE(b.GenerateSafeBoards(false).empty());
}

TEST(Generation, BufferFormMatchesListForm) {
    SuccessorBuffer buffer;
    const Board b = BoardOf({"W..B..", ".BW...", "..W...", "...B..", ".W..B.", "......"}, Black);
    const std::vector<Board> list = b.GenerateSubBoards();
    for (int round = 0; round < 3; ++round) {  // reuse keeps no stale duplicates
        ASSERT_EQ(b.GenerateSubBoards(buffer), static_cast<int>(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(buffer.boards[i].Equals(list[i]));
            EXPECT_EQ(buffer.boards[i].CurrentPlayer, White);
        }
        Board().GenerateSubBoards(buffer);
    }
}

// The generator against the plain form on thousands of positions: seeded random ones of every
// fill (decided and full ones among them), and ones whose quadrants look the same after a turn
// (empty, centre only, four corners, a ring), where turns of different quadrants lead to the
// same position and the first in generation order must be the one kept. Both builds of the
// generator (for processors with and without a bit-count instruction) give the same list: the
// same positions in the same order, the same scores and the same side to move.
TEST(Generation, BothBuildsMatchThePlainFormInOrderAndScore) {
    std::mt19937_64 random(20270103);
    std::vector<Board> positions;
    for (int n = 0; n < 1500; ++n) {
        std::vector<int> cells(36);
        std::iota(cells.begin(), cells.end(), 0);
        std::shuffle(cells.begin(), cells.end(), random);
        const int marbles = static_cast<int>(random() % 37);
        Board b;
        for (int i = 0; i < marbles; ++i)
            b.PlacePieceAt(cells[size_t(i)] % 6, cells[size_t(i)] / 6, i % 2 == 0 ? White : Black);
        b.CurrentPlayer = marbles % 2 == 0 ? White : Black;
        positions.push_back(b);
    }
    const int shapes[][9] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 1, 0, 1},
        {0, 1, 0, 1, 0, 1, 0, 1, 0}, {2, 0, 2, 0, 1, 0, 2, 0, 2}, {1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int n = 0; n < 1500; ++n) {
        Board b;
        for (int q = 0; q < 4; ++q) {
            const int* shape = shapes[random() % std::size(shapes)];
            const bool swap = random() % 2;
            for (int i = 0; i < 9; ++i) {
                if (!shape[i]) continue;
                const PieceColor c = (shape[i] == 1) != swap ? White : Black;
                b.PlacePieceAt((q % 2) * 3 + i % 3, (q / 2) * 3 + i / 3, c);
            }
        }
        b.CurrentPlayer = random() % 2 ? White : Black;
        positions.push_back(b);
    }
    auto fast = std::make_unique<SuccessorBuffer>();
    auto portable = std::make_unique<SuccessorBuffer>();
    size_t compared = 0, withRepeats = 0;
    for (const Board& b : positions) {
        const std::vector<Board> literal = LiteralRules::GenerateSubBoards(b);
        ASSERT_EQ(b.GenerateSubBoards(*fast), static_cast<int>(literal.size())) << b.ToString();
        ASSERT_EQ(b.GenerateSubBoardsPortable(*portable), static_cast<int>(literal.size())) << b.ToString();
        for (size_t i = 0; i < literal.size(); ++i) {
            for (const SuccessorBuffer* out : {fast.get(), portable.get()}) {
                const Board& s = out->boards[i];
                ASSERT_TRUE(s.Equals(literal[i])) << b.ToString() << " #" << i;
                ASSERT_EQ(s.Evaluation, literal[i].Evaluation) << b.ToString() << " #" << i;
                ASSERT_EQ(s.CurrentPlayer, literal[i].CurrentPlayer) << b.ToString() << " #" << i;
            }
        }
        compared += literal.size();
        const int empty = 36 - b.NumWhite() - b.NumBlack();
        if (!literal.empty() && literal.size() < 8 * static_cast<size_t>(empty)) ++withRepeats;
    }
    // The set reaches what it is for: positions where turns repeat one another's successors.
    EXPECT_GT(withRepeats, 1000u) << compared << " successors compared";
}

// The shift form of the five test against the line-by-line definition: every line alone, every
// line with one marble short, and random words, with and without bits set below the board.
TEST(Winner, TheShiftFormFindsExactlyTheLinesOfTheTable) {
    std::vector<uint64_t> words;
    for (uint64_t line : BoardHelper::WinningLines) {
        words.push_back(line);
        for (uint64_t rest = line; rest; rest &= rest - 1) words.push_back(line & ~(rest & -rest));
    }
    std::mt19937_64 random(5);
    for (int n = 0; n < 20000; ++n) {
        uint64_t w = random() & random();  // about a quarter of the cells
        if (n % 3 == 0) w |= random();     // some nearly full
        words.push_back(n % 2 ? w & BoardHelper::UsedBits : w);
    }
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const detail::Outcome shifted = detail::Lines(words[i], words[i + 1]);
        const detail::Outcome oneByOne = detail::LinesOneByOne(words[i], words[i + 1]);
        ASSERT_EQ(shifted.whiteLine, oneByOne.whiteLine) << std::hex << words[i];
        ASSERT_EQ(shifted.blackLine, oneByOne.blackLine) << std::hex << words[i + 1];
    }
}

// The open four against its definition, line by line: two of the winning lines holding the same
// four marbles of the colour and none of the other, on random positions of every fill and on
// every six-cell stretch's middle four with each choice of its two end cells.
TEST(Evaluator, TheOpenFourIsTwoLinesHoldingTheSameFour) {
    auto byLines = [](const Board& b, PieceColor c) {
        std::vector<uint64_t> fours;
        for (uint64_t line : BoardHelper::WinningLines) {
            const uint64_t mine = (c == White ? b.WhiteBitBoard : b.BlackBitBoard) & line;
            const uint64_t theirs = (c == White ? b.BlackBitBoard : b.WhiteBitBoard) & line;
            if (theirs == 0 && std::popcount(mine) == 4) fours.push_back(mine);
        }
        for (size_t i = 0; i < fours.size(); ++i)
            for (size_t j = i + 1; j < fours.size(); ++j)
                if (fours[i] == fours[j]) return true;
        return false;
    };
    std::vector<Board> positions;
    std::mt19937_64 random(11);
    for (int n = 0; n < 20000; ++n) {
        Board b;
        const uint64_t fill = random() & BoardHelper::UsedBits;
        const uint64_t side = random();
        b.WhiteBitBoard = fill & side & (n % 4 ? random() | random() : ~0ull);
        b.BlackBitBoard = fill & ~side & random();
        positions.push_back(b);
    }
    for (uint64_t a : BoardHelper::WinningLines)
        for (uint64_t c : BoardHelper::WinningLines) {
            const uint64_t middle = a & c;
            if (a == c || std::popcount(middle) != 4) continue;
            const uint64_t ends = a ^ c;
            for (int first = 0; first < 3; ++first)
                for (int second = 0; second < 3; ++second) {
                    Board b;
                    b.WhiteBitBoard = middle;
                    const uint64_t low = ends & -ends, high = ends & ~low;
                    (first == 1 ? b.WhiteBitBoard : b.BlackBitBoard) |= first ? low : 0;
                    (second == 1 ? b.WhiteBitBoard : b.BlackBitBoard) |= second ? high : 0;
                    positions.push_back(b);
                }
        }
    int mates = 0;
    for (const Board& b : positions)
        for (PieceColor c : {White, Black}) {
            ASSERT_EQ(BoardEvaluator::HasCheckmate(b, c), byLines(b, c)) << b.ToString() << int(c);
            mates += byLines(b, c);
        }
    EXPECT_GT(mates, 100);
}
