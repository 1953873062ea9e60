#pragma once
// The callbacks of the room service. A component that wants them derives from this base and
// registers with the service while it is active; every call arrives on the main thread between
// frames, in the order the service's answers and events arrived.
#include <cstdint>
#include <string>

#include "backend/rooms/RoomTypes.h"

namespace backend::rooms {

class RoomCallbacks {
 public:
  virtual ~RoomCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnJoinedLobby() {}
  virtual void OnJoinRandomFailed(const std::string& /*reason*/) {}
  virtual void OnCreateRoomFailed(const std::string& /*reason*/) {}
  virtual void OnJoinRoomFailed(const std::string& /*reason*/) {}
  virtual void OnCreatedRoom() {}
  virtual void OnJoinedRoom() {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(const RoomPlayer& /*other*/) {}
  virtual void OnPlayerLeftRoom(const RoomPlayer& /*other*/) {}
  virtual void OnDisconnected(const std::string& /*cause*/) {}
  // A match room's connection was lost; the seat is held and the client reconnects. OnRejoined
  // follows when the seat is back (the missed events arrive after it as OnEvent), else
  // OnDisconnected once the grace is over or the server refuses.
  virtual void OnConnectionAway(int /*graceSeconds*/) {}
  virtual void OnRejoined() {}
  // After a rejoin, once the missed events are handed on: how long the turn being played has run
  // by the server's clock (only when the server tells).
  virtual void OnServerTurnClock(int64_t /*turnRunMs*/) {}
  // Another player's connection was lost (its seat held `graceMs`), or it is back.
  virtual void OnPlayerAway(int /*actor*/, int64_t /*graceMs*/) {}
  virtual void OnPlayerBack(int /*actor*/) {}
  // An event raised by a player of the room (`sender` is its actor number; the own actor for an
  // event sent to all).
  virtual void OnEvent(uint8_t /*code*/, const EventContent& /*content*/, int /*sender*/) {}
  // The service refused an event this client raised (the referee of a match room).
  virtual void OnEventRefused(uint8_t /*code*/, const std::string& /*reason*/) {}
};

}  // namespace backend::rooms
