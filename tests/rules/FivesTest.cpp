// Five in a row as the match decides it: the lines, their order and the one-five-per-line rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPositions.h"
#include "rules/Fives.h"

namespace {

using AI_Korvish::Cell;
using AI_Korvish::FindFives;

// 36 characters, row by row: '.' empty, 'W' White, 'B' Black.
AI_Korvish::Board Parse(const std::string& rows) {
  // The 36 characters are cut into six rows of six, top row first: i = 2 takes characters 12 to
  // 17.
  std::vector<std::string> r;
  for (int i = 0; i < 6; ++i) r.push_back(rows.substr(size_t(i) * 6, 6));
  return RulesTest::BoardOf(r, AI_Korvish::White);
}

// One board with the fives it must give. The three lists run in parallel, one entry per five in
// the order FindFives returns them, so that order is part of what is tested. Colours are 1 for
// White and 2 for Black.
struct Case {
  const char* name;
  std::string board;
  std::vector<int> colors;          // colour of each five, in the order found
  std::vector<Cell> firstCells;     // the first cell of each five
  std::vector<Cell> lastCells;      // the last cell of each five
};

TEST(Fives, EighteenLinesCoverEveryFive) {
  const auto& lines = AI_Korvish::MatchLines();
  ASSERT_EQ(lines.size(), 18u);
  size_t fives = 0;
  // A line of six cells holds two possible fives and a line of five holds one. With 14 long and 4
  // short lines that makes 28 + 4 = 32, the number of winning lines on the board.
  for (const auto& l : lines) fives += l.size() == 6 ? 2 : 1;
  EXPECT_EQ(fives, 32u);
  // Cells are (row, column) with row 0 at the top. These three pin the place and direction of
  // short diagonals, on which the order of results depends.
  EXPECT_EQ(lines[13].front(), Cell(0, 1));
  EXPECT_EQ(lines[15].front(), Cell(0, 4));
  EXPECT_EQ(lines[17].back(), Cell(5, 0));
}

TEST(Fives, TableOfBoards) {
  // A line gives at most one five, the earliest: six white in row 2 report columns 0 to 4.
  // Different lines count separately even when they share a cell, as the crossing row and column
  // do. Rows are scanned from the top, so Black's row 0 comes before White's row 5.
  const std::vector<Case> cases = {
      {"five with the sixth empty", "WWWWW." + std::string(30, '.'), {1}, {{0, 0}}, {{0, 4}}},
      {"five with the sixth black", "WWWWWB" + std::string(30, '.'), {1}, {{0, 0}}, {{0, 4}}},
      {"black then five white", "BWWWWW" + std::string(30, '.'), {1}, {{0, 1}}, {{0, 5}}},
      {"six in a row counts once", std::string(12, '.') + "WWWWWW" + std::string(18, '.'), {1}, {{2, 0}}, {{2, 4}}},
      {"four is not five", "WWWW.W" + std::string(30, '.'), {}, {}, {}},
      {"gap in the middle", "WW.WWW" + std::string(30, '.'), {}, {}, {}},
      {"column of black",
       ".B...." ".B...." ".B...." ".B...." ".B...." "......", {2}, {{0, 1}}, {{4, 1}}},
      {"short diagonal above the main",
       ".W...." "..W..." "...W.." "....W." ".....W" "......", {1}, {{0, 1}}, {{4, 5}}},
      {"short anti-diagonal below",
       "......" ".....B" "....B." "...B.." "..B..." ".B....", {2}, {{1, 5}}, {{5, 1}}},
      {"main anti-diagonal lower five",
       "......" "....W." "...W.." "..W..." ".W...." "W.....", {1}, {{1, 4}}, {{5, 0}}},
      {"row and column crossing in one hole",
       "WWWWW." "W....." "W....." "W....." "W....." "......", {1, 1}, {{0, 0}, {0, 0}}, {{0, 4}, {4, 0}}},
      {"both colours: draw, black row found first",
       "BBBBB." "......" "......" "......" "......" ".WWWWW", {2, 1}, {{0, 0}, {5, 1}}, {{0, 4}, {5, 5}}},
      {"full board without five",
       "WWBBWW" "BBWWBB" "WWBBWW" "BBWWBB" "WWBBWW" "BBWWBB", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = FindFives(Parse(c.board));
    // Fatal, since the loop below uses the found index on the expected lists.
    ASSERT_EQ(found.size(), c.colors.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(int(found[i].color), c.colors[i]);
      EXPECT_EQ(found[i].cells.front(), c.firstCells[i]);
      EXPECT_EQ(found[i].cells.back(), c.lastCells[i]);
    }
  }
}

// The line scan and the board's own 32-line test agree on who has a five, on many positions.
TEST(Fives, AgreesWithTheBoardsWinner) {
  uint32_t seed = 12345;
  // A small generator whose 32-bit product wraps around by design; the fixed seed makes the
  // positions repeatable.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int n = 0; n < 2000; ++n) {
    AI_Korvish::Board b;
    for (int cell = 0; cell < 36; ++cell) {
      // The low bits of such a generator repeat quickly, so the upper 16 are used. The remainder
      // picks empty, White or Black with nearly equal chance.
      const uint32_t v = (next() >> 16) % 3;
      // Stones are dropped without regard to turns or counts, so boards no real game would reach,
      // including ones with fives of both colours, are compared too.
      if (v) b.PlacePieceAt(cell % 6, cell / 6, AI_Korvish::PieceColor(v));
    }
    int colors = 0;
    // Colours combine as bits: a white and a black five give 1 | 2 = 3, the value of Both, and no
    // five leaves 0 for Empty. Several fives of one colour don't change the result.
    for (const auto& f : FindFives(b)) colors |= int(f.color);
    ASSERT_EQ(colors, int(b.GetWinner())) << b.ToString();
  }
}

}  // namespace
