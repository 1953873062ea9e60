// The economy's numbers and the design-catalogue reader shared by the game and the server.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/economy/Catalogue.h"
#include "shared/economy/Rewards.h"

using namespace korvish::economy;

TEST(Rewards, DrawRewardIsSevenTenthsHalfToEven) {
  // Ties go to the even neighbour: 5 gives 3.5 and so 4, 15 gives 10.5 and so 10. The last pair
  // shows single precision: INT32_MAX becomes 2^31 as a float, and 2^31 times 0.7f is 1503238528,
  // not the exact 1503238553.
  const std::pair<int32_t, int32_t> table[] = {{100, 70}, {5, 4},     {15, 10},  {25, 18},         {0, 0},
                                               {1, 1},    {36, 25},   {180, 126}, {-5, -4},        {-15, -10},
                                               {2147483647, 1503238528}};
  for (auto [prize, reward] : table) EXPECT_EQ(DrawReward(prize), reward) << prize;
}

// The figure does not depend on the floating-point rounding mode of the thread.
TEST(Rewards, DrawRewardIgnoresTheRoundingMode) {
  // The mode belongs to the thread, so later tests would inherit it if it were not put back.
  // EXPECT does not return early, so a failed check cannot skip the restore.
  const int saved = std::fegetround();
  for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    // A plain float computation would go wrong here: rounding down turns 3.5 into 3, rounding up
    // turns 25.2 (prize 36) into 26.
    EXPECT_EQ(DrawReward(5), 4);
    EXPECT_EQ(DrawReward(15), 10);
    EXPECT_EQ(DrawReward(25), 18);
    EXPECT_EQ(DrawReward(36), 25);
  }
  std::fesetround(saved);
}

// Under the default rounding mode the one function gives what the result window computed with
// nearbyint before, for every prize a city could plausibly carry.
TEST(Rewards, DrawRewardMatchesNearestEvenOfTheSinglePrecisionProduct) {
  // The reference's nearbyint follows the current mode, so under another one the yardstick itself
  // would be off.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  auto reference = [](int32_t prize) { return int32_t(std::nearbyint(float(prize) * 0.7f)); };
  for (int32_t prize = -1000; prize <= 200000; ++prize) ASSERT_EQ(DrawReward(prize), reference(prize)) << prize;
  // Beyond 2^24 a prize itself is rounded to single precision first.
  for (int64_t prize = 200000; prize <= INT32_MAX; prize += 9973)
    ASSERT_EQ(DrawReward(int32_t(prize)), reference(int32_t(prize))) << prize;
  // Floats just above 2^24 are 2 apart, so 2^24 + 1 rounds down to 2^24 and 2^24 + 3 rounds up to
  // 2^24 + 4.
  for (int32_t prize : {INT32_MAX, INT32_MIN, INT32_MIN + 1, (1 << 24) + 1, (1 << 24) + 3, -(1 << 25) - 3})
    EXPECT_EQ(DrawReward(prize), reference(prize)) << prize;
}

