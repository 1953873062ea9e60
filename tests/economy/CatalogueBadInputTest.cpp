// Catalogue texts that once crashed the reader or were silently read as something else.
#include <gtest/gtest.h>

#include <string>

#include "economy/AvatarManager.h"
#include "economy/Catalogue.h"

using namespace economy;

namespace {

constexpr const char* kGood =
    R"({"prices":{"0":200,"1":500},"starterDesigns":[1,2],"avatars":[{"id":1,"rarity":0},{"id":2,"rarity":3,"onlyUnlockable":true}]})";

TEST(CatalogueBadInput, IsRefusedWithAReasonAndTheLoadedCatalogueKept) {
  const char* bad[] = {
      // Found by the fuzzer: a number for "onlyUnlockable" threw out of the reader.
      R"({"prices":{"0":200,"1":500,"4":25000},"starterDesigns":[1,2,3],"avatars":[{"id":0,"name":"Pearl","rarity":0,"onlyUnlockable":3,"name":"Jade","rarity":2,"onlyUnl8ckable":false},{"id":59,"name":"Dome","rarity":4,"onlyUnlockable":true,"unlock":{"city":"3","win|":15}}]})",
      R"({"avatars":[{"id":1},{"id":2,"onlyUnlockable":"yes"}]})",
      R"({"avatars":[{"id":1},{"id":2,"onlyUnlockable":null}]})",
      R"({"avatars":[{"id":1,"rarity":"2"},{"id":2}]})",        // a text threw as well
      R"({"avatars":[{"id":1,"rarity":1e300},{"id":2}]})",      // converting it to int is undefined
      R"({"avatars":[{"id":1,"rarity":1.5},{"id":2}]})",
      R"({"avatars":[{"id":1,"rarity":4294967297},{"id":2}]})",  // wrapped round to 1 (Uncommon)
      R"({"avatars":[{"id":1},{"id":2},{"id":4294967297}]})",    // wrapped round to 1, a second design 1
      R"({"avatars":[{"id":1},{"id":2},{"id":-9223372036854775808}]})",
      R"({"avatars":[{"id":1},{"id":2},{"id":18446744073709551615}]})",
  };
  AvatarManager m;
  std::string error;
  ASSERT_TRUE(m.LoadCatalogueText(kGood, error)) << error;
  for (const char* text : bad) {
    error.clear();
    EXPECT_FALSE(m.LoadCatalogueText(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    ASSERT_EQ(m.GetAllAvatars().size(), 2u) << text;
    EXPECT_EQ(m.GetRarity(2), Epic);
    EXPECT_TRUE(m.GetAvatar(2)->onlyUnlockable);
    EXPECT_EQ(m.PriceOf(Uncommon), 500);
  }
}

// The reason names the kind of value, never the value itself: serialising a deeply nested one
// took the whole stack.
TEST(CatalogueBadInput, TheReasonIsShortWhateverTheValue) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string longText = "\"" + std::string(100000, 'x') + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {deep, "a list"}, {longText, "a text"}, {"{\"a\":" + deep + "}", "an object"}, {"7", "7"}, {"null", "null"}};
  for (const auto& [rarity, named] : cases) {
    Catalogue c;
    std::string error;
    EXPECT_FALSE(ParseCatalogue(R"({"avatars":[{"id":1,"rarity":)" + rarity + R"(},{"id":2}]})", c, error));
    EXPECT_LT(error.size(), 100u);
    EXPECT_NE(error.find("rarity (" + named + ")"), std::string::npos) << error;
  }
}

TEST(CatalogueBadInput, PricesAndStartersThatDoNotFitAreLeftOutNotWrapped) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(ParseCatalogue(
      R"({"prices":{"0":200,"4294967296":7,"x":9,"1x":11," 2":13,"4":25000,"3":4294967296},)"
      R"("starterDesigns":[1,4294967297,2,-1.5,3],"avatars":[{"id":1},{"id":2}]})",
      c, error))
      << error;
  EXPECT_EQ(c.prices, (std::map<int, int>{{Common, 200}, {Legendary, 25000}}));
  EXPECT_EQ(c.starterDesigns, (std::vector<int>{1, 2, 3}));
}

}  // namespace
