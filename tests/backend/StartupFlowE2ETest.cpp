// The korvish binary from its first scene to the main menu, driven through the automation
// channel on the virtual clock, against a real korvish-server.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/demo/GameProcess.h"

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using korvish::test::ServerProcess;

bool HasScene(const json& state, const std::string& name) {
  if (!state.contains("scenes")) return false;
  for (const auto& s : state["scenes"])
    if (s == name) return true;
  return false;
}

struct StartupFlow : ::testing::Test {
  korvish::test::TempDir dir{"korvish-flow"};
  std::filesystem::path root = dir.path();
  void SetUp() override { std::filesystem::create_directories(root / "client"); }
};

TEST_F(StartupFlow, FromTheFirstSceneToTheMainMenuWithThePlayerFromTheBackEnd) {
  ServerProcess server(ServerProcess::OnFolder{(root / "server").string()});
  ASSERT_TRUE(server.Start());
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  int32_t userId = 0;
  {
    GameProcess game({"--server", origin}, (root / "client").string());
    ASSERT_TRUE(game.started());
    json s = game.Advance(0.4);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "SplashScene"));
    EXPECT_FALSE(s.value("isUserInitialized", true));  // the store waits half a second first
    // The record arrives once the back end has answered: on a loaded machine that can take a few
    // more frames than the wait itself, so look frame by frame (bounded) rather than at one time.
    for (int i = 0; i < 100 && !s.value("isUserInitialized", false); i++) {
      game.Advance(0.05);
      s = game.State();
    }
    ASSERT_TRUE(s.value("isUserInitialized", false));
    userId = s.value("userID", 0);
    EXPECT_GT(userId, 0);
    EXPECT_EQ(s.value("currencyCount", 0), 200);
    EXPECT_EQ(s.value("avatarID", 0), 1);
    EXPECT_TRUE(HasScene(s, "SplashScene"));
    // One second after the record: the background in place of the first scene, the menu added,
    // input blocked until the menu has faded in.
    game.Advance(1.2);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "BackgroundScene"));
    EXPECT_FALSE(HasScene(s, "SplashScene"));
    game.Advance(0.5);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "StartScene"));
    EXPECT_FALSE(s.value("isInputBlocked", true));
    EXPECT_EQ(s.value("transitionsDone", 0), 1);
    EXPECT_FLOAT_EQ(s.value("startContentAlpha", 0.f), 1.f);
    EXPECT_EQ(game.Text("CoinText"), "200");
    // The stored guest alias stays as the back end has it; the label shows it in the language.
    EXPECT_EQ(s.value("alias", ""), "مهمان");
    EXPECT_EQ(game.Text("AliasText"), "Guest");
  }
  // A later start with the back end gone: the saved player, and the busy flag held until the
  // menu is asked for.
  server.Stop();
  {
    GameProcess game({"--server", origin}, (root / "client").string());
    ASSERT_TRUE(game.started());
    game.Advance(0.7);
    json s = game.State();
    ASSERT_TRUE(s.value("isUserInitialized", false));
    EXPECT_EQ(s.value("userID", 0), userId);
    EXPECT_TRUE(s.value("isBusy", false));
    game.Advance(1.6);
    s = game.State();
    EXPECT_FALSE(s.value("isBusy", true));
    EXPECT_TRUE(HasScene(s, "StartScene"));
    EXPECT_EQ(game.Text("CoinText"), "200");
  }
}

}  // namespace