TEST(Rewards, OutcomesPayAndScore) {
  struct Case {
    MatchOutcome outcome;
    int32_t prize, coins, points;
  };
  const Case cases[] = {{MatchOutcome::Win, 100, 100, 3}, {MatchOutcome::Draw, 100, 70, 1},
                        {MatchOutcome::Draw, 25, 18, 1},  {MatchOutcome::Loss, 100, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(MatchReward(c.outcome, c.prize), c.coins) << int(c.outcome);
    EXPECT_EQ(MatchPoints(c.outcome), c.points) << int(c.outcome);
  }
  // Coins come first, then the fee; a balance equal to the fee is enough.
  EXPECT_TRUE(CanPayEntryFee(20, 20));
  EXPECT_FALSE(CanPayEntryFee(19, 20));
  EXPECT_TRUE(CanPayEntryFee(0, 0));
}

TEST(SharedCatalogue, TheCommittedCatalogue) {
  std::ifstream in(std::string(KORVISH_SOURCE_DIR) + "/assets/avatars.json");
  std::stringstream text;
  text << in.rdbuf();
  Catalogue c;
  std::string error;
  ASSERT_TRUE(Catalogue::Parse(text.str(), c, error)) << error;
  EXPECT_EQ(c.Price(1), 200);
  EXPECT_EQ(c.PriceOfRarity(Legendary), 25000);
  EXPECT_EQ(c.Price(54), std::nullopt);  // only won in a city
  EXPECT_EQ(c.Price(999), std::nullopt);
  EXPECT_EQ(c.Starters(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(c.UnlockedBy("1", 4).empty());
  // Nothing at 4 wins and something at 5 pins the city's first step. The list must not be empty,
  // or the loop below would check nothing.
  const std::vector<int32_t> five = c.UnlockedBy("1", 5);
  ASSERT_FALSE(five.empty());
  for (int32_t id : five) {
    const Design* d = c.Find(id);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->onlyUnlockable);
    EXPECT_EQ(d->unlock->city, "1");
    EXPECT_LE(d->unlock->wins, 5);
  }
  EXPECT_GT(c.UnlockedBy("1", 1000).size(), five.size());
  EXPECT_TRUE(c.UnlockedBy("4", 1000).empty());
}

TEST(SharedCatalogue, UnlocksAndRefusals) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(Catalogue::Parse(
      R"({"prices":{"0":10,"2":30},"avatars":[{"id":1},{"id":2,"rarity":2},)"
      R"({"id":9,"rarity":2,"onlyUnlockable":true,"unlock":{"city":"3","wins":0}},)"
      R"({"id":7,"rarity":2,"onlyUnlockable":true,"unlock":{"city":"3","wins":10}}]})",
      c, error))
      << error;
  EXPECT_EQ(c.Price(2), 30);
  // Design 9 shares rarity 2 with design 2, yet has no price because it is onlyUnlockable.
  EXPECT_EQ(c.Price(9), std::nullopt);
  EXPECT_EQ(c.UnlockedBy("3", 0), (std::vector<int32_t>{9}));
  // Ten wins meet a threshold of exactly 10 and also the one of 0. The answer is 7 before 9,
  // although the text lists 9 first.
  EXPECT_EQ(c.UnlockedBy("3", 10), (std::vector<int32_t>{7, 9}));
  EXPECT_TRUE(c.UnlockedBy("2", 10).empty());

  const char* bad[] = {
      R"({"avatars":[{"id":1},{"id":2,"unlock":{"city":"3"}}]})",
      R"({"avatars":[{"id":1},{"id":2,"unlock":{"wins":5}}]})",
      R"({"avatars":[{"id":1},{"id":2,"unlock":{"city":3,"wins":5}}]})",
      R"({"avatars":[{"id":1},{"id":2,"unlock":{"city":"3","wins":-1}}]})",
      R"({"avatars":[{"id":1},{"id":2,"unlock":{"city":"3","wins":2.5}}]})",
      R"({"avatars":[{"id":1},{"id":2,"unlock":"city 3"}]})",
      R"({"avatars":[{"id":1},{"id":3}]})",
      R"({"avatars":[{"id":1},{"id":2},{"id":2}]})",
      R"({"prices":{"0":10}})",
      R"([1,2])",
      // Buying a design at a negative price would pay the buyer.
      R"({"prices":{"0":10,"2":-30},"avatars":[{"id":1},{"id":2,"rarity":2}]})",
      R"({"prices":{"1":-1},"avatars":[{"id":1},{"id":2}]})",
  };
  for (const char* text : bad) {
    // A refused text must leave the target as it was: the copy starts with four designs and no bad
    // text lists more than two, so a partial overwrite would change the count.
    Catalogue kept = c;
    // Without this, the message of the previous bad text could satisfy the check that an error was
    // given.
    error.clear();
    EXPECT_FALSE(Catalogue::Parse(text, kept, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(kept.designs().size(), 4u) << text;
  }
}
