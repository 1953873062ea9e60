// Online random matches between two headless games and a real korvish-server on loopback, driven
// through the automation channel: a whole match to a win with both boards agreeing move by move
// and the coins on both devices and the server, the two matches starting apart (White's first
// move made before Black's match starts), an opponent vanishing during loading or quitting
// before the first move (the fee back), a cancel, the opponent quitting, two cities that never
// meet, a lone player who meets the disguised opponent at 15 seconds, both games registering
// their push-channel tokens, and a lost connection noticed within two seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <thread>

#include "tests/e2e/ServerEndToEnd.h"
#include "tests/e2e/demo/GameProcess.h"
#include "tests/e2e/online/OnlinePlayers.h"
#include "tests/support/FaultProxy.h"

using nlohmann::json;
using korvish::test::ServerProcess;
using online_e2e::Both;
using online_e2e::Player;
using online_e2e::RoomStateOf;
using online_e2e::Turn;

namespace {

struct OnlineEndToEnd : korvish::test::ServerEndToEnd {
  // A game that vanishes mid-match keeps its seat for the rejoin grace: short here, so that what
  // follows its end comes soon.
  std::vector<std::string> ServerArgs() const override { return {"--rejoin-grace", "3"}; }
  int Sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }
  // Two players in the menu who meet in Rasht and reach the match screen, White to move.
  void Meet(Player& white, Player& black) {
    white.ToMenu();
    black.ToMenu();
    white.Search("4");
    black.Search("4");
    ASSERT_TRUE(Both(white, black, [](const json& a, const json& b) {
      return a.value("playerTurn", "") == "White" && b.value("playerTurn", "") == "White" &&
             a.value("isTouchAllowed", false) && a["scenes"] == json::array({"GameScene"}) &&
             b["scenes"] == json::array({"GameScene"});
    }, 30)) << white.State().dump() << "\n" << black.State().dump();
  }
};

TEST_F(OnlineEndToEnd, AWholeMatchToAWinWithBothScreensAgreeing) {
  Player a(server->port), b(server->port);
  ASSERT_TRUE(a.game.started() && b.game.started());
  Meet(a, b);
  json sa = a.State(), sb = b.State();
  ASSERT_EQ(sa["thisTurnColor"], "White");
  ASSERT_EQ(sb["thisTurnColor"], "Black");
  EXPECT_EQ(sa["otherPlayerUserID"], sb["userID"]);
  EXPECT_EQ(sb["otherPlayerUserID"], sa["userID"]);
  EXPECT_EQ(sa["otherPlayerNickname"], sb["alias"]);
  EXPECT_EQ(sa["thisTurnMatchId"], sb["thisTurnMatchId"]);
  EXPECT_GT(sa["thisTurnMatchId"].get<int>(), 0);
  int aUser = sa["userID"], bUser = sb["userID"];
  int aCoins = sa["currencyCount"], bCoins = sb["currencyCount"];

  // White builds the top row; Black plays in the bottom right, which both keep turning.
  const int blacks[][2] = {{3, 3}, {3, 4}, {3, 5}, {4, 3}};
  for (int i = 0; i < 5; ++i) {
    Turn(a, b, 0, i, "RotateCW_10");
    if (i == 4) break;
    Turn(b, a, blacks[i][0], blacks[i][1], "RotateACW_11");
  }
  sa = a.Until([](const json& s) { return s.contains("result"); });
  sb = b.Until([](const json& s) { return s.contains("result"); });
  EXPECT_EQ(sa["result"]["color"], "White");
  EXPECT_EQ(sb["result"]["color"], "White");
  EXPECT_EQ(sa["board"], sb["board"]);
  // The prize once on the winner's device, nothing on the loser's; the server agrees.
  ASSERT_TRUE(Both(a, b, [&](const json& x, const json&) { return x.value("currencyCount", 0) > aCoins; }, 10));
  a.Advance(2);
  b.Advance(2);
  int aNow = a.State()["currencyCount"], bNow = b.State()["currencyCount"];
  EXPECT_EQ(bNow, bCoins);
  // Fees once on both, the prize once to the winner; the devices agree with the server apart from
  // the daily reward the server credited at start-up, which this menu does not collect.
  EXPECT_EQ(Ledger(aUser, "entry_fee"), std::vector<int>{-20});
  EXPECT_EQ(Ledger(bUser, "entry_fee"), std::vector<int>{-20});
  EXPECT_EQ(Ledger(aUser, "prize"), std::vector<int>{36});
  EXPECT_TRUE(Ledger(bUser, "prize").empty());
  EXPECT_EQ(aNow, bCoins + 36);
  EXPECT_EQ(ServerCoins(aUser) - Sum(Ledger(aUser, "daily_reward")), aNow);
  EXPECT_EQ(ServerCoins(bUser) - Sum(Ledger(bUser, "daily_reward")), bNow);
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
}

