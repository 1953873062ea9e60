#pragma once
// An online match over a scripted room service: this device is actor 1 of room "Room1" against
// actor 2, the scenes of the menu and the loading screen open, the match not started yet.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backend/rooms/RoomConnection.h"
#include "lobby/online/MatchEvents.h"
#include "match/GameController.h"
#include "match/LoadingCanvas.h"
#include "platform/system/Log.h"
#include "tests/lobby/ScriptedRoomTransport.h"
#include "tests/match/MatchFixture.h"

using nlohmann::json;
using platform::LoadSceneMode;

struct OnlineRoomFixture : MatchFixture {
  menu_test::ScriptedRoomTransport* rooms = nullptr;
  std::vector<std::string> errors;
  // Members added to the room's `joined` (a match room's rejoin token and grace).
  json joinedExtras = json::object();
  // Runs once the room is joined, before the loading screen is built (a match set up otherwise).
  std::function<void()> beforeLoading;
  const json roomInfo = {{"name", "Room1"},
                         {"maxPlayers", 2},
                         {"master", 1},
                         {"players", json::array({{{"actor", 1}, {"userId", 12}}, {{"actor", 2}, {"userId", 40}}})}};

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
    // The room client's own waits (its retries, the grace) run on the test's clock.
    backend::rooms::RoomConnection::instance->client()->SetClock(
        [this] { return int64_t(platform::MicrosToSeconds(engine->clock().gameTime()) * 1000); });
    auto* service = backend::rooms::RoomService::Current();
    backend::rooms::RoomEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 9;
    service->SetEndpoint(endpoint);
    service->ConnectUsingSettings();
    rooms->Deliver({{"op", "connected"}});
    json joined = {{"op", "joined"}, {"actor", 1}, {"room", roomInfo}};
    joined.update(joinedExtras);
    rooms->Deliver(joined);
    engine->Frame();
    ASSERT_TRUE(service->InRoom());
    user->currentMode = backend::Online;
    user->otherPlayerLoadedGame = user->otherPlayerLoadedLoading = false;
    engine->scenes().LoadSceneAsync("BackgroundScene", LoadSceneMode::Single);
    auto start = engine->scenes().LoadSceneAsync("StartScene", LoadSceneMode::Additive);
    while (!start->isDone) engine->Frame();
    if (beforeLoading) beforeLoading();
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

