// Whole local matches in the korvish binary, from the main menu to the result and back, driven
// through the automation channel on the virtual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "GameProcess.h"

namespace {

using nlohmann::json;

// A loopback address where nothing listens, so the game plays from its save file at once.
std::string ClosedLoopbackOrigin() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  int port = ntohs(sa.sin_port);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

struct Match {
  GameProcess game;
  explicit Match(std::vector<std::string> args) : game([&] {
    args.insert(args.end(), {"--server", ClosedLoopbackOrigin()});
    return args;
  }()) {}
  json State() { return game.Ask({{"op", "state"}}); }
  void Advance(double s) { ASSERT_TRUE(game.Ask({{"op", "advance"}, {"seconds", s}})["ok"].get<bool>()); }
  bool Tap(const std::string& path) {
    json r = game.Ask({{"op", "tap"}, {"path", path}});
    return r.is_object() && r.value("ok", false);
  }
  // Waits (in virtual time) until the match has started and `color` is to place.
  bool WaitForTurn(const std::string& color, double limit) {
    for (double t = 0; t < limit; t += 0.25) {
      json s = State();
      if (s.value("playerTurn", "") == color && s.value("turnState", "") == "Placing" && s.value("isTouchAllowed", false))
        return true;
      if (s.contains("result")) return false;
      Advance(0.25);
    }
    return false;
  }
  void Turn(const std::string& hole, const std::string& rotate) {
    ASSERT_TRUE(Tap(hole)) << hole;
    Advance(0.1);
    ASSERT_EQ(State()["turnState"], "Rotating");
    ASSERT_TRUE(Tap(rotate)) << rotate;
    Advance(0.6);
    ASSERT_TRUE(Tap("TurnDoneButton"));
    Advance(0.1);
  }
  // Continue on the result window leads back to the main menu.
  void ContinueToMenu() {
    json found = game.Ask({{"op", "find"}, {"path", "ContinueButton"}});
    ASSERT_TRUE(found.value("interactable", false)) << found.dump();
    ASSERT_TRUE(Tap("ContinueButton"));
    Advance(2);
    EXPECT_EQ(State()["scenes"], json::array({"BackgroundScene", "StartScene"}));
  }
};

TEST(MatchE2E, TwoPlayersOnOneDevice) {
  Match m({"--match", "pvp", "--city", "3"});
  ASSERT_TRUE(m.game.started()) << m.game.log();
  ASSERT_TRUE(m.WaitForTurn("White", 15)) << m.State().dump();
  json s = m.State();
  EXPECT_EQ(s["mode"], "LocalPVP");
  EXPECT_EQ(s["currentMap"], "3");
  EXPECT_EQ(s["scenes"], json::array({"LoadingScene", "GameScene"}));
  EXPECT_EQ(s["board"], std::string(36, '0'));
  // White builds the top row; Black plays in the bottom right, which both keep turning.
  const char* whites[] = {"Hole_00", "Hole_01", "Hole_02", "Hole_03", "Hole_04"};
  const char* blacks[] = {"Hole_33", "Hole_34", "Hole_35", "Hole_43"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(m.WaitForTurn("White", 2));
    m.Turn(whites[i], "RotateCW_10");
    if (i == 4) break;
    ASSERT_TRUE(m.WaitForTurn("Black", 2));
    m.Turn(blacks[i], "RotateACW_11");
  }
  s = m.State();
  ASSERT_TRUE(s.contains("result")) << s.dump();
  EXPECT_EQ(s["result"]["color"], "White");
  EXPECT_EQ(s["result"]["isDraw"], false);
  EXPECT_EQ(s["board"].get<std::string>().substr(0, 6), "111110");
  EXPECT_FALSE(s["isTouchAllowed"].get<bool>());
  // Five effects, 0.25 s apart, then two seconds: the window after 3.25 s.
  m.Advance(3.0);
  EXPECT_FALSE(m.game.Ask({{"op", "find"}, {"path", "WinWindowCanvas"}}).value("ok", true));
  m.Advance(0.5);
  EXPECT_TRUE(m.game.Ask({{"op", "find"}, {"path", "WinWindowCanvas"}}).value("ok", false));
  EXPECT_EQ(m.State()["playerTurn"], "NotSet");
  m.ContinueToMenu();
}

TEST(MatchE2E, AgainstTheComputerAtDifficultyOne) {
  Match m({"--match", "ai", "--difficulty", "1"});
  ASSERT_TRUE(m.game.started()) << m.game.log();
  ASSERT_TRUE(m.WaitForTurn("White", 15));
  EXPECT_EQ(m.State()["mode"], "LocalAI");
  json s;
  int turns = 0;
  // White takes the first empty place each turn; the computer answers until a result.
  for (; turns < 18; ++turns) {
    if (!m.WaitForTurn("White", 70)) break;
    s = m.State();
    std::string board = s["board"];
    size_t at = board.find('0');
    ASSERT_NE(at, std::string::npos);
    m.Turn(s["boardHoles"][at], "RotateCW_00");
    s = m.State();
    if (s.contains("result")) break;
    EXPECT_EQ(s["playerTurn"], "Black");
  }
  s = m.State();
  ASSERT_TRUE(s.contains("result")) << s.dump();
  EXPECT_EQ(s["lastOpponent"], "heuristic");
  int whites = 0, blacks = 0;
  for (char d : s["board"].get<std::string>()) {
    whites += d == '1';
    blacks += d == '2';
  }
  // Each side placed once per turn; the computer never moved twice or after the end.
  EXPECT_TRUE(blacks == whites || blacks == whites - 1) << s["board"];
  m.Advance(0.25 * 10 + 2.2);
  EXPECT_TRUE(m.game.Ask({{"op", "find"}, {"path", "WinWindowCanvas"}}).value("ok", false));
  m.ContinueToMenu();
}

}  // namespace