namespace {

// Both screens run the clock of the side to move, and they agree on it.
void ExpectClocksRunTogether(Player& a, Player& b, const std::string& when) {
  // The other device hears of the clock through the mover's StartEnemyTimer. The games' clocks
  // are virtual and the event comes over the network in real time: on a loaded machine it can
  // land inside a measurement and start that screen's clock again. So measure half a second on
  // both screens until one passes with no event landing in it (a little real time between tries
  // lets a late one arrive); a clock that stands, or screens apart, never pass.
  std::string seen;
  for (int attempt = 0; attempt < 20; ++attempt) {
    a.Advance(0.3);
    b.Advance(0.3);
    json a0 = a.State(), b0 = b.State();
    a.Advance(0.5);
    b.Advance(0.5);
    json a1 = a.State(), b1 = b.State();
    float ta0 = a0.value("timer", 0.f), tb0 = b0.value("timer", 0.f);
    float ta1 = a1.value("timer", 0.f), tb1 = b1.value("timer", 0.f);
    // The two devices advance their virtual clocks together; the event takes a step or two of
    // them. The start apart would put the clocks seconds apart.
    bool together = std::abs(ta0 - ta1 - 0.5f) <= 0.05f && std::abs(tb0 - tb1 - 0.5f) <= 0.05f &&
                    std::abs(ta1 - tb1) <= 0.4f && a1["playerTurn"] == b1["playerTurn"];
    if (together) return;
    seen = "first screen " + std::to_string(ta0) + " -> " + std::to_string(ta1) + ", second " + std::to_string(tb0) +
           " -> " + std::to_string(tb1) + ", turns " + a1["playerTurn"].dump() + " " + b1["playerTurn"].dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << when << ": the clocks did not run together for half a second; last " << seen;
}

}  // namespace

// The loading screens end apart: White's match starts alone and White plays its first move
// before Black's match has started. Black's screen then shows that move, passes the turn and
// both clocks run; the rest of the match keeps both screens agreeing.
TEST_F(OnlineEndToEnd, WhitesFirstMoveBeforeBlacksMatchStartsReachesBlack) {
  Player a(server->port), b(server->port);
  ASSERT_TRUE(a.game.started() && b.game.started());
  a.ToMenu();
  b.ToMenu();
  a.Search("4");
  b.Search("4");
  // Together through the handshake: both game scenes are up and each has heard of the other's.
  ASSERT_TRUE(Both(a, b, [](const json& x, const json& y) {
    return x.value("otherPlayerLoadedGame", false) && y.value("otherPlayerLoadedGame", false);
  }, 40)) << a.State().dump() << "\n" << b.State().dump();
  ASSERT_EQ(a.State()["thisTurnColor"], "White");
  // White alone, to its match and through its first turn; Black's game does not move meanwhile.
  json sa = a.Until([](const json& s) { return s.value("playerTurn", "") == "White" && s.value("isTouchAllowed", false); }, 20);
  ASSERT_EQ(sa["playerTurn"], "White") << sa.dump();
  a.Advance(2.5);  // the loading screen closes
  ASSERT_EQ(b.State().value("playerTurn", "NotSet"), "NotSet");
  sa = a.State();
  ASSERT_TRUE(a.Tap(a.Hole(sa, 0, 0)));
  ASSERT_TRUE(a.Tap("RotateCW_10"));
  a.Advance(0.4);
  ASSERT_TRUE(a.Tap("TurnDoneButton"));
  sa = a.Until([](const json& s) { return s.value("playerTurn", "") == "Black"; }, 5);
  ASSERT_EQ(sa["playerTurn"], "Black") << sa.dump();
  ASSERT_EQ(b.State().value("playerTurn", "NotSet"), "NotSet");
  // Now Black's match starts, with White's move already made.
  // In small steps, so that Black's own clock starts within one of them of White hearing of it.
  json sb = b.State();
  for (double t = 0; t < 20 && sb.value("playerTurn", "NotSet") == "NotSet"; t += 0.05) {
    b.Advance(0.05);
    sb = b.State();
  }
  ASSERT_NE(sb.value("playerTurn", "NotSet"), "NotSet") << sb.dump();
  // The held turn's quadrant turns half a second after its marble.
  ASSERT_TRUE(Both(a, b, [](const json& x, const json& y) {
    return x["board"] == y["board"] && y.value("playerTurn", "") == "Black";
  }, 3)) << a.State().dump() << "\n" << b.State().dump();
  EXPECT_EQ(b.State()["board"], sa["board"]);
  ExpectClocksRunTogether(a, b, "Black's first turn");

  const int blacks[][2] = {{3, 3}, {3, 4}, {3, 5}, {4, 3}};
  for (int i = 0; i < 4; ++i) {
    Turn(b, a, blacks[i][0], blacks[i][1], "RotateACW_11");
    ExpectClocksRunTogether(a, b, "after Black's turn " + std::to_string(i + 1));
    Turn(a, b, 0, i + 1, "RotateCW_10");
    if (i < 3) ExpectClocksRunTogether(a, b, "after White's turn " + std::to_string(i + 2));
  }
  sa = a.Until([](const json& s) { return s.contains("result"); });
  sb = b.Until([](const json& s) { return s.contains("result"); });
  EXPECT_EQ(sa["result"]["color"], "White");
  EXPECT_EQ(sb["result"]["color"], "White");
  EXPECT_EQ(sa["board"], sb["board"]);
}

TEST_F(OnlineEndToEnd, TheOpponentQuittingMidMatchGivesTheWin) {
  Player a(server->port), b(server->port);
  Meet(a, b);
  Turn(a, b, 0, 0, "RotateCW_10");
  b.game.Ask({{"op", "key"}, {"key", "back"}});
  b.Advance(0.5);
  ASSERT_TRUE(b.Tap("QuitGame"));
  json sa = a.Until([](const json& s) { return s.contains("result"); }, 10);
  ASSERT_TRUE(sa.contains("result")) << sa.dump();
  EXPECT_EQ(sa["result"]["color"], "White");
}

// Black's game vanishes during the loading screens, after both fees were taken: White's loading
// screen gives up at once, and White gets its fee back, on the server (ledger row "refund") and
// on the device; Black's fee is kept.
TEST_F(OnlineEndToEnd, AnOpponentVanishingDuringLoadingGivesTheFeeBack) {
  Player a(server->port);
  auto b = std::make_unique<Player>(server->port);
  a.ToMenu();
  b->ToMenu();
  int aCoins = a.State()["currencyCount"];
  a.Search("4");
  b->Search("4");
  ASSERT_TRUE(Both(a, *b, [](const json& x, const json& y) {
    return x.value("thisTurnMatchId", 0) > 0 && y.value("thisTurnMatchId", 0) > 0;
  }, 30)) << a.State().dump();
  json sa = a.State();
  ASSERT_EQ(sa.value("playerTurn", "NotSet"), "NotSet");  // still on the loading screen
  EXPECT_EQ(sa["currencyCount"], aCoins - 20);
  int aUser = sa["userID"], bUser = sa["otherPlayerUserID"];
  b.reset();  // killed: its connection drops, and its seat is given up after the 3 s grace
  // The grace runs on the server's clock, which the game's advance would outrun (its loading
  // screen would give up first): the refund is waited for on the server, in real time, up to a
  // bound only a fault reaches, before the game is moved on.
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Ledger(aUser, "refund").empty() && std::chrono::steady_clock::now() < giveUpAt) {
  }
  sa = a.Until([&](const json& s) {
    return s.value("currencyCount", 0) == aCoins && s.value("currentStartWindow", "") == "Nothing" &&
           RoomStateOf(s) == "Lobby";
  }, 20);
  EXPECT_EQ(sa["currencyCount"], aCoins) << sa.dump();
  EXPECT_NE(std::find(sa["scenes"].begin(), sa["scenes"].end(), "StartScene"), sa["scenes"].end());
  EXPECT_EQ(Ledger(aUser, "entry_fee"), std::vector<int>{-20});
  EXPECT_EQ(Ledger(aUser, "refund"), std::vector<int>{20});
  EXPECT_EQ(Ledger(bUser, "entry_fee"), std::vector<int>{-20});
  EXPECT_TRUE(Ledger(bUser, "refund").empty());
  EXPECT_TRUE(Ledger(aUser, "prize").empty());
  EXPECT_EQ(ServerCoins(aUser) - Sum(Ledger(aUser, "daily_reward")), aCoins);
  EXPECT_EQ(ServerCoins(bUser) - Sum(Ledger(bUser, "daily_reward")), aCoins - 20);
  // The device asked for its fee once, after the room had let it go; nothing more came of it.
  a.Advance(5);
  EXPECT_EQ(a.State()["currencyCount"], aCoins);
  EXPECT_EQ(Ledger(aUser, "refund"), std::vector<int>{20});
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
}

