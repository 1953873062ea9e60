// The loading screen of an online match when the other device never comes: it gives up after 30
// seconds, or at once when the other player has left the room, and returns to the menu.
#include "backend/rooms/RoomConnection.h"
#include "lobby/online/MatchEvents.h"
#include "match/LoadingCanvas.h"
#include "platform/system/Log.h"
#include "tests/lobby/ScriptedRoomTransport.h"
#include "tests/match/MatchFixture.h"

namespace {

using nlohmann::json;
using platform::LoadSceneMode;

// Puts this device in a two-player room through a scripted transport, then opens the loading
// screen over the menu, so each test starts with the wait for the other device just ahead.
struct OnlineLoading : MatchFixture {
  menu_test::ScriptedRoomTransport* rooms = nullptr;
  std::vector<std::string> errors;

  void SetUp() override {
    // Set before RoomConnection is added, so the connection gets the scripted transport. The
    // caller of the factory owns it; rooms only points at it.
    backend::rooms::RoomConnection::transportFactory = [this] {
      auto t = std::make_unique<menu_test::ScriptedRoomTransport>();
      rooms = t.get();
      return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
    };
    MatchFixture::SetUp();
    platform::Log::SetObserver([this](bool isError, std::string_view m) {
      if (isError) errors.emplace_back(m);
    });
    platform::GameObject* m = engine->scenes().persistentScene().CreateObject("RoomManagers");
    m->AddComponent<backend::rooms::RoomConnection>();
    m->AddComponent<lobby::MatchEvents>();
    auto* service = backend::rooms::RoomService::Current();
    backend::rooms::RoomEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 9;
    service->SetEndpoint(endpoint);
    service->ConnectUsingSettings();
    rooms->Deliver({{"op", "connected"}});
    // This device is actor 1 and the room's master; actor 2 is the opponent whose departure a test
    // delivers later.
    json players = json::array({{{"actor", 1}, {"userId", 12}}, {{"actor", 2}, {"userId", 40}}});
    rooms->Deliver({{"op", "joined"},
                    {"actor", 1},
                    {"room", {{"name", "Room1"}, {"maxPlayers", 2}, {"master", 1}, {"players", players}}}});
    engine->Frame();
    // A fatal failure here ends SetUp, and the test body is then skipped.
    ASSERT_TRUE(service->InRoom());
    user->currentMode = backend::Online;
    // The base fixture marks the other player as loaded; clearing both flags makes the loading
    // screen wait.
    user->otherPlayerLoadedGame = user->otherPlayerLoadedLoading = false;
    engine->scenes().LoadSceneAsync("BackgroundScene", LoadSceneMode::Single);
    auto start = engine->scenes().LoadSceneAsync("StartScene", LoadSceneMode::Additive);
    while (!start->isDone) engine->Frame();
    // Only one frame runs after this request, so the tests' own time counts from the start of
    // loading.
    engine->scenes().LoadSceneAsync("LoadingScene", LoadSceneMode::Additive);
    engine->Frame();
  }
  void TearDown() override {
    // The observer and the factory capture this fixture, so neither may outlive it.
    platform::Log::SetObserver(nullptr);
    MatchFixture::TearDown();
    backend::rooms::RoomConnection::transportFactory = nullptr;
  }
  bool Open(const char* scene) { return engine->scenes().GetSceneByName(scene) != nullptr; }
  bool GaveUp() {
    // Exactly one message is required: giving up twice fails as well.
    return std::count(errors.begin(), errors.end(), "the opponent did not load the match; back to the menu") == 1;
  }
};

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

}  // namespace
