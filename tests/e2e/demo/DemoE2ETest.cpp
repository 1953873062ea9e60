#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "GameProcess.h"
#include "tests/support/TempDir.h"

using nlohmann::json;

namespace {

// Distinct colours in a picture, counted on a coarse grid: a blank or single-colour frame has one.
size_t DistinctColours(const std::string& file) {
  SDL_Surface* raw = IMG_Load(file.c_str());
  if (!raw) return 0;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  std::set<uint32_t> colours;
  for (int y = 0; y < s->h; y += 4)
    for (int x = 0; x < s->w; x += 4) colours.insert(*reinterpret_cast<uint32_t*>(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4));
  SDL_FreeSurface(s);
  return colours.size();
}

TEST(DemoEndToEnd, DrivesTheDemoSceneThroughTheAutomationChannel) {
  GameProcess game({"--scene", "DemoScene"});  // the game itself opens on SplashScene
  ASSERT_TRUE(game.started()) << game.log();

  json state = game.Ask({{"op", "state"}});
  ASSERT_EQ(state["ok"], true) << state;
  EXPECT_EQ(state["scenes"], json::array({"DemoScene"}));
  EXPECT_EQ(state["isPanelOpen"], false);

  // The panel opens through its "show" clip and closes through "hide".
  json panel = game.Ask({{"op", "find"}, {"path", "DemoScene/Canvas/Panel"}});
  EXPECT_EQ(panel["active"], false);
  ASSERT_EQ(game.Ask({{"op", "tap"}, {"path", "ShowPanel"}})["ok"], true);
  ASSERT_EQ(game.Ask({{"op", "advance"}, {"seconds", 0.5}})["ok"], true);
  panel = game.Ask({{"op", "find"}, {"path", "DemoScene/Canvas/Panel"}});
  EXPECT_EQ(panel["active"], true);
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(game.Ask({{"op", "state"}})["isPanelOpen"], true);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "Status"}})["text"], "Panel open");

  korvish::test::TempDir dir("korvish-demo");
  std::string shot = dir.File("shot.png");
  json r = game.Ask({{"op", "screenshot"}, {"file", shot}});
  ASSERT_EQ(r["ok"], true) << r;
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 10'000u);
  EXPECT_GT(DistinctColours(shot), 50u);

  // The back key closes the panel; its "hide" clip ends by calling PanelClosed.
  EXPECT_EQ(game.Ask({{"op", "key"}, {"key", "back"}})["ok"], true);
  game.Ask({{"op", "advance"}, {"seconds", 0.5}});
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "DemoScene/Canvas/Panel"}})["active"], false);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "Status"}})["text"], "Panel closed");

  // The countdown routine follows virtual time: 3 s later it shows three less.
  int before = game.Ask({{"op", "state"}})["countdown"];
  game.Ask({{"op", "advance"}, {"seconds", 3}});
  int after = game.Ask({{"op", "state"}})["countdown"];
  EXPECT_EQ((before - after + 11) % 11, 3);
  EXPECT_GT(game.Ask({{"op", "state"}})["marbleTurns"].get<int>(), 2);

  // Typing into the field.
  ASSERT_EQ(game.Ask({{"op", "tap"}, {"path", "NameInput"}})["ok"], true);
  ASSERT_EQ(game.Ask({{"op", "type"}, {"text", "مهمان"}})["ok"], true);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "NameInput"}})["text"], "مهمان");

  // Bad requests are answered and the game goes on.
  EXPECT_EQ(game.AskRaw("this is not json")["ok"], false);
  EXPECT_EQ(game.Ask({{"op", "teleport"}})["ok"], false);
  EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "DemoScene/Nowhere"}})["ok"], false);
  EXPECT_EQ(game.Ask({{"op", "state"}})["ok"], true);

  EXPECT_EQ(game.Ask({{"op", "quit"}})["ok"], true);
  EXPECT_EQ(game.Wait(20), 0);
}

// The demo's fixed player names come from the language file of the run.
TEST(DemoEndToEnd, TheFixedNamesAreShownInTheLanguageOfTheRun) {
  struct Case {
    const char* lang;
    const char* guest;
    const char* second;
  };
  const Case cases[] = {{"en", "Guest #42", "Guest 2"}, {"fa", "مهمان #42", "میهمان۲"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    GameProcess game({"--scene", "DemoScene", "--lang", c.lang});
    ASSERT_TRUE(game.started()) << game.log();
    EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "DemoScene/Canvas/GuestName"}})["text"], c.guest);
    EXPECT_EQ(game.Ask({{"op", "find"}, {"path", "DemoScene/Canvas/GuestName2"}})["text"], c.second);
    EXPECT_EQ(game.Ask({{"op", "quit"}})["ok"], true);
    EXPECT_EQ(game.Wait(20), 0);
  }
}

TEST(DemoEndToEnd, RefusesToListenBeyondLoopback) {
  // A refusal ends the program at once; one that listened would run until it was killed at 30 s.
  int status = GameProcess::RunToEnd({"--headless", "--virtual-time", "--control", "0.0.0.0:0"}, 30);
  EXPECT_NE(status, -1) << "still running after 30 s";
  EXPECT_NE(status, 0);
}

}  // namespace
