// The game binary against a real korvish-server, driven through the automation channel: the
// daily reward of a first start collected through the chests, a purchase the server refuses and
// one it confirms, the back key from the shop to the menu, and the bought design in the marble
// list. Coins and designs are compared with the server's own record after each step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/ServerEndToEnd.h"
#include "tests/e2e/demo/GameProcess.h"

using nlohmann::json;
using korvish::test::ServerProcess;

namespace {

std::string BinDir() {
  if (const char* d = std::getenv("KORVISH_BIN_DIR"); d && *d) return d;
  return KORVISH_TEST_BIN_DIR;
}

struct ShopEndToEnd : korvish::test::ServerEndToEnd {
  // Each test sets the server's catalogue first.
  bool StartServerAtSetUp() const override { return false; }
  // The server's catalogue: the game's own, with design `onlyWon` no longer sold.
  void ServeCatalogueWithout(int onlyWon) {
    std::ifstream in(BinDir() + "/res/avatars.json");
    json cat = json::parse(in);
    for (auto& a : cat["avatars"])
      if (a["id"] == onlyWon) a["onlyUnlockable"] = true;
    std::string path = folder.File("server-avatars.json");
    std::ofstream(path) << cat.dump();
    server->extraArgs = {"--catalogue", path};
  }
  // The server's designs of a player.
  std::vector<int> ServerDesigns(int id) {
    std::string u = Admin({"user", std::to_string(id)});
    std::smatch m;
    std::vector<int> out;
    if (!std::regex_search(u, m, std::regex("\nDesigns([ 0-9]*)\n"))) return out;
    std::istringstream in(m[1].str());
    for (int d; in >> d;) out.push_back(d);
    return out;
  }
};

bool Has(const json& list, const std::string& name) {
  for (const auto& n : list)
    if (n == name) return true;
  return false;
}

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<int> Designs(const json& s) { return Sorted(s.value("unlockedAvatars", std::vector<int>{})); }

// Opens the menu of a first start and closes the tutorial and the alias prompt; the player's number.
int ToTheMenu(GameProcess& game) {
  json s = game.Until(
      [](const json& st) {
        // The menu is up once it has faded in and the scene change has let go of the input.
        return st.value("startContentAlpha", 0.0) >= 1.0 && st.value("currentStartWindow", "") == "BackNotAllowed" &&
               !st.value("isInputBlocked", true);
      },
      30);
  EXPECT_EQ(s.value("currentStartWindow", ""), "BackNotAllowed") << s;
  if (s.value("currentStartWindow", "") != "BackNotAllowed") return -1;
  for (const char* b : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone", "HideAlias"}) {
    EXPECT_EQ(game.Ask({{"op", "tap"}, {"path", b}})["ok"], true) << b;
    game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  }
  return s.value("userID", -1);
}

void Tap(GameProcess& game, const std::string& name, double settle = 0.4) {
  json r = game.Ask({{"op", "tap"}, {"path", name}});
  EXPECT_EQ(r["ok"], true) << name << " " << r;
  game.Ask({{"op", "advance"}, {"seconds", settle}});
}

// The daily reward that the server granted at the first start, collected through the chests.
void CollectDailyReward(ShopEndToEnd& t, GameProcess& game, int id) {
  json s = game.Until([](const json& st) { return st.value("isEligible", false) && st.value("dailyButtonOn", false); });
  ASSERT_TRUE(s.value("isEligible", false)) << s;
  int before = s.value("currencyCount", -1);
  int server = t.ServerCoins(id);
  EXPECT_GT(server, before);  // the server credited the reward when it sent it
  Tap(game, "ShowDailyReward");
  EXPECT_EQ(game.Ask({{"op", "state"}})["currentStartWindow"], "BackNotAllowed");
  for (const char* chest : {"OpenChest_1", "OpenChest_2", "OpenChest_3"}) Tap(game, chest);
  Tap(game, "Continue");
  s = game.Ask({{"op", "state"}});
  EXPECT_EQ(s.value("currencyCount", -1), server);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "CoinText"}})["text"], std::to_string(server));
  EXPECT_FALSE(s.value("isEligible", true));
  EXPECT_EQ(s["currentStartWindow"], "Nothing");
  // The daily button now counts down to the next reward.
  game.Ask({{"op", "advance"}, {"seconds", 1.5}});
  std::string timer = game.Ask({{"op", "state"}}).value("dailyTimerText", "");
  EXPECT_TRUE(std::regex_match(timer, std::regex("\\d\\d:\\d\\d:\\d\\d"))) << timer;
}

TEST_F(ShopEndToEnd, TheFirstDailyRewardThroughTheChestsLeavesTheGameAndTheServerWithTheSameCoins) {
  ASSERT_TRUE(server->Start());
  GameProcess game({"--server", "http://127.0.0.1:" + std::to_string(server->port)});
  ASSERT_TRUE(game.started()) << game.log();
  int id = ToTheMenu(game);
  ASSERT_GT(id, 0);
  CollectDailyReward(*this, game, id);
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
  game.Ask({{"op", "quit"}});
  EXPECT_EQ(game.Wait(10), 0);
}

