/*
 * Holds the run's current service as a plain, non-owning pointer and answers the questions that
 * follow from a service's state and room. Callback targets are also kept as bare pointers, so each
 * must be removed before it dies.
 */
#include "backend/rooms/RoomService.h"

namespace backend::rooms {

namespace {
RoomService* current = nullptr;
}

const char* RoomStateName(RoomState s) {
  switch (s) {
    case RoomState::NotConnected: return "NotConnected";
    case RoomState::Connecting: return "Connecting";
    case RoomState::Master: return "Master";
    case RoomState::Lobby: return "Lobby";
    case RoomState::Joining: return "Joining";
    case RoomState::InRoom: return "InRoom";
    case RoomState::Leaving: return "Leaving";
    case RoomState::Away: return "Away";
    case RoomState::Rejoining: return "Rejoining";
  }
  return "NotConnected";
}

RoomService::~RoomService() {
  // A service that was already replaced leaves its successor in place.
  if (current == this) current = nullptr;
}

RoomService* RoomService::Current() { return current; }
void RoomService::SetCurrent(RoomService* service) { current = service; }

void RoomService::AddCallbackTarget(RoomCallbacks* target) {
  // Null and repeated targets are ignored, so one removal is always enough.
  if (target && std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

void RoomService::RemoveCallbackTarget(RoomCallbacks* target) { std::erase(targets_, target); }

// Joining and Leaving count as connected; Away does not, though HoldsSeat is true then.
bool RoomService::IsConnected() const {
  RoomState s = State();
  return s != RoomState::NotConnected && s != RoomState::Connecting && s != RoomState::Away &&
         s != RoomState::Rejoining;
}

bool RoomService::IsMasterClient() const {
  const RoomInfo* r = CurrentRoom();
  return r && r->master == LocalActor();
}

int RoomService::PlayerCount() const {
  const RoomInfo* r = CurrentRoom();
  return r ? int(r->players.size()) : 0;
}

}  // namespace backend::rooms
