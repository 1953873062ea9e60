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

}  // namespace online_e2e
