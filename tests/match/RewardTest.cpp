// The draw reward: 0.7 of the prize in single precision, halves to the even neighbour.
#include <gtest/gtest.h>

#include "match/WinWindowCanvas.h"

TEST(DrawReward, Table) {
  const std::pair<int, int> table[] = {{100, 70}, {5, 4}, {15, 10}, {25, 18}, {0, 0}, {1, 1}};
  for (auto [prize, reward] : table) EXPECT_EQ(match::WinWindowCanvas::DrawReward(prize), reward) << prize;
}
