/*
 * Two sources feed one banner: the room service's disconnect callback, and a routine that looks at
 * the connection every frame. Both go through Show, which remembers what is on display and touches
 * the label and banner only on a change. Start begins watching only for a match played in a room
 * with a service present. Release undoes the callback and the registrations, from OnDestroy or the
 * destructor, whichever comes first.
 */
#include "match/ConnectionNotice.h"

#include "backend/BackendLog.h"
#include "backend/rooms/RoomService.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"

namespace match {

using namespace platform;
using backend::rooms::RoomService;

ConnectionNotice::~ConnectionNotice() { Release(); }

// Running this twice does no harm: `watching_` and the instance check make the second call do
// nothing. A notice that is no longer the instance leaves the registered state alone.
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
    if (auto* n = ConnectionNotice::instance) {
      j["connectionLost"] = n->isShowing();
      // Indexed by the number of Shown, so the order here must follow that enum.
      static const char* names[] = {"none", "lost", "reconnecting", "opponentAway"};
      j["notice"] = names[int(n->shown())];
    }
    return j;
  });
}

void ConnectionNotice::Start() {
  RoomService* rooms = RoomService::Current();
  if (!playedInRoom || !rooms) return;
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

void ConnectionNotice::Show(bool lost) { Show(lost ? Shown::Lost : Shown::None, 0); }

void ConnectionNotice::Show(Shown what, int seconds) {
  // The watcher calls this every frame. Lost and None carry no countdown, so a repeat returns at
  // once; the other two pass again when the second changes, say from 9 to 8.
  if (what == shown_ && (what == Shown::None || what == Shown::Lost || seconds == seconds_)) return;
  shown_ = what;
  seconds_ = seconds;
  if (label) {
    std::string text = what == Shown::Reconnecting   ? reconnectingText
                       : what == Shown::OpponentAway ? opponentAwayText
                                                     : lostText;
    if (auto at = text.find("{0}"); at != std::string::npos) {
      std::string n = std::to_string(seconds);
      text.replace(at, 3, digits ? digits(n) : n);
    }
    if (!text.empty()) label->SetText(text);
  }
  const bool visible = what != Shown::None;
  if (banner && banner->activeSelf() != visible) banner->SetActive(visible);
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
    const auto state = rooms ? rooms->State() : backend::rooms::RoomState::NotConnected;
    if (state == backend::rooms::RoomState::Away || state == backend::rooms::RoomState::Rejoining) {
      Show(Shown::Reconnecting, rooms->RejoinSecondsLeft());
      // Time spent rejoining is not silence: without this, the first frame back could count it and
      // show Lost.
      lastSign = Engine::Get().clock().WallClock();
      continue;
    }
    if (!rooms || !rooms->IsConnected()) {
      Show(true);
      continue;
    }
    const Micros now = Engine::Get().clock().WallClock();
    if (rooms->MessagesHeard() != lastHeard_) {
      lastHeard_ = rooms->MessagesHeard();
      lastSign = now;
    }
    // `lastPing` moves only when Ping reports success, so a refused ping is tried again next
    // frame. At 0.4 s between pings, 1.2 s of silence spans about three of them.
    if (now - lastPing >= SecondsToMicros(pingSeconds) && rooms->Ping()) lastPing = now;
    const bool answersPings = rooms->PongsHeard() > 0;
    if (answersPings && now - lastSign > SecondsToMicros(silentSeconds)) Show(true);
    else if (rooms->AwayActor() != 0) Show(Shown::OpponentAway, rooms->AwaySecondsLeft());
    else Show(false);
  }
}

}  // namespace match
