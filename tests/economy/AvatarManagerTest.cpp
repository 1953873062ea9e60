/*
 * Checks the design catalogue and the daily reward with no server running. The catalogue tests
 * load either the committed JSON file or short inline texts into a fresh AvatarManager, then read
 * designs, sprites, rarities and prices back from it. The reward test hands amounts straight to a
 * DailyRewardManager and draws them one by one, so there the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/Log.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"

using namespace economy;

namespace {

std::string CataloguePath() {
  const char* dir = std::getenv("KORVISH_SOURCE_DIR");
  return std::string(dir ? dir : KORVISH_TEST_SOURCE_DIR) + "/assets/avatars.json";
}

TEST(AvatarManager, TheCommittedCatalogueLoadsWithEveryNumberTheGameUses) {
  AvatarManager m;
  std::string error;
  ASSERT_TRUE(m.LoadCatalogue(CataloguePath(), error)) << error;
  for (int id = 1; id <= 59; ++id) EXPECT_TRUE(m.GetAvatar(id).has_value()) << id;
  EXPECT_EQ(m.GetAvatar(1)->sprite, "Avatars/avatar1");
  EXPECT_FALSE(m.GetAvatar(53)->onlyUnlockable);
  EXPECT_TRUE(m.GetAvatar(54)->onlyUnlockable);
  EXPECT_EQ(m.StarterDesigns(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.PriceOf(Common), 200);
}

TEST(AvatarManager, NumbersWithoutADesignShowDesignTwo) {
  AvatarManager m;
  std::string error;
  ASSERT_TRUE(m.LoadCatalogue(CataloguePath(), error)) << error;
  // Zero, a negative, the first number past 59 and a far one: GetSprite falls back to design 2,
  // while GetAvatar still returns nothing for them.
  for (int id : {0, -3, 60, 100000}) {
    EXPECT_EQ(m.GetSprite(id), "Avatars/avatar2") << id;
    EXPECT_FALSE(m.GetAvatar(id).has_value()) << id;
  }
  EXPECT_EQ(m.GetSprite(17), "Avatars/avatar17");
  EXPECT_EQ(AvatarManager::instance, &m);
}

TEST(AvatarManager, AllDesignsInCatalogueOrderWithTheCountLogged) {
  std::vector<std::string> lines;
  platform::Log::SetObserver([&](bool, std::string_view l) { lines.emplace_back(l); });
  AvatarManager m;
  std::string error;
  ASSERT_TRUE(m.LoadCatalogueText(R"({"avatars":[{"id":2,"rarity":1},{"id":1,"rarity":4,"name":"n"}]})", error));
  auto all = m.GetAllAvatars();
  // The observer writes into the local vector, so it is taken off before that goes away.
  platform::Log::SetObserver(nullptr);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, 2);
  EXPECT_EQ(all[1].rarity, Legendary);
  EXPECT_EQ(m.GetRarity(2), Uncommon);
  EXPECT_EQ(lines, (std::vector<std::string>{"2"}));
}

TEST(AvatarManager, ABrokenCatalogueIsRefusedAndTheOldOneKept) {
  AvatarManager m;
  std::string error;
  ASSERT_TRUE(m.LoadCatalogueText(R"({"avatars":[{"id":1},{"id":2}]})", error));
  // In turn: no text, a list at the top, design 1 alone, design 2 twice, a rarity out of range and
  // a design without an id.
  for (const char* bad : {"", "[]", R"({"avatars":[{"id":1}]})", R"({"avatars":[{"id":1},{"id":2},{"id":2}]})",
                          R"({"avatars":[{"id":1},{"id":2,"rarity":9}]})", R"({"avatars":[{"name":"x"}]})"}) {
    EXPECT_FALSE(m.LoadCatalogueText(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(m.GetAllAvatars().size(), 2u);
}

TEST(DailyRewardManager, InitialiseWithAndWithoutRewards) {
  DailyRewardManager d;
  EXPECT_FALSE(d.GetIsInitialized());
  d.Initialize(std::vector<int32_t>{10, 20, 30, 5}, 1000);
  EXPECT_TRUE(d.GetIsInitialized());
  EXPECT_TRUE(d.GetIsEligible());
  EXPECT_EQ(d.totalReward, 65);
  // Each call moves on to the next amount: 10, then 20.
  EXPECT_EQ(d.GetLastReward(), 10);
  EXPECT_EQ(d.GetLastReward(), 20);
  d.Initialize(std::nullopt, 2000);
  EXPECT_FALSE(d.GetIsEligible());
  EXPECT_EQ(d.GetLastTime(), 2000);
  EXPECT_EQ(d.GetRewards().size(), 4u);  // the old amounts stay; only eligibility changes
  // A new list starts from its first amount again, although only two of the earlier four were
  // drawn.
  d.Initialize(std::vector<int32_t>{1}, 3000);
  EXPECT_EQ(d.GetLastReward(), 1);
  EXPECT_EQ(d.GetLastReward(), 0);  // past the amounts sent
}

}  // namespace
