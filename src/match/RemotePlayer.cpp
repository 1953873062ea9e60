#include "match/RemotePlayer.h"

#include "backend/InternetServices.h"
#include "backend/rooms/RoomConnection.h"
#include "backend/rooms/RoomService.h"
#include "match/GameController.h"

namespace match {

using backend::rooms::RoomService;

RemotePlayer::~RemotePlayer() { Detach(); }

void RemotePlayer::OnEnable() {
  // The messages wait until the controller has linked us and set the first turn up: taken any
  // earlier, they would reach a match that cannot show them yet.
  if (started_)
    if (auto* events = lobby::MatchEvents::instance) events->SetMatchReceiver(this);
  if (RoomService* rooms = RoomService::Current()) rooms->AddCallbackTarget(this);
}

void RemotePlayer::MatchStarted() {
  started_ = true;
  if (isActiveAndEnabled())
    if (auto* events = lobby::MatchEvents::instance) events->SetMatchReceiver(this);
}

void RemotePlayer::OnDisable() { Detach(); }

void RemotePlayer::MatchOver() {
  over_ = true;
  // Decided: a game started again has nothing to go back into.
  if (auto* connection = backend::rooms::RoomConnection::instance)
    if (auto* keeper = connection->seatKeeper()) keeper->MatchOver();
}

void RemotePlayer::Detach() {
  if (auto* events = lobby::MatchEvents::instance) events->ClearMatchReceiver(this);
  if (RoomService* rooms = RoomService::Current()) rooms->RemoveCallbackTarget(this);
}

// The other device plays its own turn; its messages say what it did. The match's first turn has
// no message to start its clock by on time (this screen may open after the other device said it
// began): it runs from the match's start, here as on the other device and on the server.
void RemotePlayer::TurnBegins(const AI_Korvish::MatchState& state) {
  if (over_ || clockStarted_ || !state.moves().empty() || !link.startClock) return;
  clockStarted_ = true;
  link.startClock(0);
}

void RemotePlayer::OwnTurnBegins() {
  // The opponent's device runs the same countdown as its enemy timer.
  if (auto* events = lobby::MatchEvents::instance) events->RE_StartEnemyTimer();
}

void RemotePlayer::TurnConfirmed(const AI_Korvish::MatchMove& move) {
  auto send = [this, move](bool connected) {
    // The connectivity answer can come later, so over_ is tested here and not when the turn is
    // confirmed; move is captured by value for the same reason.
    if (over_) return;
    if (connected)
      if (auto* events = lobby::MatchEvents::instance) {
        events->RE_PlaceAndRotate(move.row, move.column, move.quadrant, move.angle);
        events->RE_ChangeTurn();
      }
    if (link.connection) link.connection(connected);
  };
  auto* net = backend::InternetServices::instance;
  if (!net) return send(true);
  // The answer may arrive after this player is destroyed; self then yields null and send, which
  // uses this, is not run.
  platform::Ref<RemotePlayer> self(this);
  net->TestInternetAccess([self, send](bool connected) {
    if (self.get()) send(connected);
  });
}

void RemotePlayer::StartEnemyTimer(double secondsAgo) {
  // A turn whose clock already runs keeps it: the first turn's may have started with the match.
  if (over_ || clockStarted_ || !link.startClock) return;
  clockStarted_ = true;
  link.startClock(secondsAgo);
}

void RemotePlayer::ChangeTurn() {
  clockStarted_ = false;
  if (!over_ && link.endTurn) link.endTurn();
}

void RemotePlayer::PlaceMarble(int row, int column) {
  pending_.row = row;
  pending_.column = column;
  placed_ = true;
}

void RemotePlayer::RotateQuarterBoard(const std::string& quarterBoard, int angle) {
  // A turn counts only after a placement, and clearing placed_ keeps a repeated turn message from
  // playing the move twice.
  if (!placed_ || over_) return;
  placed_ = false;
  pending_.quadrant = quarterBoard;
  pending_.angle = angle;
  // A move by our own side comes back to nobody: PlaceAndRotate goes to the others only.
  if (link.play) link.play(pending_);
}

void RemotePlayer::OnPlayerLeftRoom(const backend::rooms::RoomPlayer&) {
  if (auto* gc = GameController::instance) gc->OnPlayerLeftRoom();
}

// Back from a lost connection: the turn's clock as the server has run it (the missed turn
// changes are applied by now). Events still held for a match that has not started yet would make
// it the wrong turn's.
void RemotePlayer::OnServerTurnClock(int64_t turnRunMs) {
  if (!started_ || over_) return;
  if (auto* gc = GameController::instance) gc->TakeTurnClock(double(turnRunMs) / 1000.0);
}

}  // namespace match
