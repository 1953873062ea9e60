// A lone player's disguised match against the server's computer player, end to end: a headless
// game on the virtual clock and a real korvish-server on loopback, the house seated in the
// player's room and playing its turns there (its waits shortened by --house-pace-percent). A win
// is paid as the room's record decided it, and a loss is recorded; the game reports the result
// like any other and the server settles it once.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include "rules/AI.h"
#include "rules/BoardHelper.h"
#include "rules/MatchState.h"
#include "rules/SearchClock.h"
#include "tests/e2e/ServerEndToEnd.h"
#include "tests/e2e/online/OnlinePlayers.h"

using nlohmann::json;
using online_e2e::Player;
using namespace AI_Korvish;

namespace {

struct HouseEndToEnd : korvish::test::ServerEndToEnd {
  std::vector<std::string> ServerArgs() const override { return {"--house-pace-percent", "0"}; }

  int DailyRewards(int user) {
    std::vector<int> d = Ledger(user, "daily_reward");
    return std::accumulate(d.begin(), d.end(), 0);
  }

  // The lone player's search in Rasht until its disguised match is on the screen, White to move.
  json ToHouseMatch(Player& p) {
    p.ToMenu();
    p.Search("4");
    p.Advance(15.5);
    json s = p.Until([](const json& st) {
      return st["scenes"] == json::array({"GameScene"}) && st.value("isTouchAllowed", false) &&
             st.value("playerTurn", "") == "White";
    }, 40);
    EXPECT_EQ(s.value("mode", ""), "FakeOnline") << s.dump();
    EXPECT_EQ(s.value("otherPlayerUserID", 0), 65);
    EXPECT_EQ(s.value("thisTurnColor", ""), "White");
    return s;
  }
};

Board BoardOf(const json& s) {
  BoardHelper::Grid grid{};
  std::string digits = s.value("board", "");
  for (int i = 0; i < 36 && i < int(digits.size()); ++i) grid[size_t(i / 6)][size_t(i % 6)] = digits[size_t(i)] - '0';
  return BoardHelper::oldBoardToBitBoards(grid, White);
}

BoardHelper::Grid GridOf(const json& s) {
  BoardHelper::Grid grid{};
  std::string digits = s.value("board", "");
  for (int i = 0; i < 36 && i < int(digits.size()); ++i) grid[size_t(i / 6)][size_t(i % 6)] = digits[size_t(i)] - '0';
  return grid;
}

// Every whole turn `side` can play from `from`, and what it leads to.
std::vector<std::pair<MatchMove, MatchState>> TurnsOf(const MatchState& from, PieceColor side) {
  std::vector<std::pair<MatchMove, MatchState>> out;
  const BoardHelper::Grid grid = from.Grid();
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      if (grid[size_t(r)][size_t(c)] != 0) continue;
      for (const char* q : {"00", "01", "10", "11"})
        for (int angle : {-90, 90}) {
          MatchState state = from;
          MatchMove m{r, c, q, angle};
          if (state.Play(side, m) == MoveCheck::Ok) out.emplace_back(m, state);
        }
    }
  return out;
}
std::vector<std::pair<MatchMove, MatchState>> WhiteTurns(const json& s) {
  return TurnsOf(MatchState::StartingFrom(BoardOf(s), White), White);
}

// A strong White: a five at once when there is one, else the rules library's search.
MatchMove StrongMove(const json& s) {
  for (auto& [m, after] : WhiteTurns(s))
    if (after.isOver() && after.result().winner == White) return m;
  SeededRandom random(7);
  SearchOptions options;
  options.useWorker = false;
  // A clock that moves per node read, so White searches as far on a loaded machine as on an idle
  // one (about two million nodes for its 0.6-1 s): load makes only the house weaker, never White.
  ManualClock clock(0.0, 4e-7);
  AI ai(random, clock, options);
  DecisionContext ctx;
  ctx.mode = LocalAI;
  ctx.difficulty = 3;
  ai.BeginDecision(1, GridOf(s), 1, ctx);
  while (!ai.StepDecision()) {
  }
  EXPECT_TRUE(ai.lastMove.has_value());
  const DataType& d = *ai.lastMove;
  return MatchMove{d.row, d.column, d.subBoardString, d.direction == 0 ? 90 : -90};
}

// A White that means to lose: a turn that leaves Black a five at once when there is one (the
// house takes a five it has), else one that leaves the match open.
MatchMove WeakMove(const json& s) {
  auto turns = WhiteTurns(s);
  std::optional<MatchMove> open;
  for (auto& [m, after] : turns) {
    if (after.isOver()) continue;
    if (!open) open = m;
    for (auto& [reply, end] : TurnsOf(after, Black))
      if (end.isOver() && end.result().winner == Black) return m;
  }
  return open ? *open : turns.front().first;
}