// Black quits on the match screen before White's first move: there is no match to win, White's
// screen says so and returns to the menu with its fee back; Black's fee is kept. Both devices
// agree with the server.
TEST_F(OnlineEndToEnd, QuittingBeforeTheFirstMoveLeavesNoWinnerAndGivesTheFeeBack) {
  Player a(server->port), b(server->port);
  Meet(a, b);
  json sa = a.State(), sb = b.State();
  int aUser = sa["userID"], bUser = sb["userID"];
  int aCoins = sa["currencyCount"], bCoins = sb["currencyCount"];
  b.game.Ask({{"op", "key"}, {"key", "back"}});
  b.Advance(0.5);
  ASSERT_TRUE(b.Tap("QuitGame"));
  sa = a.Until([](const json& s) { return s.value("matchVoid", false); }, 10);
  ASSERT_TRUE(sa.value("matchVoid", false)) << sa.dump();
  EXPECT_FALSE(sa.contains("result"));
  sa = a.Until([&](const json& s) {
    return s.value("currencyCount", 0) == aCoins + 20 && RoomStateOf(s) == "Lobby" &&
           s.value("currentStartWindow", "") == "Nothing";
  }, 20);
  EXPECT_EQ(sa["currencyCount"], aCoins + 20) << sa.dump();
  b.Advance(3);
  EXPECT_EQ(b.State()["currencyCount"], bCoins);
  EXPECT_EQ(Ledger(aUser, "refund"), std::vector<int>{20});
  EXPECT_TRUE(Ledger(bUser, "refund").empty());
  EXPECT_TRUE(Ledger(aUser, "prize").empty());
  EXPECT_EQ(ServerCoins(aUser) - Sum(Ledger(aUser, "daily_reward")), aCoins + 20);
  EXPECT_EQ(ServerCoins(bUser) - Sum(Ledger(bUser, "daily_reward")), bCoins);
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
}

