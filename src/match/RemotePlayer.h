#pragma once
// The other device's player of an online match: its turn timer start, move and turn change
// arrive as in-match messages and are applied to this match; its leaving the room ends the match
// in this player's favour. Lives in the match scene beside the match controller.
#include "backend/rooms/RoomCallbacks.h"
#include "lobby/online/MatchEvents.h"
#include "platform/core/GameObject.h"

namespace match {

class RemotePlayer : public platform::Component,
                     public lobby::MatchEventReceiver,
                     public backend::rooms::RoomCallbacks {
 public:
  RemotePlayer() = default;
  RemotePlayer(const RemotePlayer&) = delete;
  ~RemotePlayer() override;
  void OnEnable() override;
  void OnDisable() override;

  void StartEnemyTimer() override;
  void ChangeTurn() override;
  void PlaceMarble(int row, int column) override;
  void RotateQuarterBoard(const std::string& quarterBoard, int angle) override;
  void OnPlayerLeftRoom(const backend::rooms::RoomPlayer& other) override;

 private:
  void Detach();
};

}  // namespace match
