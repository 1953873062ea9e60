// A match taken over in play by a game started again, on the real engine over a scripted room
// service: from the server's match so far alone, the loading screen opens the match without a
// fee, a match number or the loading reports, and the match shows the board of the moves so far,
// the side to act and its clock as the server has run it.
#include "lobby/CityManager.h"
#include "match/ResumedMatch.h"
#include "rules/MatchState.h"
#include "tests/match/OnlineRoomFixture.h"

namespace {

namespace p = korvish::protocol;

// This device is actor 1 and plays Black against White (actor 2, "Dara"); three moves so far.
p::MatchSoFar SoFar() {
  p::MatchSoFar m;
  m.matchId = 31;
  m.city = "4";
  m.white = 2;
  m.turn = 1;
  m.players = {{1, 12, "Me", 3}, {2, 40, "Dara", 5}};
  m.moves = {{0, 0, "00", 90}, {5, 4, "11", -90}, {2, 2, "00", -90}};
  return m;
}

struct OnlineResume : OnlineRoomFixture {
  void SetUp() override {
    joinedExtras = {{"rejoinToken", "t0k"}, {"rejoinGraceMs", 20000}};
    beforeLoading = [this] {
      engine->Frame();  // the menu has opened (and reset the match-wide values) before the match is set up
      std::string error;
      auto r = match::ResumeFrom(soFar, 1, turnRunMs, error);
      ASSERT_TRUE(r.has_value()) << error;
      user->SetUpMatch(r->setup);
      if (auto* cm = lobby::CityManager::instance) cm->currentMap = r->city;
      coins = user->GetCurrencyCount();
    };
    OnlineRoomFixture::SetUp();
    rooms->answerPings = true;
  }
  // Runs until the loading screen has started the match; the controller, or nullptr.
  match::GameController* UntilTheMatchIsUp() {
    for (int i = 0; i < 600 && !match::GameController::instance; ++i) engine->Advance(1.0 / 60);
    UntilTheMatchStarts();
    auto* lc = match::LoadingCanvas::instance;
    started = lc && lc->startedAt >= 0;
    return match::GameController::instance;
  }
  bool started = false;
  int Raised(int code) {
    int n = 0;
    for (const json& r : rooms->Sent("raise")) n += r.value("code", 0) == code;
    return n;
  }
  p::MatchSoFar soFar = SoFar();
  int64_t turnRunMs = 12000;
  int32_t coins = 0;
};

TEST_F(OnlineResume, TheMatchOpensWhereTheServerSaysWithoutTheStartOfAMatch) {
  match::GameController* gc = UntilTheMatchIsUp();
  ASSERT_NE(gc, nullptr);
  ASSERT_TRUE(started) << "nothing to wait for";
  EXPECT_FALSE(GaveUp());
  std::vector<AI_Korvish::MatchMove> moves;
  for (const auto& m : SoFar().moves) moves.push_back({m.row, m.column, m.quadrant, m.angle});
  auto replay = AI_Korvish::MatchState::Replay(moves);
  ASSERT_TRUE(replay.ok());
  EXPECT_EQ(gc->BoardDigits(), replay.state.Digits()) << "the holes show the moves so far";
  EXPECT_EQ(gc->state().moves().size(), 3u);
  EXPECT_EQ(gc->myColor, backend::Black);
  engine->Advance(0.5);
  EXPECT_EQ(gc->playerTurn, backend::Black);
  EXPECT_NEAR(gc->timer, 60 - 12 - 0.5, 0.3) << "the turn has run 12 s by the server's clock";
  // Paid, numbered and loaded before: none of it again.
  EXPECT_EQ(user->GetCurrencyCount(), coins);
  EXPECT_EQ(Raised(2), 0);
  EXPECT_EQ(Raised(3), 0);
  EXPECT_EQ(Raised(7), 0);
  EXPECT_EQ(Raised(4), 1) << "this device's clock is announced as for any turn";

  // The match goes on: this device's move goes out as ever.
  gc->PlaceMarbleLocal(gc->HoleAt(1, 4));
  gc->RotateQuarterBoardLocal("01", 90);
  for (int i = 0; i < 120 && !gc->rotationAnimationDone; ++i) engine->Advance(1.0 / 60);
  gc->MyTurnDone();
  engine->Advance(0.5);
  EXPECT_EQ(Raised(5), 1);
}

// The other device placed and turned and owes its pass: the board shows its open turn, and its
// pass, when it comes, gives this device the turn.
struct OnlineResumeOwed : OnlineResume {
  OnlineResumeOwed() {
    soFar.turn = 2;  // White, who made the last move
    soFar.mustPass = true;
  }
};

TEST_F(OnlineResumeOwed, AnOpenTurnOfTheOtherDeviceAwaitsItsPass) {
  match::GameController* gc = UntilTheMatchIsUp();
  ASSERT_NE(gc, nullptr);
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(Raised(6), 0);
  EXPECT_EQ(gc->playerTurn, backend::White);
  EXPECT_EQ(gc->state().phase(), AI_Korvish::TurnPhase::Rotated);
  // White's pass arrives: Black's turn.
  FromOpponent(6);
  engine->Advance(0.5);
  EXPECT_EQ(gc->playerTurn, backend::Black);
  EXPECT_EQ(gc->state().moves().size(), 3u);
}

}  // namespace