// White's turn through the screen: the hole, the quarter's rotation, the turn button; then the
// house's answer (over the network, in real time) until White is to move again or the match ended.
json PlayAndAwaitTheHouse(Player& p, const MatchMove& m) {
  json s = p.State();
  EXPECT_TRUE(p.Tap(p.Hole(s, m.row, m.column))) << m.row << "," << m.column;
  EXPECT_TRUE(p.Tap(std::string(m.angle == -90 ? "RotateCW_" : "RotateACW_") + m.quadrant));
  p.Advance(0.4);
  EXPECT_TRUE(p.Tap("TurnDoneButton"));
  const std::string before = s.value("board", "");
  // The house passes its turn 2 s (real time) after its move: the game's virtual clock goes on
  // at about real speed meanwhile (0.05 s a step, a step about every 20 ms), so the house's
  // clock on the screen keeps well inside its 60 s.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until;) {
    p.Advance(0.05);
    s = p.State();
    if (s.contains("result")) return s;
    if (s.value("playerTurn", "") == "White" && s.value("isTouchAllowed", false) && s.value("board", "") != before)
      return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  ADD_FAILURE() << "the house did not answer: " << s.dump();
  return s;
}

// Plays White with `choose` until the match has a result (at most 18 turns: the board's half).
json PlayOut(Player& p, json s, MatchMove (*choose)(const json&)) {
  for (int turn = 0; turn < 18 && !s.contains("result") && !::testing::Test::HasFailure(); ++turn)
    s = PlayAndAwaitTheHouse(p, choose(s));
  return s;
}

// The device counts the match once the server settled its report (and the prize two seconds
// after the result window opens); the result window's report goes on in real time.
bool UntilCounted(Player& p, int matches, int coins) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until;) {
    json s = p.State();
    if (s.value("matchCount", 0) == matches && s.value("currencyCount", 0) == coins) return true;
    p.Advance(0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(HouseEndToEnd, AWinAgainstTheServersComputerIsPaidOnce) {
  Player a(server->port);
  ASSERT_TRUE(a.game.started());
  json s = ToHouseMatch(a);
  const int user = s["userID"], matches = s["matchCount"], coins = s["currencyCount"];
  const int match = s["thisTurnMatchId"];
  ASSERT_GT(match, 0);
  EXPECT_EQ(Ledger(user, "entry_fee"), std::vector<int>{-20});  // Rasht's fee, once, by the server
  s = PlayOut(a, s, StrongMove);
  ASSERT_TRUE(s.contains("result")) << s.dump();
  ASSERT_EQ(s["result"]["color"], "White") << "the house won: " << s.dump();
  EXPECT_EQ(s["result"]["isDraw"], false);
  ASSERT_TRUE(UntilCounted(a, matches + 1, coins + 36)) << a.State().dump();
  // The prize was paid once, and the win counts in Rasht.
  EXPECT_EQ(Ledger(user, "prize"), std::vector<int>{36});
  std::string profile = Admin({"user", std::to_string(user)});
  EXPECT_NE(profile.find("MatchCount 1\n"), std::string::npos) << profile;
  EXPECT_NE(profile.find(" 4:1"), std::string::npos) << profile;
  EXPECT_EQ(ServerCoins(user) - DailyRewards(user), coins + 36);
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
}

TEST_F(HouseEndToEnd, ALossToTheServersComputerIsRecordedAndPaysNothing) {
  Player a(server->port);
  ASSERT_TRUE(a.game.started());
  json s = ToHouseMatch(a);
  const int user = s["userID"], matches = s["matchCount"], coins = s["currencyCount"];
  s = PlayOut(a, s, WeakMove);
  ASSERT_TRUE(s.contains("result")) << s.dump();
  ASSERT_EQ(s["result"]["color"], "Black") << s.dump() << "\n" << a.game.log().substr(a.game.log().size() > 6000 ? a.game.log().size() - 6000 : 0);
  ASSERT_TRUE(UntilCounted(a, matches + 1, coins)) << a.State().dump();
  EXPECT_TRUE(Ledger(user, "prize").empty());
  EXPECT_EQ(Ledger(user, "entry_fee"), std::vector<int>{-20});
  EXPECT_EQ(ServerCoins(user) - DailyRewards(user), coins);
  std::string profile = Admin({"user", std::to_string(user)});
  EXPECT_NE(profile.find("MatchCount 1\n"), std::string::npos) << profile;
  EXPECT_EQ(profile.find(" 4:1"), std::string::npos) << profile;
}

}  // namespace
