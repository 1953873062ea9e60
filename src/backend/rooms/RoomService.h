#pragma once
// What the game asks of the room service: connect with settings, the master server and its
// lobby, random and named rooms, leaving, events to the others or to all, and the state of the
// connection and room. The lobby, the in-match messages and the match use only this; the game
// runs it over a WebSocket, tests over a scripted transport.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/rooms/HeldSeat.h"
#include "backend/rooms/RoomCallbacks.h"
#include "backend/rooms/RoomTypes.h"
#include "shared/protocol/RoomMessages.h"

namespace backend::rooms {

// Away: the connection of a match room was lost and its seat is held by the server; the client
// reconnects. Rejoining: connected again, the seat asked back.
enum class RoomState { NotConnected, Connecting, Master, Lobby, Joining, InRoom, Leaving, Away, Rejoining };
const char* RoomStateName(RoomState s);

class RoomService {
 public:
  virtual ~RoomService();

  // The service of this run; nullptr until one is made (then every caller simply skips).
  static RoomService* Current();
  static void SetCurrent(RoomService* service);

  void AddCallbackTarget(RoomCallbacks* target);
  void RemoveCallbackTarget(RoomCallbacks* target);

  // The connection settings: where to connect (set from the back end's published address).
  virtual void SetEndpoint(const RoomEndpoint& endpoint) = 0;
  virtual const RoomEndpoint& Endpoint() const = 0;
  // Connects with the settings; false when a connection already exists or none is configured.
  virtual bool ConnectUsingSettings() = 0;
  virtual void Disconnect() = 0;

  virtual RoomState State() const = 0;
  bool IsConnected() const;  // connected to the master server or a room
  bool InLobby() const { return State() == RoomState::Lobby; }
  bool InRoom() const { return State() == RoomState::InRoom; }
  // In a room, or away from it while the server holds the seat.
  bool HoldsSeat() const {
    RoomState s = State();
    return s == RoomState::InRoom || s == RoomState::Away || s == RoomState::Rejoining;
  }

  // Requests; each returns false (and sends nothing) when the state does not allow it.
  virtual bool JoinLobby() = 0;
  virtual bool JoinRandomRoom(const RoomProps& expected, int maxPlayers) = 0;
  virtual bool CreateRoom(const std::string& name, const RoomOptions& options) = 0;
  virtual bool JoinRoom(const std::string& name) = 0;
  virtual bool LeaveRoom() = 0;
  // True when the event was accepted for sending (in a room, connected).
  virtual bool RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers) = 0;

  // A sign of life from the server: asks for an answer (one at a time; false while one is still
  // awaited or when not connected). `PongsHeard` counts the answers, `MessagesHeard` everything
  // the server sent; a match watches them to notice a connection that went quiet.
  virtual bool Ping() { return false; }
  virtual uint64_t PongsHeard() const { return 0; }
  virtual uint64_t MessagesHeard() const { return 0; }

  virtual const RoomInfo* CurrentRoom() const = 0;  // nullptr outside a room
  // While Away or Rejoining: the room and its seat kept meanwhile, and the whole seconds left of
  // the server's grace (0 otherwise).
  virtual const RoomInfo* HeldRoom() const { return nullptr; }
  virtual int RejoinSecondsLeft() const { return 0; }
  // The other players whose connection the server reported lost, with the seconds left of their
  // grace (the actor of the first one; 0 when none is away).
  virtual int AwayActor() const { return 0; }
  virtual int AwaySecondsLeft() const { return 0; }
  virtual int LocalActor() const = 0;

  // The seat of the match room this client sits in, as a game started again would take it back
  // (its grace end left to the caller, who knows the wall clock); nothing outside a match room.
  virtual std::optional<HeldSeat> SeatToKeep() const { return std::nullopt; }
  // How long the server holds this client's seat after its connection is lost (0: it does not).
  virtual int64_t SeatGraceMs() const { return 0; }
  // From no connection at all: takes back a kept seat (a game started again) within `msLeft`,
  // as after a lost connection. OnRejoined follows with the match so far to take
  // (TakeResumedMatch), else OnDisconnected with the reason. False when a connection exists.
  virtual bool ResumeSeat(const HeldSeat& /*seat*/, int64_t /*msLeft*/) { return false; }
  // The match so far the server gave with a seat taken back by ResumeSeat; once.
  virtual std::optional<korvish::protocol::MatchSoFar> TakeResumedMatch() { return std::nullopt; }
  // How long the open turn had run by the server's clock at that rejoin (-1: none runs).
  virtual int64_t ResumedTurnRunMs() const { return -1; }
  bool IsMasterClient() const;
  int PlayerCount() const;

 protected:
  // Calls `fn` on every registered target; targets may register or leave during the calls.
  template <class Fn>
  void Notify(Fn fn) {
    std::vector<RoomCallbacks*> copy = targets_;
    for (RoomCallbacks* t : copy) {
      if (std::find(targets_.begin(), targets_.end(), t) == targets_.end()) continue;
      fn(*t);
    }
  }

 private:
  std::vector<RoomCallbacks*> targets_;
};

}  // namespace backend::rooms
