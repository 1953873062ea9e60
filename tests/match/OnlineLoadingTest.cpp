// The loading screen of an online match when the other device never comes: it gives up after 30
// seconds, or at once when the other player has left the room, and returns to the menu. And the
// other device's first turn when its match starts before this one's.
#include "backend/rooms/RoomConnection.h"
#include "lobby/online/MatchEvents.h"
#include "match/LoadingCanvas.h"
#include "platform/system/Log.h"
#include "rules/MatchState.h"
#include "tests/lobby/ScriptedRoomTransport.h"
#include "tests/match/MatchFixture.h"

namespace {

using nlohmann::json;
using platform::LoadSceneMode;

struct OnlineLoading : MatchFixture {
  menu_test::ScriptedRoomTransport* rooms = nullptr;
  std::vector<std::string> errors;

  void SetUp() override {
    auto scripted = [this] {
      auto t = std::make_unique<menu_test::ScriptedRoomTransport>();
      rooms = t.get();
      return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
    };
    MatchFixture::SetUp();
    platform::Log::SetObserver([this](bool isError, std::string_view m) {
      if (isError) errors.emplace_back(m);
    });
    platform::GameObject* m = engine->scenes().persistentScene().CreateObject("RoomManagers");
    m->AddComponent<backend::rooms::RoomConnection>(scripted);
    m->AddComponent<lobby::MatchEvents>();
    auto* service = backend::rooms::RoomService::Current();
    backend::rooms::RoomEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 9;
    service->SetEndpoint(endpoint);
    service->ConnectUsingSettings();
    rooms->Deliver({{"op", "connected"}});
    json players = json::array({{{"actor", 1}, {"userId", 12}}, {{"actor", 2}, {"userId", 40}}});
    rooms->Deliver({{"op", "joined"},
                    {"actor", 1},
                    {"room", {{"name", "Room1"}, {"maxPlayers", 2}, {"master", 1}, {"players", players}}}});
    engine->Frame();
    ASSERT_TRUE(service->InRoom());
    user->currentMode = backend::Online;
    user->otherPlayerLoadedGame = user->otherPlayerLoadedLoading = false;
    engine->scenes().LoadSceneAsync("BackgroundScene", LoadSceneMode::Single);
    auto start = engine->scenes().LoadSceneAsync("StartScene", LoadSceneMode::Additive);
    while (!start->isDone) engine->Frame();
    engine->scenes().LoadSceneAsync("LoadingScene", LoadSceneMode::Additive);
    engine->Frame();
  }
  void TearDown() override {
    platform::Log::SetObserver(nullptr);
    MatchFixture::TearDown();
  }
  bool Open(const char* scene) { return engine->scenes().GetSceneByName(scene) != nullptr; }
  // One in-match event of the other device (actor 2).
  void FromOpponent(int code, json content = json::array()) {
    rooms->Deliver({{"op", "event"}, {"code", code}, {"content", content}, {"actor", 2}});
  }
  // This device plays Black; the other device has loaded both scenes. Runs until the game scene is
  // up behind the loading screen, whose match has not started yet.
  match::GameController* BlackUntilTheGameSceneIsUp() {
    user->thisTurnColor = backend::Black;
    FromOpponent(2);
    FromOpponent(3);
    for (int i = 0; i < 600 && !match::GameController::instance; ++i) engine->Advance(1.0 / 60);
    return match::GameController::instance;
  }
  void UntilTheMatchStarts() {
    for (int i = 0; i < 1200 && match::LoadingCanvas::instance && match::LoadingCanvas::instance->startedAt < 0; ++i)
      engine->Advance(1.0 / 60);
  }
  bool GaveUp() {
    return std::count(errors.begin(), errors.end(), "the opponent did not load the match; back to the menu") == 1;
  }
};

TEST_F(OnlineLoading, GivesUpAfterThirtySecondsWithoutTheOtherDevice) {
  // The wait starts 1 s in, when the game scene starts loading: 30 s later it ends.
  engine->Advance(30.5);
  EXPECT_FALSE(GaveUp());
  EXPECT_TRUE(Open("LoadingScene"));
  engine->Advance(1);
  EXPECT_TRUE(GaveUp());
  engine->Advance(1);
  EXPECT_FALSE(Open("LoadingScene"));
  EXPECT_TRUE(Open("StartScene"));
  EXPECT_EQ(rooms->Sent("leave").size(), 1u);
  EXPECT_EQ(match::GameController::instance, nullptr);
}

TEST_F(OnlineLoading, GivesUpAtOnceWhenTheOtherPlayerLeaves) {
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