TEST_F(OnlineEndToEnd, ACancelLeavesTheRoomAndNoDisguiseFollows) {
  Player a(server->port);
  a.ToMenu();
  a.Search("4");
  json s = a.Until([](const json& st) { return RoomStateOf(st) == "InRoom"; }, 5);
  ASSERT_EQ(s["roomState"]["actorCount"], 1);
  ASSERT_TRUE(a.Tap("CancelGame"));
  s = a.Until([](const json& st) { return RoomStateOf(st) == "Lobby"; }, 5);
  EXPECT_EQ(s["roomState"]["state"], "Lobby");
  a.Advance(16);
  s = a.State();
  EXPECT_NE(s["currentMode"], "FakeOnline");
  EXPECT_EQ(s["currentStartWindow"], "Nothing");
}

TEST_F(OnlineEndToEnd, TwoCitiesNeverMeetAndALonePlayerGetsTheDisguiseAtFifteenSeconds) {
  Player a(server->port), b(server->port);
  a.ToMenu();
  b.ToMenu();
  a.Search("1");
  b.Search("4");
  // The screen opened 0.2 s after the search started; both taps advanced 0.4 s since.
  a.Advance(13.5);
  b.Advance(13.5);
  json sa = a.State(), sb = b.State();
  EXPECT_EQ(sa["currentMode"], "Online");
  EXPECT_EQ(sb["currentMode"], "Online");
  EXPECT_EQ(sa["roomState"]["actorCount"], 1);
  EXPECT_EQ(sb["roomState"]["actorCount"], 1);
  EXPECT_NE(sa["roomState"]["room"], sb["roomState"]["room"]);
  a.Advance(1.5);
  b.Advance(1.5);
  // The disguise shows once the back end has started the match against the house.
  sa = a.Until([](const json& s) { return s.value("currentMode", "") == "FakeOnline"; }, 5);
  sb = b.Until([](const json& s) { return s.value("currentMode", "") == "FakeOnline"; }, 5);
  for (const json& s : {sa, sb}) {
    EXPECT_EQ(s["currentMode"], "FakeOnline") << s.dump();
    EXPECT_EQ(s["otherPlayerUserID"], 65);
    EXPECT_GE(s["otherPlayerAvatarID"].get<int>(), 1);
    EXPECT_LE(s["otherPlayerAvatarID"].get<int>(), 52);
  }
  sa = a.Until([](const json& s) { return s["scenes"] == json::array({"GameScene"}) && s.value("isTouchAllowed", false); }, 20);
  EXPECT_EQ(sa["mode"], "FakeOnline");
  EXPECT_EQ(sa["currentMap"], "1");
}

