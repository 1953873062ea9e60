#pragma once
// The opponent of an online match: a player on another device. Its turn timer start, its move
// and the turn change arrive as in-match messages; our confirmed turns go out as PlaceAndRotate
// then ChangeTurn (to all, so both devices pass the turn when the room service delivers it).
// Its leaving the room ends the match in this player's favour.
#include "backend/rooms/RoomCallbacks.h"
#include "lobby/online/MatchEvents.h"
#include "match/Opponent.h"
#include "platform/core/GameObject.h"

namespace match {

class RemotePlayer : public platform::Component,
                     public Opponent,
                     public lobby::MatchEventReceiver,
                     public backend::rooms::RoomCallbacks {
 public:
  RemotePlayer() = default;
  RemotePlayer(const RemotePlayer&) = delete;
  ~RemotePlayer() override;
  void OnEnable() override;
  void OnDisable() override;

  // Opponent.
  void TurnBegins(const AI_Korvish::MatchState& state) override;
  void OwnTurnBegins() override;
  void TurnConfirmed(const AI_Korvish::MatchMove& move) override;
  void MatchOver() override;
  // Takes the in-match messages from here on, those held since the other device began first.
  void MatchStarted() override;

  // The in-match messages of the other device.
  void StartEnemyTimer(double secondsAgo) override;
  void ChangeTurn() override;
  void PlaceMarble(int row, int column) override;
  void RotateQuarterBoard(const std::string& quarterBoard, int angle) override;

  void OnPlayerLeftRoom(const backend::rooms::RoomPlayer& other) override;
  void OnServerTurnClock(int64_t turnRunMs) override;

 private:
  void Detach();
  bool over_ = false;
  bool started_ = false;
  // PlaceAndRotate arrives as a placement then a turn; the two make one move.
  AI_Korvish::MatchMove pending_;
  bool placed_ = false;
  bool clockStarted_ = false;  // the other player's clock of the open turn runs
};

}  // namespace match
