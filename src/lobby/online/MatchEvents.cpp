/*
 * Carries the in-match messages between the two players over the room service. The RE_ methods
 * build typed protocol events and pass them to Raise, which works out code, content and receivers;
 * OnEvent parses what comes in before anything acts on it. Loading flags, the match id and the
 * opponent's details are applied at once. Timer, turn and move events need a match receiver, so
 * without one they wait in held_ with their arrival time until SetMatchReceiver delivers them in
 * order.
 */
#include "lobby/online/MatchEvents.h"

#include "backend/BackendLog.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "lobby/online/SearchingCanvas.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"

namespace lobby {

using backend::UserManager;
using backend::rooms::Receivers;
using backend::rooms::RoomService;
using nlohmann::json;
namespace protocol = korvish::protocol;

MatchEvents::~MatchEvents() {
  // Covers destruction without an OnDisable before it, so the service does not keep a pointer to a
  // dead object.
  if (registered)
    if (RoomService* s = RoomService::Current()) s->RemoveCallbackTarget(this);
  if (instance == this) {
    ReleaseInstance();
    platform::StateRegistry::Get().Unregister("matchEvents");
  }
}

void MatchEvents::Awake() {
  ClaimInstance();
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

bool MatchEvents::Raise(const protocol::MatchEvent& event) {
  RoomService* s = RoomService::Current();
  if (!s) return false;
  int code = protocol::MatchEventCodeOf(event);
  Receivers to = protocol::MatchEventReceivers(code) == protocol::Receivers::All ? Receivers::All : Receivers::Others;
  bool accepted = s->RaiseEvent(uint8_t(code), protocol::MatchEventContent(event), to);
  if (accepted) ++eventsSent;
  return accepted;
}

// Sends once per flag reset, which also ends the exchange: A sends, B answers from
// OnSetEnemyAvatar, and A's own answer to that stops here. The flag is set only when the service
// accepts the event, so a refused send can be tried again.
void MatchEvents::RE_SetEnemyAvatar(int32_t id, const std::string& alias, int32_t userId) {
  if (sentAvatarID) return;
  if (Raise(protocol::SetEnemyAvatar{id, alias, userId})) sentAvatarID = true;
}

void MatchEvents::RE_LoadedLoadingScene() { Raise(protocol::LoadedLoadingScene{}); }
void MatchEvents::RE_LoadedGameScene() { Raise(protocol::LoadedGameScene{}); }

void MatchEvents::RE_SetMatchID() {
  int32_t id = UserManager::instance ? UserManager::instance->thisTurnMatchId : 0;
  Raise(protocol::SetMatchID{id});
}

void MatchEvents::RE_StartEnemyTimer() { Raise(protocol::StartEnemyTimer{}); }

void MatchEvents::RE_PlaceAndRotate(int xPos, int yPos, const std::string& quarterBoardToRotateString,
                                    int angleToRotate) {
  Raise(protocol::PlaceAndRotate{xPos, yPos, quarterBoardToRotateString, angleToRotate});
}

void MatchEvents::RE_ChangeTurn() { Raise(protocol::ChangeTurn{}); }

void MatchEvents::OnEvent(uint8_t code, const json& content, int /*sender*/) {
  if (!protocol::IsMatchEventCode(code)) return;  // not one of ours: ignored
  protocol::Parsed<protocol::MatchEvent> in = protocol::ParseMatchEvent(code, content);
  if (!in.ok()) {
    // Dropped whole, before any of its handler's steps.
    ++eventsDropped;
    backend::LogError("dropped in-match event " + std::to_string(code) + ": " + in.error);
    return;
  }
  ++eventsHandled;
  const protocol::MatchEvent& e = *in;
  UserManager* u = UserManager::instance;
  // Every code field is compared in turn, in this order; each one that matches runs its handler.
  if (code == SetEnemyAvatarEvent) OnSetEnemyAvatar(std::get<protocol::SetEnemyAvatar>(e));
  if (code == LoadedLoadingSceneEvent && u) u->otherPlayerLoadedLoading = true;
  if (code == LoadedGameSceneEvent && u) u->otherPlayerLoadedGame = true;
  if (code == SetMatchIDEvent && u) u->thisTurnMatchId = std::get<protocol::SetMatchID>(e).matchId;
  if (code == StartEnemyTimerEvent || code == ChangeTurnEvent || code == PlaceAndRotateEvent) {
    // While older events are still held, a new one queues behind them even if a receiver exists,
    // so a turn change cannot overtake the move before it.
    if (matchReceiver && held_.empty()) Deliver(e, 0);
    else held_.push_back({e, platform::Engine::Get().clock().gameTime()});
  }
}

void MatchEvents::SetMatchReceiver(MatchEventReceiver* receiver) {
  matchReceiver = receiver;
  std::vector<Held> waiting;
  // The list is emptied before delivery, so anything put back into held_ is not walked by this
  // loop. With a null receiver, the first check puts every event back with its original time.
  waiting.swap(held_);
  const platform::Micros now = platform::Engine::Get().clock().gameTime();
  for (size_t i = 0; i < waiting.size(); ++i) {
    // A receiver that went away while taking one keeps the rest waiting, in order.
    if (!matchReceiver) {
      held_.insert(held_.end(), waiting.begin() + std::ptrdiff_t(i), waiting.end());
      return;
    }
    // An event held at 10.0 s and delivered at 12.5 s is 2.5 s old, which lets the enemy timer
    // account for the wait.
    Deliver(waiting[i].event, platform::MicrosToSeconds(now - waiting[i].at));
  }
}

void MatchEvents::Deliver(const protocol::MatchEvent& e, double secondsAgo) {
  if (std::holds_alternative<protocol::StartEnemyTimer>(e)) matchReceiver->StartEnemyTimer(secondsAgo);
  if (std::holds_alternative<protocol::ChangeTurn>(e)) matchReceiver->ChangeTurn();
  if (const auto* move = std::get_if<protocol::PlaceAndRotate>(&e)) {
    matchReceiver->PlaceMarble(move->row, move->column);
    // Placing the marble may end with the receiver cleared, so it is checked again before the
    // rotation.
    if (matchReceiver) matchReceiver->RotateQuarterBoard(move->quadrant, move->angle);
  }
}

void MatchEvents::OnSetEnemyAvatar(const protocol::SetEnemyAvatar& details) {
  SearchingCanvas* searching = SearchingCanvas::instance;
  if (searching) searching->foundRealOpponent = true;
  if (UserManager* u = UserManager::instance) RE_SetEnemyAvatar(u->avatarID, u->alias, u->userID);
  if (searching) searching->HideCancelButton();
  if (UserManager* u = UserManager::instance) u->SetOpponent({details.alias, details.avatarID, details.userID});
  if (searching) searching->SetEnemyImage(details.avatarID);
}

}  // namespace lobby