// The server goes away while a lone player searches: at fifteen seconds the disguised match cannot
// be started with it, so the search ends with a notice and the device takes no fee.
TEST_F(OnlineEndToEnd, ASearchWithoutTheServerTakesNothing) {
  Player a(server->port);
  a.ToMenu();
  a.Search("4");
  int coins = a.State()["currencyCount"];
  server->Stop();
  json s = a.Until([](const json& st) { return st.value("searchesEndedWithoutServer", 0) == 1; }, 30);
  ASSERT_EQ(s.value("searchesEndedWithoutServer", 0), 1) << s.dump();
  EXPECT_NE(s["currentMode"], "FakeOnline");
  EXPECT_EQ(s["currencyCount"], coins);
  EXPECT_EQ(s["currentStartWindow"], "Nothing");
  a.Advance(10);
  s = a.State();
  EXPECT_EQ(s["currencyCount"], coins);
  EXPECT_EQ(s.value("scenes", json::array()).dump().find("GameScene"), std::string::npos) << s.dump();
}

// The referee's turn is short here (2 s and 1 s of grace, real time), so the server decides a
// time-out while the games' own 60 s clocks (virtual time) still run or just after.
struct OnlineTimeOut : OnlineEndToEnd {
  std::vector<std::string> ServerArgs() const override {
    return {"--turn-seconds", "2", "--turn-grace-seconds", "1", "--rejoin-grace", "3"};
  }
};

// White never moves: both screens run White's clock from the start of the match, both end in
// White's time-out, and the server, whose referee decided the same, pays Black once; both
// devices count the match, and Black's Rasht win counts in its total.
TEST_F(OnlineTimeOut, AWhiteWhoNeverMovesLosesOnTimeAndBlackIsPaidOnce) {
  Player a(server->port), b(server->port);
  Meet(a, b);
  json sa = a.State(), sb = b.State();
  int aUser = sa["userID"], bUser = sb["userID"];
  int bCoins = sb["currencyCount"], aMatches = sa["matchCount"], bMatches = sb["matchCount"], bWins = sb["winCountTtl"];
  a.Advance(1);
  b.Advance(1);
  EXPECT_LT(a.State().value("timer", 60.0), 60.0);
  EXPECT_LT(b.State().value("timer", 60.0), 60.0) << "Black's screen does not run White's clock";
  for (int i = 0; i < 70 && !(a.State().contains("result") && b.State().contains("result")); ++i) {
    a.Advance(1);
    b.Advance(1);
  }
  sa = a.State();
  sb = b.State();
  ASSERT_TRUE(sa.contains("result") && sb.contains("result")) << sa.dump() << "\n" << sb.dump();
  EXPECT_EQ(sa["result"]["color"], "Black");
  EXPECT_EQ(sb["result"]["color"], "Black");
  // Both reports are repeated until the server has the result (its referee runs on real time,
  // the games on virtual time: wait for it, at most 60 s); each device then counts the match.
  // The result window counts the prize up on the device two seconds after it opens.
  auto counted = [&] {
    json x = a.State(), y = b.State();
    return x.value("matchCount", 0) == aMatches + 1 && y.value("matchCount", 0) == bMatches + 1 &&
           y.value("currencyCount", 0) == bCoins + 36;
  };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !counted() && std::chrono::steady_clock::now() < until;) {
    a.Advance(1);
    b.Advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(counted()) << a.State().dump() << "\n" << b.State().dump();
  EXPECT_EQ(b.State()["winCountTtl"], bWins + 1);
  EXPECT_EQ(Ledger(bUser, "prize"), std::vector<int>{36});
  EXPECT_TRUE(Ledger(aUser, "prize").empty());
  EXPECT_EQ(b.State()["currencyCount"], bCoins + 36);
  EXPECT_EQ(ServerCoins(bUser) - Sum(Ledger(bUser, "daily_reward")), bCoins + 36);
  EXPECT_NE(Admin({"audit"}).find("balanced"), std::string::npos);
}

}  // namespace

