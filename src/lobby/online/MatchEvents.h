#pragma once
// The in-match messages between the two devices of an online match: the players' details while
// the room fills, the loading handshake, the match number, and during the match the start of the
// opponent's turn timer, the opponent's move and the turn change. Lives for the whole run. The
// match hands its receiver of the three in-match events to SetMatchReceiver.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/rooms/RoomCallbacks.h"
#include "shared/protocol/MatchMessages.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace lobby {

// What the match does with the opponent's in-match events.
class MatchEventReceiver {
 public:
  virtual ~MatchEventReceiver() = default;
  // The opponent's clock started `secondsAgo` (more than 0 when the event waited for the match).
  virtual void StartEnemyTimer(double secondsAgo) = 0;
  virtual void ChangeTurn() = 0;
  virtual void PlaceMarble(int row, int column) = 0;
  virtual void RotateQuarterBoard(const std::string& quarterBoard, int angle) = 0;
};

class MatchEvents : public platform::Component, public backend::rooms::RoomCallbacks, public platform::Instance<MatchEvents> {
 public:

  const uint8_t SetEnemyAvatarEvent = korvish::protocol::SetEnemyAvatarEvent;
  const uint8_t LoadedLoadingSceneEvent = korvish::protocol::LoadedLoadingSceneEvent;
  const uint8_t LoadedGameSceneEvent = korvish::protocol::LoadedGameSceneEvent;
  const uint8_t StartEnemyTimerEvent = korvish::protocol::StartEnemyTimerEvent;
  const uint8_t PlaceAndRotateEvent = korvish::protocol::PlaceAndRotateEvent;
  const uint8_t ChangeTurnEvent = korvish::protocol::ChangeTurnEvent;
  const uint8_t SetMatchIDEvent = korvish::protocol::SetMatchIDEvent;

  bool sentAvatarID = false;
  std::string serverIP;

  MatchEvents() = default;
  MatchEvents(const MatchEvents&) = delete;
  ~MatchEvents() override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  void RE_SetEnemyAvatar(int32_t id, const std::string& alias, int32_t userId);
  void RE_LoadedLoadingScene();
  void RE_LoadedGameScene();
  void RE_SetMatchID();
  void RE_StartEnemyTimer();
  void RE_PlaceAndRotate(int xPos, int yPos, const std::string& quarterBoardToRotateString, int angleToRotate);
  void RE_ChangeTurn();

  void OnEvent(uint8_t code, const nlohmann::json& content, int sender) override;

  void SetServerIP(const std::string& ip) { serverIP = ip; }
  const std::string& GetServerIP() const { return serverIP; }

  // The match's receiver of codes 4-6, registered once the match has started. Those that arrive
  // before (the other device's match can start seconds earlier: the loading screens end apart)
  // are held and handed over, in order and once each, when it registers.
  void SetMatchReceiver(MatchEventReceiver* receiver);
  void ClearMatchReceiver(MatchEventReceiver* receiver) {
    if (matchReceiver == receiver) matchReceiver = nullptr;
  }
  // A new room: nothing held from an earlier one carries over.
  void OnJoinedRoom() override { held_.clear(); }

  // Events raised and events handled (after the shape check), for the automation state and tests.
  int eventsSent = 0;
  int eventsHandled = 0;
  int eventsDropped = 0;

 private:
  bool Raise(const korvish::protocol::MatchEvent& event);
  void OnSetEnemyAvatar(const korvish::protocol::SetEnemyAvatar& details);
  void Deliver(const korvish::protocol::MatchEvent& event, double secondsAgo);
  struct Held {
    korvish::protocol::MatchEvent event;
    int64_t at = 0;  // game time of its arrival, microseconds
  };
  std::vector<Held> held_;
  MatchEventReceiver* matchReceiver = nullptr;
  bool registered = false;
};

}  // namespace lobby
