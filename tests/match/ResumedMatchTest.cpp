// A match rebuilt from the server's match so far alone: the setup and the rules' state a game
// started again opens the match with, and what it refuses to build.
#include <gtest/gtest.h>

#include "match/ResumedMatch.h"

namespace {

namespace p = korvish::protocol;

// Actor 1 is White ("Dara"), actor 2 Black ("Nima"); White and then Black have moved, and it is
// White's turn.
p::MatchSoFar TwoMoves() {
  p::MatchSoFar m;
  m.matchId = 7;
  m.city = "4";
  m.white = 1;
  m.turn = 1;
  m.players = {{1, 66, "Dara", 12}, {2, 67, "Nima", 30}};
  m.moves = {{0, 0, "00", 90}, {5, 4, "11", -90}};
  return m;
}

TEST(ResumedMatch, EachSideRebuildsItsOwnMatchWithTheMovesReplayed) {
  std::string error;
  auto black = match::ResumeFrom(TwoMoves(), 2, 1500, error);
  ASSERT_TRUE(black.has_value()) << error;
  EXPECT_EQ(black->setup.mode, backend::Online);
  EXPECT_EQ(black->setup.color, backend::Black);
  EXPECT_EQ(black->setup.opponent.nickname, "Dara");
  EXPECT_EQ(black->setup.opponent.avatarID, 12);
  EXPECT_EQ(black->setup.opponent.userID, 66);
  EXPECT_EQ(black->setup.matchId, 7);
  EXPECT_TRUE(black->setup.opponentLoaded);
  EXPECT_EQ(black->city, "4");
  EXPECT_EQ(black->turnRunMs, 1500);
  EXPECT_EQ(black->toAct, backend::White);
  EXPECT_FALSE(black->mustPass);
  ASSERT_EQ(black->state.moves().size(), 2u);
  EXPECT_EQ(black->state.toMove(), AI_Korvish::White);
  // The board is the one the two moves make.
  auto replay = AI_Korvish::MatchState::Replay({{0, 0, "00", 90}, {5, 4, "11", -90}});
  ASSERT_TRUE(replay.ok());
  EXPECT_EQ(black->state.Digits(), replay.state.Digits());

  auto white = match::ResumeFrom(TwoMoves(), 1, -1, error);
  ASSERT_TRUE(white.has_value()) << error;
  EXPECT_EQ(white->setup.color, backend::White);
  EXPECT_EQ(white->setup.opponent.nickname, "Nima");
  EXPECT_EQ(white->state.Digits(), black->state.Digits());

  // Black placed and was killed before its ChangeTurn: Black still owes the pass.
  p::MatchSoFar owing = TwoMoves();
  owing.turn = 2;
  owing.mustPass = true;
  auto placed = match::ResumeFrom(owing, 2, 0, error);
  ASSERT_TRUE(placed.has_value()) << error;
  EXPECT_EQ(placed->toAct, backend::Black);
  EXPECT_TRUE(placed->mustPass);
  // Its move stands as an open turn to pass, as on the device that made it.
  EXPECT_EQ(placed->state.phase(), AI_Korvish::TurnPhase::Rotated);
  EXPECT_EQ(placed->state.moves().size(), 1u);
  EXPECT_EQ(placed->state.Digits(), black->state.Digits());
  ASSERT_TRUE(placed->setup.resumed.has_value());
  EXPECT_EQ(placed->setup.resumed->myActor, 2);
}

TEST(ResumedMatch, WhatIsNotOneMatchOfThisDeviceIsRefusedWithAReason) {
  struct Case {
    const char* what;
    int myActor;
    void (*change)(p::MatchSoFar&);
  };
  const Case cases[] = {
      {"not one of its players", 3, [](p::MatchSoFar&) {}},
      {"one player only", 1, [](p::MatchSoFar& m) { m.players.pop_back(); }},
      {"White is neither player", 1, [](p::MatchSoFar& m) { m.white = 9; }},
      {"an illegal move (a filled hole)", 1, [](p::MatchSoFar& m) { m.moves.push_back({5, 4, "11", -90}); }},
      {"the wrong side to act", 1, [](p::MatchSoFar& m) { m.turn = 2; }},
      {"a pass owed by the side to move", 1, [](p::MatchSoFar& m) { m.mustPass = true; }},
      {"a pass owed before any move", 1,
       [](p::MatchSoFar& m) {
         m.moves.clear();
         m.turn = 2;
         m.mustPass = true;
       }},
      {"a turn by nobody", 1, [](p::MatchSoFar& m) { m.turn = 5; }},
  };
  for (const Case& c : cases) {
    p::MatchSoFar m = TwoMoves();
    c.change(m);
    std::string error;
    EXPECT_FALSE(match::ResumeFrom(m, c.myActor, -1, error).has_value()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A decided match (say a time-out) needs no turn.
  p::MatchSoFar decided = TwoMoves();
  decided.turn = 0;
  std::string error;
  auto r = match::ResumeFrom(decided, 1, -1, error);
  ASSERT_TRUE(r.has_value()) << error;
  EXPECT_EQ(r->toAct, backend::NotSet);
}

}  // namespace