namespace {

// Both games open the push channel of the real server, get their tokens and register them as
// their push ids with the back end.
TEST_F(OnlineEndToEnd, BothGamesRegisterTheirPushChannelTokens) {
  Player a(server->port), b(server->port);
  a.ToMenu();
  b.ToMenu();
  for (Player* p : {&a, &b}) {
    json s = p->Until([](const json& st) { return st.value("isPushReady", false); }, 10);
    EXPECT_TRUE(s.value("isPushReady", false)) << s.dump();
  }
}

TEST_F(OnlineEndToEnd, ALostConnectionIsNoticedOnBothScreensWithinTwoSeconds) {
  Player a(server->port), b(server->port);
  Meet(a, b);
  auto lost = [](const json& s) { return s.value("connectionLost", false); };
  // A server that answers raises no alarm, however long the players think.
  ASSERT_TRUE(Both(a, b, [&](const json& x, const json& y) { return lost(x) || lost(y); }, 3) == false);
  struct Case {
    const char* name;
    int signal;  // SIGSTOP: the server freezes (the connection stays open); SIGTERM: it stops
  } cases[] = {{"frozen", SIGSTOP}, {"stopped", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signal == SIGTERM) server->Stop();
    else server->Pause();
    EXPECT_TRUE(Both(a, b, [&](const json& x, const json& y) { return lost(x) && lost(y); }, 2))
        << a.State().dump() << "\n" << b.State().dump();
    if (c.signal == SIGSTOP) {
      server->Resume();
      // Heard from again: the notice goes.
      EXPECT_TRUE(Both(a, b, [&](const json& x, const json& y) { return !lost(x) && !lost(y); }, 3))
          << a.State().dump() << "\n" << b.State().dump();
    }
  }
}

}  // namespace

namespace {

// Games whose room-service link (and web API) runs through a proxy the test can cut, against a
// server that holds a lost seat `Grace()` seconds.
struct OnlineRejoin : OnlineEndToEnd {
  virtual int Grace() const { return 15; }
  std::vector<std::string> ServerArgs() const override { return {"--rejoin-grace", std::to_string(Grace())}; }
  void SetUp() override {
    OnlineEndToEnd::SetUp();
    proxy = std::make_unique<korvish::test::FaultProxy>("127.0.0.1", server->port);
  }
  void TearDown() override {
    proxy.reset();
    OnlineEndToEnd::TearDown();
  }
  std::unique_ptr<korvish::test::FaultProxy> proxy;
};

struct OnlineShortRejoin : OnlineRejoin {
  int Grace() const override { return 2; }
};

std::string NoticeOf(const json& s) { return s.value("notice", ""); }

// Advances both a little at a time until `done`, up to `wallSeconds` of real time: what the
// server does (the grace, the relayed events) runs on its own clock, not the games'.
bool BothInRealTime(Player& a, Player& b, const std::function<bool(const json&, const json&)>& done,
                    double wallSeconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
  while (std::chrono::steady_clock::now() < until)
    if (Both(a, b, done, 0.2)) return true;
  return false;
}

}  // namespace

