#include "lobby/online/MatchEvents.h"

#include "backend/BackendLog.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "lobby/online/SearchingCanvas.h"
#include "platform/app/StateRegistry.h"

namespace lobby {

using backend::UserManager;
using backend::rooms::Receivers;
using backend::rooms::RoomService;
using nlohmann::json;

MatchEvents* MatchEvents::instance = nullptr;

MatchEvents::~MatchEvents() {
  if (registered)
    if (RoomService* s = RoomService::Current()) s->RemoveCallbackTarget(this);
  if (instance == this) {
    instance = nullptr;
    platform::StateRegistry::Get().Unregister("matchEvents");
  }
}

void MatchEvents::Awake() {
  instance = this;
  platform::StateRegistry::Get().Register("matchEvents", [] {
    json j = json::object();
    if (auto* m = MatchEvents::instance) {
      j["sentAvatarID"] = m->sentAvatarID;
      j["serverIP"] = m->serverIP;
      j["matchEventsSent"] = m->eventsSent;
      j["matchEventsHandled"] = m->eventsHandled;
      j["matchEventsDropped"] = m->eventsDropped;
    }
    return j;
  });
}

void MatchEvents::OnEnable() {
  if (RoomService* s = RoomService::Current()) {
    s->AddCallbackTarget(this);
    registered = true;
  }
}

void MatchEvents::OnDisable() {
  if (RoomService* s = RoomService::Current()) s->RemoveCallbackTarget(this);
  registered = false;
}

bool MatchEvents::Raise(uint8_t code, json content, bool toAll) {
  RoomService* s = RoomService::Current();
  if (!s) return false;
  bool accepted = s->RaiseEvent(code, content, toAll ? Receivers::All : Receivers::Others);
  if (accepted) ++eventsSent;
  return accepted;
}

void MatchEvents::RE_SetEnemyAvatar(int32_t id, const std::string& alias, int32_t userId) {
  if (sentAvatarID) return;
  if (Raise(SetEnemyAvatarEvent, json::array({id, alias, userId}), false)) sentAvatarID = true;
}

void MatchEvents::RE_LoadedLoadingScene() { Raise(LoadedLoadingSceneEvent, json::array(), false); }
void MatchEvents::RE_LoadedGameScene() { Raise(LoadedGameSceneEvent, json::array(), false); }

void MatchEvents::RE_SetMatchID() {
  int32_t id = UserManager::instance ? UserManager::instance->thisTurnMatchId : 0;
  Raise(SetMatchIDEvent, json::array({id}), false);
}

void MatchEvents::RE_StartEnemyTimer() { Raise(StartEnemyTimerEvent, json::array(), false); }

void MatchEvents::RE_PlaceAndRotate(int xPos, int yPos, const std::string& quarterBoardToRotateString,
                                    int angleToRotate) {
  Raise(PlaceAndRotateEvent, json::array({xPos, yPos, quarterBoardToRotateString, angleToRotate}), false);
}

void MatchEvents::RE_ChangeTurn() { Raise(ChangeTurnEvent, json::array(), true); }

void MatchEvents::OnEvent(uint8_t code, const json& content, int /*sender*/) {
  std::string why;
  if (!MatchEventContentIsValid(code, content, why)) {
    ++eventsDropped;
    backend::LogError("dropped in-match event " + std::to_string(code) + ": " + why);
    return;
  }
  if (code < SetEnemyAvatarEvent || code > SetMatchIDEvent) return;
  ++eventsHandled;
  UserManager* u = UserManager::instance;
  // Every code field is compared in turn; each one that matches runs its handler.
  if (code == SetEnemyAvatarEvent) OnSetEnemyAvatar(content);
  if (code == LoadedLoadingSceneEvent && u) u->otherPlayerLoadedLoading = true;
  if (code == LoadedGameSceneEvent && u) u->otherPlayerLoadedGame = true;
  if (code == SetMatchIDEvent && u) u->thisTurnMatchId = content[0].get<int32_t>();
  if (code == StartEnemyTimerEvent && matchReceiver) matchReceiver->StartEnemyTimer();
  if (code == ChangeTurnEvent && matchReceiver) matchReceiver->ChangeTurn();
  if (code == PlaceAndRotateEvent && matchReceiver) {
    matchReceiver->PlaceMarble(content[0].get<int>(), content[1].get<int>());
    // The receiver may have gone with the marble (a result); look again.
    if (matchReceiver) matchReceiver->RotateQuarterBoard(content[2].get<std::string>(), content[3].get<int>());
  }
}

void MatchEvents::OnSetEnemyAvatar(const json& content) {
  SearchingCanvas* searching = SearchingCanvas::instance;
  if (searching) searching->foundRealOpponent = true;
  if (UserManager* u = UserManager::instance) RE_SetEnemyAvatar(u->avatarID, u->alias, u->userID);
  if (searching) searching->HideCancelButton();
  int32_t avatarID = content[0].get<int32_t>();
  if (UserManager* u = UserManager::instance) {
    u->otherPlayerAvatarID = avatarID;
    u->otherPlayerUserID = content[2].get<int32_t>();
    u->otherPlayerNickname = content[1].get<std::string>();
  }
  if (searching) searching->SetEnemyImage(avatarID);
}

}  // namespace lobby
