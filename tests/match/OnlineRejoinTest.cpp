// An online match whose connection drops while the server holds the seat, over a scripted room
// service: a drop during the loading screen, the turn's clock taken from the server's after the
// rejoin, and a turn that runs out while the connection is away.
#include "match/ConnectionNotice.h"
#include "rules/MatchState.h"
#include "tests/match/OnlineRoomFixture.h"

namespace {

using backend::rooms::RoomService;
using backend::rooms::RoomState;

struct OnlineRejoin : OnlineRoomFixture {
  void SetUp() override {
    joinedExtras = {{"rejoinToken", "t0k"}, {"rejoinGraceMs", Grace() * 1000}};
    OnlineRoomFixture::SetUp();
    rooms->answerPings = true;
  }
  virtual int Grace() const { return 20; }
  RoomService* Service() { return RoomService::Current(); }
  // The connection drops now; once the client has connected again (its first try comes 0.5 s
  // later), the server answers its rejoin with `missed` and `extras`. True when the seat is back.
  ::testing::AssertionResult DropAndRejoin(const json& missed, const json& extras = json::object()) {
    rooms->Drop();
    engine->Frame();
    if (Service()->State() != RoomState::Away) return ::testing::AssertionFailure() << "not away after the drop";
    const int opens = rooms->opens;
    for (int i = 0; i < 120 && rooms->opens == opens; ++i) engine->Advance(1.0 / 60);
    if (rooms->opens == opens) return ::testing::AssertionFailure() << "no new attempt";
    rooms->Deliver({{"op", "connected"}});
    engine->Frame();
    json rejoin = rooms->Last("rejoin");
    if (rejoin.value("token", "") != "t0k") return ::testing::AssertionFailure() << "no rejoin: " << rejoin.dump();
    json answer = {{"op", "rejoined"}, {"id", rejoin["id"]}, {"actor", 1}, {"room", roomInfo}, {"missed", missed}};
    answer.update(extras);
    rooms->Deliver(answer);
    engine->Frame();
    if (!Service()->InRoom()) return ::testing::AssertionFailure() << "the seat is not back";
    return ::testing::AssertionSuccess();
  }
  static json Missed(int code, json content = json::array()) {
    return {{"op", "event"}, {"code", code}, {"content", std::move(content)}, {"actor", 2}};
  }
  // This device plays Black; the match is up and White's turn runs.
  match::GameController* BlackInTheMatch() {
    match::GameController* gc = BlackUntilTheGameSceneIsUp();
    if (!gc) return nullptr;
    FromOpponent(4);
    engine->Frame();
    UntilTheMatchStarts();
    engine->Advance(0.5);
    return gc;
  }
  int Raised(int code) {
    int n = 0;
    for (const json& r : rooms->Sent("raise")) n += r.value("code", 0) == code;
    return n;
  }
};

// The connection drops while this device is still on the loading screen and the other device
// reports both its scenes and starts White's clock meanwhile: the seat is taken back, the loading
// screen does not give up, and the match starts with White's clock as the server has run it.
TEST_F(OnlineRejoin, ADropDuringLoadingIsTakenBackAndTheMatchStarts) {
  user->thisTurnColor = backend::Black;
  engine->Advance(2);
  ASSERT_TRUE(Open("LoadingScene"));
  ASSERT_NE(match::LoadingCanvas::instance, nullptr);
  ASSERT_LT(match::LoadingCanvas::instance->startedAt, 0) << "the drop is meant to fall before the match starts";
  ASSERT_TRUE(DropAndRejoin({Missed(2), Missed(3), Missed(4)}, {{"turnRunMs", 1500}}));
  for (int i = 0; i < 600 && !match::GameController::instance; ++i) engine->Advance(1.0 / 60);
  match::GameController* gc = match::GameController::instance;
  ASSERT_NE(gc, nullptr);
  UntilTheMatchStarts();
  ASSERT_GE(match::LoadingCanvas::instance->startedAt, 0);
  engine->Advance(1);
  EXPECT_EQ(gc->playerTurn, backend::White);
  EXPECT_LT(gc->timer, 60 - 1.0f);  // White's clock runs
  EXPECT_FALSE(GaveUp());
  EXPECT_EQ(Raised(3), 1);  // our own match screen was reported, once
  EXPECT_TRUE(Service()->InRoom());
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Back from a drop, each turn's clock shows what the server's does: White moved and passed during
// the absence, so Black's own turn has run 12 s already, not from the moment the events arrived;
// and a clock that is running is set to the server's time as well.
TEST_F(OnlineRejoin, TheTurnClockAfterARejoinIsTheServers) {
  match::GameController* gc = BlackInTheMatch();
  ASSERT_NE(gc, nullptr);
  ASSERT_EQ(gc->playerTurn, backend::White);
  ASSERT_TRUE(DropAndRejoin({Missed(5, {2, 3, "01", -90}), Missed(6)}, {{"turnRunMs", 12000}}));
  engine->Advance(0.5);
  ASSERT_EQ(gc->playerTurn, backend::Black);
  EXPECT_EQ(gc->state().moves().size(), 1u);
  EXPECT_NEAR(gc->timer, 60 - 12 - 0.5, 0.2);

  ASSERT_TRUE(DropAndRejoin(json::array(), {{"turnRunMs", 30000}}));
  EXPECT_NEAR(gc->timer, 30, 0.1);
  engine->Advance(1);
  EXPECT_NEAR(gc->timer, 29, 0.1);
  EXPECT_EQ(gc->playerTurn, backend::Black);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// With a long grace (the room's own) the opponent's turn runs out while this device is away: the
// match ends on time here as on the server, and the refused rejoin that follows leaves that result
// as it is, with the connection's notice.
struct OnlineLongRejoin : OnlineRejoin {
  int Grace() const override { return 90; }
};

TEST_F(OnlineLongRejoin, ATurnThatRunsOutDuringTheAbsenceEndsTheMatchOnTime) {
  match::GameController* gc = BlackInTheMatch();
  ASSERT_NE(gc, nullptr);
  rooms->Drop();
  engine->Frame();
  ASSERT_EQ(Service()->State(), RoomState::Away);
  // Every attempt to connect fails meanwhile.
  for (double t = 0; t < 61 && !gc->state().isOver(); t += 0.25) {
    const int opens = rooms->opens;
    engine->Advance(0.25);
    if (rooms->opens != opens) rooms->Drop();
  }
  ASSERT_TRUE(gc->state().isOver());
  EXPECT_EQ(gc->state().result().end, AI_Korvish::MatchEnd::TimeOut);
  EXPECT_EQ(gc->state().result().winner, AI_Korvish::Black);
  EXPECT_NE(Service()->State(), RoomState::NotConnected) << "the seat is still held";

  const int opens = rooms->opens;
  for (int i = 0; i < 240 && rooms->opens == opens; ++i) engine->Advance(1.0 / 60);
  rooms->Deliver({{"op", "connected"}});
  rooms->Deliver({{"op", "rejoinFailed"}, {"reason", "the match is finished"}});
  engine->Advance(0.5);
  EXPECT_EQ(Service()->State(), RoomState::NotConnected);
  EXPECT_EQ(gc->state().result().end, AI_Korvish::MatchEnd::TimeOut);
  EXPECT_EQ(gc->state().result().winner, AI_Korvish::Black);
}

}  // namespace
