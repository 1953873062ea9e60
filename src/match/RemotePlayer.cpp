#include "match/RemotePlayer.h"

#include "backend/rooms/RoomService.h"
#include "match/GameController.h"

namespace match {

using backend::rooms::RoomService;

RemotePlayer::~RemotePlayer() { Detach(); }

void RemotePlayer::OnEnable() {
  if (auto* events = lobby::MatchEvents::instance) events->SetMatchReceiver(this);
  if (RoomService* rooms = RoomService::Current()) rooms->AddCallbackTarget(this);
}

void RemotePlayer::OnDisable() { Detach(); }

void RemotePlayer::Detach() {
  if (auto* events = lobby::MatchEvents::instance) events->ClearMatchReceiver(this);
  if (RoomService* rooms = RoomService::Current()) rooms->RemoveCallbackTarget(this);
}

void RemotePlayer::StartEnemyTimer() {
  if (auto* gc = GameController::instance) gc->StartEnemyTimer();
}

void RemotePlayer::ChangeTurn() {
  if (auto* gc = GameController::instance) gc->ChangeTurn();
}

void RemotePlayer::PlaceMarble(int row, int column) {
  if (auto* gc = GameController::instance) gc->PlaceMarble(row, column);
}

void RemotePlayer::RotateQuarterBoard(const std::string& quarterBoard, int angle) {
  if (auto* gc = GameController::instance) gc->RotateQuarterBoard(quarterBoard, angle);
}

void RemotePlayer::OnPlayerLeftRoom(const backend::rooms::RoomPlayer&) {
  if (auto* gc = GameController::instance) gc->OnPlayerLeftRoom();
}

}  // namespace match