// White's network is cut for 3 s after its first move; Black moves meanwhile. White's screen says
// it is reconnecting with the seconds left and Black's that the opponent's connection is lost;
// White comes back by itself, shows Black's move, and the match is played to its end with the
// boards equal after every turn.
TEST_F(OnlineRejoin, AThreeSecondCutMidMatchResumesAndTheMatchPlaysToItsEnd) {
  Player a(proxy->port()), b(server->port);
  Meet(a, b);
  Turn(a, b, 0, 0, "RotateCW_10");

  proxy->Set(korvish::test::FaultProxy::Mode::Reset);
  const auto cutAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(BothInRealTime(a, b, [](const json& x, const json& y) {
    return NoticeOf(x) == "reconnecting" && y["roomState"].value("opponentAway", false) &&
           NoticeOf(y) == "opponentAway";
  }, 10)) << a.State().dump() << "\n" << b.State().dump();
  json sa = a.State();
  EXPECT_TRUE(RoomStateOf(sa) == "Away" || RoomStateOf(sa) == "Rejoining") << RoomStateOf(sa);
  EXPECT_GT(sa["roomState"].value("rejoinSecondsLeft", 0), 0);
  EXPECT_LE(sa["roomState"].value("rejoinSecondsLeft", 99), Grace());
  // Black's move during the cut.
  json sb = b.State();
  ASSERT_TRUE(b.Tap(b.Hole(sb, 3, 3)));
  ASSERT_TRUE(b.Tap("RotateACW_11"));
  b.Advance(0.4);
  ASSERT_TRUE(b.Tap("TurnDoneButton"));
  b.Advance(0.4);
  // The rest of the 3 s without the network; the games stand still meanwhile (their own turn
  // clocks are virtual, so advancing them through the cut would run the turn out).
  std::this_thread::sleep_until(cutAt + std::chrono::seconds(3));
  proxy->Set(korvish::test::FaultProxy::Mode::Pass);

  ASSERT_TRUE(BothInRealTime(a, b, [](const json& x, const json& y) {
    return RoomStateOf(x) == "InRoom" && NoticeOf(x) == "none" && !y["roomState"].value("opponentAway", true) &&
           x["board"] == y["board"] && x.value("playerTurn", "") == "White";
  }, 15)) << a.State().dump() << "\n" << b.State().dump();

  PlayOnToWhitesFive(a, b, 1);
}

// A cut longer than the grace ends the match as a departure: White gives up reconnecting once
// the grace is over, and Black, who stayed, wins.
TEST_F(OnlineShortRejoin, ACutLongerThanTheGraceEndsTheMatchAsToday) {
  Player a(proxy->port()), b(server->port);
  Meet(a, b);
  Turn(a, b, 0, 0, "RotateCW_10");
  proxy->Set(korvish::test::FaultProxy::Mode::Reset);
  ASSERT_TRUE(BothInRealTime(a, b, [](const json& x, const json& y) {
    return RoomStateOf(x) == "NotConnected" && y.contains("result");
  }, 20)) << a.State().dump() << "\n" << b.State().dump();
  EXPECT_EQ(b.State()["result"]["color"], "Black");
  EXPECT_TRUE(a.State().value("connectionLost", false));
}

namespace {

// The server pings the connections of a match every 2 s, so that one that went silent is dropped
// (and its seat held, the other player told) within about 4-6 s.
struct OnlineSilentRejoin : OnlineRejoin {
  std::vector<std::string> ServerArgs() const override {
    auto args = OnlineRejoin::ServerArgs();
    args.insert(args.end(), {"--match-ping-seconds", "2"});
    return args;
  }
};

// Advances both games by the real time that passed, until `done` or `wallSeconds`: their clocks
// then keep pace with the server's (advancing faster would run a turn out on the screens while the
// server's clock, and the cut, take real seconds).
bool BothAtRealPace(Player& a, Player& b, const std::function<bool(const json&, const json&)>& done,
                    double wallSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::duration<double>(wallSeconds);
  auto last = Clock::now();
  while (Clock::now() < until) {
    if (done(a.State(), b.State())) return true;
    // Whole frames of the games' virtual clock (60 a second); what is left over waits.
    const auto now = Clock::now();
    const double frames = std::floor(std::chrono::duration<double>(now - last).count() * 60);
    if (frames < 1) continue;
    last += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / 60));
    const double step = std::min(0.25, frames / 60);
    a.Advance(step);
    b.Advance(step);
  }
  return done(a.State(), b.State());
}

}  // namespace