TEST_F(ShopEndToEnd, APurchaseTheServerRefusesChangesNothingAndOneItConfirmsShowsOnBothSides) {
  // The server no longer sells design 5; the game's catalogue still offers it.
  ServeCatalogueWithout(5);
  ASSERT_TRUE(server->Start());
  GameProcess game({"--server", "http://127.0.0.1:" + std::to_string(server->port)});
  ASSERT_TRUE(game.started()) << game.log();
  int id = ToTheMenu(game);
  ASSERT_GT(id, 0);
  CollectDailyReward(*this, game, id);
  int coins = ServerCoins(id);
  ASSERT_GE(coins, 200 + 80);

  Tap(game, "LoadShopPage");
  json s = game.Until([](const json& st) {
    return Has(st["scenes"], "ShopScene") && !Has(st["scenes"], "StartScene") && st.value("shopContentAlpha", 0.0) >= 1.0 &&
           !st.value("isTransitioning", true) && !st.value("isInputBlocked", true);
  });
  ASSERT_TRUE(Has(s["scenes"], "ShopScene")) << s;
  EXPECT_TRUE(Has(s["scenes"], "BackgroundScene"));
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "CoinText"}})["text"], std::to_string(coins));

  // Refused: nothing changes on either side, and the shop is usable again.
  Tap(game, "BuyItem_5", 1.0);
  s = game.Until([](const json& st) { return st.value("currentShopWindow", "") == "Nothing"; });
  EXPECT_EQ(s.value("currencyCount", -1), coins);
  EXPECT_EQ(Designs(s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ServerCoins(id), coins);
  EXPECT_EQ(ServerDesigns(id), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "BuyItem_5"}})["interactable"], true);

  // A design below the fold comes up under a finger's drag, and back with the wheel.
  auto visible = [&](const char* name) { return game.Ask({{"op", "find"}, {"path", name}}).value("visible", false); };
  EXPECT_FALSE(visible("BuyItem_30"));
  for (int i = 0; i < 4 && !visible("BuyItem_30"); ++i) {
    json r = game.Ask({{"op", "drag"}, {"from", {270, 800}}, {"to", {270, 300}}, {"seconds", 0.5}});
    ASSERT_EQ(r["ok"], true) << r;
    game.Ask({{"op", "advance"}, {"seconds", 1}});
  }
  EXPECT_TRUE(visible("BuyItem_30"));
  EXPECT_FALSE(visible("BuyItem_4"));
  for (int i = 0; i < 6 && !visible("BuyItem_4"); ++i) {
    ASSERT_EQ(game.Ask({{"op", "wheel"}, {"x", 270}, {"y", 500}, {"dy", 10}})["ok"], true);
    game.Ask({{"op", "advance"}, {"seconds", 0.2}});
  }
  EXPECT_TRUE(visible("BuyItem_4"));

  // Confirmed: the coins and the designs agree on both sides, and the ledger balances.
  Tap(game, "BuyItem_4", 1.0);
  s = game.Until([](const json& st) {
    return st.value("currentShopWindow", "") == "Nothing" &&
           Designs(st).size() == 4;
  });
  EXPECT_EQ(Designs(s), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(s.value("currencyCount", -1), coins - 200);
  EXPECT_EQ(ServerCoins(id), coins - 200);
  EXPECT_EQ(Sorted(ServerDesigns(id)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "CoinText"}})["text"], std::to_string(coins - 200));
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
  EXPECT_NE(Admin({"ledger", std::to_string(id)}).find("purchase"), std::string::npos);

  // The back key leads from the shop to the menu, where the marble list holds the new design.
  game.Ask({{"op", "key"}, {"key", "back"}});
  s = game.Until([](const json& st) {
    return Has(st["scenes"], "StartScene") && !Has(st["scenes"], "ShopScene") && st.value("startContentAlpha", 0.0) >= 1.0 &&
           !st.value("isInputBlocked", true);
  });
  ASSERT_TRUE(Has(s["scenes"], "StartScene")) << s;
  EXPECT_TRUE(Has(s["scenes"], "BackgroundScene"));
  EXPECT_EQ(s["marbleList"], json::array({1, 2, 3, 4}));
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "Ball_4"}})["active"], true);
  // Swipe to it and make it the player's design through the profile: the server hears of it.
  json stage = game.Ask({{"op", "find"}, {"path", "MarbleView"}})["rect"];
  const double sy = stage["y"].get<double>() + stage["h"].get<double>() / 2;
  for (int i = 0; i < 3 && s.value("shownAvatar", 0) != 4; ++i) {
    int before = s.value("shownAvatar", 0);
    json r = game.Ask({{"op", "drag"}, {"from", {400, sy}}, {"to", {140, sy}}, {"seconds", 0.25}});
    ASSERT_EQ(r["ok"], true) << r;
    game.Ask({{"op", "advance"}, {"seconds", 0.6}});
    s = game.Ask({{"op", "state"}});
    EXPECT_NE(s.value("shownAvatar", 0), before) << "a swipe moves the strip";
  }
  EXPECT_EQ(s.value("shownAvatar", 0), 4);
  Tap(game, "ShowProfile", 1.0);
  EXPECT_EQ(game.Ask({{"op", "state"}}).value("avatarID", 0), 4);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "ProfileCoins"}})["text"], std::to_string(coins - 200));
  game.Until([&](const json&) { return Admin({"user", std::to_string(id)}).find("\nAvatarId 4\n") != std::string::npos; },
        3);
  EXPECT_NE(Admin({"user", std::to_string(id)}).find("\nAvatarId 4\n"), std::string::npos);
  game.Ask({{"op", "quit"}});
  EXPECT_EQ(game.Wait(10), 0);
}

}  // namespace
