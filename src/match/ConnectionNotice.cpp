#include "match/ConnectionNotice.h"

#include "backend/BackendLog.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"

namespace match {

using namespace platform;
using backend::rooms::RoomService;


ConnectionNotice::~ConnectionNotice() { Release(); }

void ConnectionNotice::Release() {
  if (watching_)
    if (RoomService* rooms = RoomService::Current()) rooms->RemoveCallbackTarget(this);
  watching_ = false;
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("connectionNotice");
  }
}

void ConnectionNotice::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("connectionNotice", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* n = ConnectionNotice::instance) j["connectionLost"] = n->isShowing();
    return j;
  });
}

void ConnectionNotice::Start() {
  // Only a match over the room service has a connection to lose.
  auto* u = backend::UserManager::instance;
  RoomService* rooms = RoomService::Current();
  if (!u || u->currentMode != backend::Online || !rooms) return;
  rooms->AddCallbackTarget(this);
  watching_ = true;
  if (!rooms->IsConnected()) Show(true);
  StartRoutine(WatchRoutine());
}

void ConnectionNotice::OnDestroy() { Release(); }

void ConnectionNotice::OnDisconnected(const std::string& cause) {
  backend::LogLine("the connection to the room service was lost during the match: " + cause);
  Show(true);
}

bool ConnectionNotice::isShowing() const { return banner && banner->activeSelf(); }

void ConnectionNotice::Show(bool lost) {
  if (banner && banner->activeSelf() != lost) banner->SetActive(lost);
}

Routine ConnectionNotice::WatchRoutine() {
  // A closed connection is told at once (OnDisconnected). One that just goes quiet (a lost
  // network, a frozen server) is found by asking: once the server has answered a ping, silence
  // for longer than `silentSeconds` counts as lost. Every frame looks, so the notice comes
  // `silentSeconds` after the last word, not a ping's interval later.
  Micros lastSign = Engine::Get().clock().WallClock(), lastPing = 0;
  for (;;) {
    co_await NextFrame{};
    RoomService* rooms = RoomService::Current();
    if (!rooms || !rooms->IsConnected()) {
      Show(true);
      continue;
    }
    const Micros now = Engine::Get().clock().WallClock();
    if (rooms->MessagesHeard() != lastHeard_) {
      lastHeard_ = rooms->MessagesHeard();
      lastSign = now;
    }
    if (now - lastPing >= SecondsToMicros(pingSeconds) && rooms->Ping()) lastPing = now;
    const bool answersPings = rooms->PongsHeard() > 0;
    Show(answersPings && now - lastSign > SecondsToMicros(silentSeconds));
  }
}

}  // namespace match