// White's network swallows every packet (the socket stays open, nothing arrives either way):
// White's game finds it by its unanswered ping and reconnects once the network carries again,
// the server finds it by its own and tells Black. Black's move during the cut reaches White once,
// the two turn clocks agree, and the match is played to its end with the boards equal.
TEST_F(OnlineSilentRejoin, ANetworkThatSwallowsPacketsIsFoundOnBothSidesAndTheMatchResumes) {
  Player a(proxy->port()), b(server->port);
  Meet(a, b);
  Turn(a, b, 0, 0, "RotateCW_10");

  proxy->Set(korvish::test::FaultProxy::Mode::BlackHole);
  ASSERT_TRUE(BothAtRealPace(a, b, [](const json& x, const json& y) {
    return NoticeOf(x) == "reconnecting" && NoticeOf(y) == "opponentAway";
  }, 15)) << a.State().dump() << "\n" << b.State().dump();
  json sb = b.State();
  ASSERT_TRUE(b.Tap(b.Hole(sb, 3, 3)));
  ASSERT_TRUE(b.Tap("RotateACW_11"));
  b.Advance(0.4);
  ASSERT_TRUE(b.Tap("TurnDoneButton"));
  b.Advance(0.4);
  // The cut goes on for 3 s after White's turn began (the games stand still meanwhile, as their
  // clocks are virtual; the server's runs).
  std::this_thread::sleep_for(std::chrono::seconds(3));
  proxy->Set(korvish::test::FaultProxy::Mode::Pass);

  ASSERT_TRUE(BothAtRealPace(a, b, [](const json& x, const json& y) {
    return RoomStateOf(x) == "InRoom" && NoticeOf(x) == "none" && !y["roomState"].value("opponentAway", true) &&
           x["board"] == y["board"] && x.value("playerTurn", "") == "White";
  }, 20)) << a.State().dump() << "\n" << b.State().dump();
  // White's turn has run on the server since Black passed it, at least the 3 s of the cut: White's
  // clock is set by it, not started afresh when the missed move arrived.
  json sa = a.State();
  EXPECT_LT(sa.value("timer", 60.0), 57.0) << sa.dump();

  PlayOnToWhitesFive(a, b, 1);
}

// The server does not notice the silence here (its pings are far apart): what is sent into the
// silent socket in either direction is lost with it unless the rejoin's counts bring it back.
// First Black moves into White's silent link (the server sends the move to a socket that never
// delivers it); then White moves into its own (the server never gets the move). Each time White
// finds the silence, reconnects once the network carries again, takes its seat over, and the
// move arrives once: the boards agree and the match is played to its end.
TEST_F(OnlineRejoin, MovesSentIntoASilentLinkEitherWayArriveOnceAfterTheRejoin) {
  Player a(proxy->port()), b(server->port);
  Meet(a, b);
  Turn(a, b, 0, 0, "RotateCW_10");
  auto backAndEqual = [](const std::string& turn) {
    return [turn](const json& x, const json& y) {
      return RoomStateOf(x) == "InRoom" && NoticeOf(x) == "none" && x["board"] == y["board"] &&
             x.value("playerTurn", "") == turn && y.value("playerTurn", "") == turn;
    };
  };
  // Black's move into White's silent link.
  proxy->Set(korvish::test::FaultProxy::Mode::BlackHole);
  json sb = b.State();
  ASSERT_TRUE(b.Tap(b.Hole(sb, 3, 3)));
  ASSERT_TRUE(b.Tap("RotateACW_11"));
  b.Advance(0.4);
  ASSERT_TRUE(b.Tap("TurnDoneButton"));
  ASSERT_TRUE(BothAtRealPace(a, b, [](const json& x, const json&) { return NoticeOf(x) == "reconnecting"; }, 10))
      << a.State().dump();
  proxy->Set(korvish::test::FaultProxy::Mode::Pass);
  ASSERT_TRUE(BothAtRealPace(a, b, backAndEqual("White"), 15)) << a.State().dump() << "\n" << b.State().dump();

  // White's move into its own silent link.
  proxy->Set(korvish::test::FaultProxy::Mode::BlackHole);
  json sa = a.State();
  ASSERT_TRUE(a.Tap(a.Hole(sa, 0, 1)));
  ASSERT_TRUE(a.Tap("RotateCW_10"));
  a.Advance(0.4);
  ASSERT_TRUE(a.Tap("TurnDoneButton"));
  ASSERT_TRUE(BothAtRealPace(a, b, [](const json& x, const json&) { return NoticeOf(x) == "reconnecting"; }, 10))
      << a.State().dump();
  proxy->Set(korvish::test::FaultProxy::Mode::Pass);
  ASSERT_TRUE(BothAtRealPace(a, b, backAndEqual("Black"), 15)) << a.State().dump() << "\n" << b.State().dump();

  Turn(b, a, 3, 4, "RotateACW_11");
  PlayOnToWhitesFive(a, b, 2);
}
