// The loading screen of an online match when the other device never comes: it gives up after 30
// seconds, or at once when the other player has left the room, and returns to the menu. And the
// other device's first turn when its match starts before this one's.
#include "match/LoadingCanvas.h"
#include "rules/MatchState.h"
#include "tests/match/OnlineRoomFixture.h"

namespace {

using nlohmann::json;

using OnlineLoading = OnlineRoomFixture;

TEST_F(OnlineLoading, GivesUpAfterThirtySecondsWithoutTheOtherDevice) {
  // The wait starts 1 s in, when the game scene starts loading: 30 s later it ends.
  engine->Advance(30.5);
  EXPECT_FALSE(GaveUp());
  EXPECT_TRUE(Open("LoadingScene"));
  // Now 31.5 s have passed, beyond the 1 s start plus the 30 s wait; at 30.5 s half a second was
  // still left.
  engine->Advance(1);
  EXPECT_TRUE(GaveUp());
  engine->Advance(1);
  EXPECT_FALSE(Open("LoadingScene"));
  EXPECT_TRUE(Open("StartScene"));
  EXPECT_EQ(rooms->Sent("leave").size(), 1u);
  EXPECT_EQ(match::GameController::instance, nullptr);
}

TEST_F(OnlineLoading, GivesUpAtOnceWhenTheOtherPlayerLeaves) {
  // Two seconds in, the wait has begun but is far from its limit, so giving up within the next 0.1
  // s can only come from the departure.
  engine->Advance(2);
  rooms->Deliver({{"op", "playerLeft"}, {"actor", 2}, {"master", 1}});
  engine->Advance(0.1);
  EXPECT_TRUE(GaveUp());
  engine->Advance(1);
  EXPECT_TRUE(Open("StartScene"));
  EXPECT_FALSE(Open("LoadingScene"));
}

// The other device started first and its clock runs: this screen runs it too, for as long as
// it has run already.
TEST_F(OnlineLoading, AClockStartedBeforeThisMatchRunsFromWhenItStarted) {
  match::GameController* gc = BlackUntilTheGameSceneIsUp();
  ASSERT_NE(gc, nullptr);
  ASSERT_LT(match::LoadingCanvas::instance->startedAt, 0);
  FromOpponent(4);
  engine->Frame();
  const double heldFrom = Now();
  UntilTheMatchStarts();
  ASSERT_GE(match::LoadingCanvas::instance->startedAt, 0);
  const double held = Now() - heldFrom;
  ASSERT_GT(held, 1.0);  // the introduction still had its closing to play
  EXPECT_EQ(gc->playerTurn, backend::White);
  engine->Advance(0.5);
  EXPECT_NEAR(gc->timer, 60 - held - 0.5, 0.1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The other device played its whole first turn before this match started: it is applied once
// the match has started, in order and once, and the turn is this player's with its own clock.
TEST_F(OnlineLoading, AFirstTurnPlayedBeforeThisMatchStartedIsAppliedOnce) {
  match::GameController* gc = BlackUntilTheGameSceneIsUp();
  ASSERT_NE(gc, nullptr);
  FromOpponent(4);
  FromOpponent(5, {2, 3, "01", -90});
  FromOpponent(6);
  engine->Advance(0.2);
  // Nothing reaches the match before it starts.
  EXPECT_EQ(gc->state().moves().size(), 0u);
  ASSERT_LT(match::LoadingCanvas::instance->startedAt, 0);
  UntilTheMatchStarts();
  ASSERT_GE(match::LoadingCanvas::instance->startedAt, 0);
  engine->Advance(1);
  AI_Korvish::MatchState expected;
  ASSERT_EQ(expected.Play(AI_Korvish::White, AI_Korvish::MatchMove{2, 3, "01", -90}), AI_Korvish::MoveCheck::Ok);
  EXPECT_EQ(gc->BoardDigits(), expected.Digits());
  EXPECT_EQ(gc->state().moves().size(), 1u);
  EXPECT_EQ(gc->playerTurn, backend::Black);
  EXPECT_LT(gc->timer, 60 - 0.9f);
  EXPECT_GT(gc->timer, 60 - 1.1f);
  // Our clock started and the other device was told so, once.
  int timersSent = 0;
  for (const json& r : rooms->Sent("raise")) timersSent += r.value("code", 0) == 4;
  EXPECT_EQ(timersSent, 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
