// The game binary against a real korvish-server, driven through the automation channel by the
// names of the menu's buttons: a first start (tutorial, alias prompt), the back key, the offline
// menu's choices reaching a local match, and the menu's analytics events reaching the server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/HttpClient.h"

#include "tests/e2e/ServerEndToEnd.h"
#include "tests/e2e/demo/GameProcess.h"

using nlohmann::json;
using korvish::test::ServerProcess;

namespace {

using MenuEndToEnd = korvish::test::ServerEndToEnd;

bool Has(const json& list, const std::string& name) {
  for (const auto& n : list)
    if (n == name) return true;
  return false;
}

TEST_F(MenuEndToEnd, FirstStartThroughTheMenusToALocalMatch) {
  GameProcess game({"--server", "http://127.0.0.1:" + std::to_string(server->port)});
  ASSERT_TRUE(game.started()) << game.log();
  auto tap = [&](const std::string& name) {
    json r = game.Ask({{"op", "tap"}, {"path", name}});
    EXPECT_EQ(r["ok"], true) << name << " " << r;
    game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  };

  // The menu opens with the tutorial of a first start; the back key cannot close it.
  json s = game.Until([](const json& st) {
    return Has(st["scenes"], "StartScene") && st.value("startContentAlpha", 0.0) >= 1.0 && !st.value("isInputBlocked", true) &&
           st.value("currentStartWindow", "") == "BackNotAllowed";
  });
  ASSERT_EQ(s.value("currentStartWindow", ""), "BackNotAllowed") << s;
  ASSERT_GT(s.value("userID", -1), 0) << s;
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "Panel1"}})["active"], true);
  game.Ask({{"op", "key"}, {"key", "back"}});
  game.Ask({{"op", "advance"}, {"seconds", 0.3}});
  EXPECT_EQ(game.Ask({{"op", "state"}})["currentStartWindow"], "BackNotAllowed");

  // Four pages, then the alias prompt of a player who still has the guest alias.
  for (const char* b : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone"}) tap(b);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "AliasInput"}})["visible"], true);
  tap("AliasInput");
  ASSERT_EQ(game.Ask({{"op", "type"}, {"text", "Shirin"}})["ok"], true);
  tap("ChangeAliasDone");
  s = game.Until([](const json& st) { return st.value("alias", "") == "Shirin"; });
  EXPECT_EQ(s["alias"], "Shirin");
  EXPECT_EQ(s["currentStartWindow"], "Nothing");
  game.Ask({{"op", "advance"}, {"seconds", 0.5}});
  std::string record = Admin({"user", std::to_string(s.value("userID", -1))});
  EXPECT_NE(record.find("\nAlias Shirin\n"), std::string::npos) << record;

  // Back on the bare menu asks before quitting; back again stays.
  game.Ask({{"op", "key"}, {"key", "back"}});
  game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  EXPECT_EQ(game.Ask({{"op", "state"}})["currentStartWindow"], "Quit");
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "QuitGame"}})["visible"], true);
  game.Ask({{"op", "key"}, {"key", "back"}});
  game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  EXPECT_EQ(game.Ask({{"op", "state"}})["currentStartWindow"], "Nothing");

  // The offline menu, by the names of its buttons.
  tap("ShowOfflineMode");
  s = game.Ask({{"op", "state"}});
  EXPECT_EQ(s["currentStartWindow"], "OfflineMode");
  EXPECT_EQ(s["currentMap"], "4");
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "StartLocal"}})["interactable"], false);
  tap("SelectMode_PvE");
  tap("SelectDifficultyPve_4");
  tap("SelectCity_2");
  s = game.Ask({{"op", "state"}});
  EXPECT_EQ(s["currentMode"], "LocalAI");
  EXPECT_EQ(s["currentDifficulty"], 4);
  EXPECT_EQ(s["currentMap"], "2");
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "StartLocal"}})["interactable"], true);
  tap("StartLocal");
  s = game.Until([](const json& st) { return Has(st["scenes"], "GameScene") && !Has(st["scenes"], "StartScene"); });
  EXPECT_TRUE(Has(s["scenes"], "GameScene")) << s;
  EXPECT_EQ(s["currentMode"], "LocalAI");
  EXPECT_EQ(s["currentMap"], "2");
  EXPECT_EQ(s["currentDifficulty"], 4);

  // The menu's events have gone out to the server by now.
  game.Ask({{"op", "advance"}, {"seconds", 2}});
  std::string counts = Admin({"analytics"});
  EXPECT_NE(counts.find("Tutorial_Started 1\n"), std::string::npos) << counts;
  EXPECT_NE(counts.find("Tutorial_Finished 1\n"), std::string::npos) << counts;
  EXPECT_NE(counts.find("AliasChange_DidSet 1\n"), std::string::npos) << counts;
  game.Ask({{"op", "quit"}});
  EXPECT_EQ(game.Wait(10), 0);
}

TEST_F(MenuEndToEnd, QuittingFromTheMenuReportsThePlayerOffline) {
  GameProcess game({"--server", "http://127.0.0.1:" + std::to_string(server->port)});
  ASSERT_TRUE(game.started()) << game.log();
  json s = game.Until([](const json& st) {
    return st.value("startContentAlpha", 0.0) >= 1.0 && !st.value("isInputBlocked", true) &&
           st.value("currentStartWindow", "") == "BackNotAllowed";
  });
  int id = s.value("userID", -1);
  ASSERT_GT(id, 0) << s;
  for (const char* b : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone", "HideAlias"}) {
    EXPECT_EQ(game.Ask({{"op", "tap"}, {"path", b}})["ok"], true) << b;
    game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  }
  // Another presence first (as a local match would report it), so the later 1 is the quit's own.
  std::string device;
  std::ifstream(std::filesystem::path(game.dataDir()) / "device-id") >> device;
  ASSERT_EQ(device.size(), 32u);
  backend::HttpClient http;
  backend::HttpRequestOptions o;
  o.headers.push_back("X-Korvish-Device: " + device);
  auto t = http.Get(server->BaseAddress() + "setplayerstatus?UserId=" + std::to_string(id) + "&Status=3", o);
  for (int i = 0; i < 1000 && !t->finished; ++i) {
    http.Poll();
    http.WaitForActivity(5);
  }
  ASSERT_EQ(t->status, 200) << t->body;
  EXPECT_NE(Admin({"user", std::to_string(id)}).find("\nStatus 3\n"), std::string::npos);
  game.Ask({{"op", "key"}, {"key", "back"}});
  game.Ask({{"op", "advance"}, {"seconds", 0.4}});
  ASSERT_EQ(game.Ask({{"op", "state"}})["currentStartWindow"], "Quit");
  game.Ask({{"op", "tap"}, {"path", "QuitGame"}});
  game.Ask({{"op", "advance"}, {"seconds", 0.1}});
  EXPECT_EQ(game.Wait(10), 0);
  std::string user = Admin({"user", std::to_string(id)});
  EXPECT_NE(user.find("\nStatus 1\n"), std::string::npos) << user;
}

}  // namespace
