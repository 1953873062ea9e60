#pragma once
// Two headless games against a real korvish-server, driven through the automation channel: a
// player's moves through the menu and the match, and steps both games take together.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/e2e/demo/GameProcess.h"

namespace online_e2e {

using nlohmann::json;

// The connection's state in an automation state reply ("" when absent).
inline std::string RoomStateOf(const json& s) {
  auto it = s.find("roomState");
  return it != s.end() && it->is_object() ? it->value("state", "") : "";
}

struct Player {
  GameProcess game;
  explicit Player(int port) : game({"--server", "http://127.0.0.1:" + std::to_string(port)}) {}
  // A game started with these options (another origin, build settings of its own).
  explicit Player(std::vector<std::string> args) : game(std::move(args)) {}
  json State() {
    json s = game.Ask({{"op", "state"}});
    EXPECT_TRUE(s.is_object()) << "no state from the game: " << s.dump() << "\n" << game.log().substr(game.log().size() > 3000 ? game.log().size() - 3000 : 0);
    return s.is_object() ? s : json::object();
  }
  void Advance(double s) { game.Advance(s); }
  bool Tap(const std::string& path) {
    json r = game.Ask({{"op", "tap"}, {"path", path}});
    Advance(0.4);
    return r.is_object() && r.value("ok", false);
  }
  json Until(const std::function<bool(const json&)>& done, double seconds = 20) { return game.Until(done, seconds); }
  // The menu of a first start, past the tutorial and the alias prompt, connected to the lobby.
  void ToMenu() {
    // The first-run tutorial and alias prompt open once the player is loaded: wait for them
    // rather than for the menu alone, which can show first on a busy machine.
    json s = Until([](const json& st) {
      return st.value("startContentAlpha", 0.0) >= 1.0 && !st.value("isInputBlocked", true) &&
             st.value("currentStartWindow", "") == "BackNotAllowed";
    });
    for (const char* n : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone", "HideAlias"}) {
      EXPECT_TRUE(Tap(n)) << n;
    }
    s = Until([](const json& st) {
      return RoomStateOf(st) == "Lobby" && st.value("currentStartWindow", "") == "Nothing";
    });
    ASSERT_EQ(s["roomState"]["state"], "Lobby") << s.dump();
  }
  void Search(const std::string& city) {
    ASSERT_TRUE(Tap("ShowSelectCity"));
    if (city != "4") {
      ASSERT_TRUE(Tap("SelectCity_" + city));
    }
    ASSERT_TRUE(Tap("JoinRoom"));
  }
  std::string Hole(const json& s, int row, int column) { return s["boardHoles"][row * 6 + column]; }
};

// Both advance together until `done` holds for both.
inline bool Both(Player& a, Player& b, const std::function<bool(const json&, const json&)>& done, double seconds) {
  for (double t = 0; t < seconds; t += 0.1) {
    json sa = a.State(), sb = b.State();
    if (done(sa, sb)) return true;
    a.Advance(0.1);
    b.Advance(0.1);
  }
  return done(a.State(), b.State());
}

// One turn of `mover`; both boards must agree afterwards and the turn must have passed.
inline void Turn(Player& mover, Player& other, int row, int column, const std::string& rotate) {
  json s = mover.State();
  ASSERT_TRUE(mover.Tap(mover.Hole(s, row, column)));
  ASSERT_TRUE(mover.Tap(rotate));
  mover.Advance(0.4);
  ASSERT_TRUE(mover.Tap("TurnDoneButton"));
  std::string before = s.value("playerTurn", "");
  ASSERT_TRUE(Both(mover, other, [&](const json& a, const json& b) {
    return a["board"] == b["board"] && (a.contains("result") || (a.value("playerTurn", "") != before &&
                                                                  b.value("playerTurn", "") != before));
  }, 5)) << mover.State().dump() << "\n" << other.State().dump();
}

// White (`white`) builds the top row from its column `from` on; Black plays in the bottom right,
// which both keep turning. The match ends with White's five, the same on both screens.
inline void PlayOnToWhitesFive(Player& white, Player& black, int from) {
  const int blacks[][2] = {{3, 3}, {3, 4}, {3, 5}, {4, 3}};
  for (int i = from; i < 5; ++i) {
    Turn(white, black, 0, i, "RotateCW_10");
    if (i == 4) break;
    Turn(black, white, blacks[i][0], blacks[i][1], "RotateACW_11");
  }
  json sa = white.Until([](const json& s) { return s.contains("result"); });
  json sb = black.Until([](const json& s) { return s.contains("result"); });
  EXPECT_EQ(sa["result"]["color"], "White");
  EXPECT_EQ(sb["result"]["color"], "White");
  EXPECT_EQ(sa["board"], sb["board"]);
}

// A tap that says why it failed.
inline ::testing::AssertionResult Tapped(Player& p, const std::string& path) {
  json r = p.game.Ask({{"op", "tap"}, {"path", path}});
  p.Advance(0.4);
  if (r.is_object() && r.value("ok", false)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << ": " << r.dump();
}
inline int UserOf(Player& p) { return p.State().value("userID", -1); }
// Both in the menu with their push channels registered.
inline void Ready(Player& a, Player& b) {
  a.ToMenu();
  b.ToMenu();
  for (Player* p : {&a, &b}) {
    json s = p->Until([](const json& st) { return st.value("isPushReady", false); }, 10);
    ASSERT_TRUE(s.value("isPushReady", false)) << s.dump();
  }
}
inline bool Visible(Player& p, const std::string& name) {
  json r = p.game.Ask({{"op", "find"}, {"path", name}});
  return r.value("ok", false) && r.value("active", false) && r.value("interactable", false);
}
inline bool UntilVisible(Player& p, const std::string& name, double seconds = 10) {
  for (double t = 0; t < seconds; t += 0.25) {
    if (Visible(p, name)) return true;
    p.Advance(0.25);
  }
  return Visible(p, name);
}
// `from` asks `to` by number in the friends window; `to` accepts in the pop-up.
inline void BecomeFriends(Player& from, Player& to) {
  int toUser = UserOf(to);
  ASSERT_TRUE(Tapped(from, "ShowFriends"));
  ASSERT_TRUE(UntilVisible(from, "ShowAddFriendPanel"));
  ASSERT_TRUE(Tapped(from, "ShowAddFriendPanel"));
  ASSERT_TRUE(Tapped(from, "IdInput"));
  from.game.Ask({{"op", "type"}, {"text", std::to_string(toUser)}});
  ASSERT_TRUE(Tapped(from, "SendFriendRequest"));
  json s = to.Until([](const json& st) { return st.value("popUpPanel", "") == "friendRequest"; }, 10);
  ASSERT_EQ(s.value("popUpPanel", ""), "friendRequest") << s.dump();
  ASSERT_TRUE(Tapped(to, "AcceptFriendRequest"));
  s = to.Until([](const json& st) { return !st.value("popUpOpen", true); }, 5);
  ASSERT_FALSE(s.value("popUpOpen", true));
  // The add-friend panel holds the input for 2 seconds after sending.
  from.Advance(2);
  ASSERT_TRUE(Tapped(from, "HideFriends"));
  from.Until([](const json& st) { return st.value("currentStartWindow", "") == "Nothing"; }, 3);
}

}  // namespace online_e2e
