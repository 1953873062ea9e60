// The quarter-turn remapping of places inside a quadrant and its inverse.
#include <gtest/gtest.h>

#include "match/QuarterBoard.h"

namespace {

using match::QuarterBoard;

TEST(Remap, TableOfPlaces) {
  struct Row {
    int r, c, cwR, cwC, acwR, acwC;
  };
  // Clockwise takes (r, c) to (c, 2 - r) and anticlockwise to (2 - c, r), so (0, 1) goes to (1, 2)
  // or (1, 0), and the centre stays put.
  const Row table[] = {
      {0, 0, 0, 2, 2, 0}, {0, 1, 1, 2, 1, 0}, {0, 2, 2, 2, 0, 0}, {1, 0, 0, 1, 2, 1}, {1, 1, 1, 1, 1, 1},
      {1, 2, 2, 1, 0, 1}, {2, 0, 0, 0, 2, 2}, {2, 1, 1, 0, 1, 2}, {2, 2, 2, 0, 0, 2},
  };
  for (const Row& t : table) {
    SCOPED_TRACE(testing::Message() << "place (" << t.r << ", " << t.c << ")");
    EXPECT_EQ(QuarterBoard::Remap(t.r, t.c, true), std::make_pair(t.cwR, t.cwC));
    EXPECT_EQ(QuarterBoard::Remap(t.r, t.c, false), std::make_pair(t.acwR, t.acwC));
  }
}

TEST(Remap, InverseAndFullCircle) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      auto [a, b] = QuarterBoard::Remap(r, c, true);
      EXPECT_EQ(QuarterBoard::Remap(a, b, false), std::make_pair(r, c));
      std::pair<int, int> p{r, c};
      // Four quarter turns must come back to the start: the corner (0, 0) passes (0, 2), (2, 2)
      // and (2, 0) on its way round.
      for (int k = 0; k < 4; ++k) p = QuarterBoard::Remap(p.first, p.second, true);
      EXPECT_EQ(p, std::make_pair(r, c));
    }
}

}  // namespace
