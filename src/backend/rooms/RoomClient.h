#pragma once
// The room service's protocol over one transport: requests as JSON text frames, answers and
// events parsed and turned into the callbacks, and the state of the connection and room. A frame
// that cannot be read is dropped with an error line; a lost connection is reported as a
// disconnection with its cause. A connection lost in a match room whose seat the server holds
// (the room's `joined` gave a rejoin token) is the exception: the client reconnects with back-off
// (0.5 s doubling to 2 s) until the server's grace ends, takes the seat back and hands the events
// it missed on as ordinary events; only when that fails is the disconnection reported. A network
// that drops packets leaves the socket open and silent: while such a seat is held the client
// pings the server once it has been quiet for a second, and a ping unanswered for
// kReplyDeadlineMs counts as a lost connection. An attempt to take the seat back that has not
// done so within kAttemptMs is given up and the next one made. Raises the server may not have
// had (sent on a connection that then died) are kept and sent again after the rejoin, from the
// count the server gives; likewise the rejoin tells the server how many events it had.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/rooms/RoomService.h"
#include "backend/rooms/RoomTransport.h"
#include "shared/protocol/RoomMessages.h"

namespace backend::rooms {

class RoomClient final : public RoomService {
 public:
  explicit RoomClient(std::unique_ptr<RoomTransport> transport);
  ~RoomClient() override;
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  void SetEndpoint(const RoomEndpoint& endpoint) override { endpoint_ = endpoint; }
  const RoomEndpoint& Endpoint() const override { return endpoint_; }
  bool ConnectUsingSettings() override;
  void Disconnect() override;
  RoomState State() const override { return state_; }

  bool JoinLobby() override;
  bool JoinRandomRoom(const RoomProps& expected, int maxPlayers) override;
  bool CreateRoom(const std::string& name, const RoomOptions& options) override;
  bool JoinRoom(const std::string& name) override;
  bool LeaveRoom() override;
  bool RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers) override;

  // While the seat is held (Away, Rejoining) the room stays as it was.
  const RoomInfo* CurrentRoom() const override { return HoldsRoom() ? &room_ : nullptr; }
  int LocalActor() const override { return HoldsRoom() ? actor_ : 0; }
  int RejoinSecondsLeft() const override;
  std::optional<HeldSeat> SeatToKeep() const override;
  int64_t SeatGraceMs() const override { return rejoinToken_.empty() ? 0 : rejoinGraceMs_; }
  bool ResumeSeat(const HeldSeat& seat, int64_t msLeft) override;
  std::optional<korvish::protocol::MatchSoFar> TakeResumedMatch() override { return std::exchange(resumedMatch_, {}); }
  int64_t ResumedTurnRunMs() const override { return resumedTurnRunMs_; }
  int AwayActor() const override;
  int AwaySecondsLeft() const override;
  // Monotonic milliseconds (tests set their own clock).
  void SetClock(std::function<int64_t()> nowMs) { clock_ = std::move(nowMs); }

  static constexpr int64_t kFirstRetryMs = 500;
  static constexpr int64_t kLongestRetryMs = 2000;
  static constexpr size_t kMostHeldRaises = 64;
  static constexpr int64_t kQuietBeforePingMs = 1000;
  static constexpr int64_t kReplyDeadlineMs = 2500;
  static constexpr int64_t kAttemptMs = 4000;
  // Raises kept for a resend: those sent since the last answered ping, at most this many.
  static constexpr size_t kMostUnconfirmedRaises = 64;
  bool Ping() override;
  uint64_t PongsHeard() const override { return pongs_; }
  uint64_t MessagesHeard() const override { return heard_; }

  // The engine's per-frame poll.
  void Poll();
  bool HasPending() const;

  // For tests and the transport: one frame from the server, as text.
  void HandleServerText(const std::string& text);

 private:
  bool SendRequest(korvish::protocol::ClientOp op, bool expectsAnswer);
  void HandleClosed(const std::string& cause);
  // Ends the connection for good: state, room and token cleared, OnDisconnected(cause).
  void EndConnection(const std::string& cause);
  bool HoldsRoom() const {
    return state_ == RoomState::InRoom || state_ == RoomState::Away || state_ == RoomState::Rejoining;
  }
  void BeginAway(const std::string& cause);
  void TickAway();
  // While the seat would be held: pings a quiet server, and goes Away when it stays silent.
  void WatchSilence();
  void AttemptFailed();
  // Sends a raise frame and keeps it until a ping answered after it shows the server had it.
  void SendRaise(std::string text);
  int64_t Now() const;
  void Handle(const korvish::protocol::Connected&);
  void Handle(const korvish::protocol::JoinedLobby&);
  void Handle(const korvish::protocol::Joined&);
  void Handle(const korvish::protocol::JoinRandomFailed&);
  void Handle(const korvish::protocol::Created&);
  void Handle(const korvish::protocol::CreateFailed&);
  void Handle(const korvish::protocol::JoinFailed&);
  void Handle(const korvish::protocol::Left&);
  void Handle(const korvish::protocol::Event&);
  void Handle(const korvish::protocol::PlayerJoined&);
  void Handle(const korvish::protocol::PlayerLeft&);
  void Handle(const korvish::protocol::Pong&);
  void Handle(const korvish::protocol::Disconnected&);
  void Handle(const korvish::protocol::Error&);
  void Handle(const korvish::protocol::Refused&);
  void Handle(const korvish::protocol::PlayerAway&);
  void Handle(const korvish::protocol::PlayerBack&);
  void Handle(const korvish::protocol::Rejoined&);
  void Handle(const korvish::protocol::RejoinFailed&);

  std::unique_ptr<RoomTransport> transport_;
  RoomEndpoint endpoint_;
  RoomState state_ = RoomState::NotConnected;
  RoomInfo room_;
  int actor_ = 0;
  std::string serverCause_;  // the cause the server gave before closing
  int nextId_ = 1;
  int pingId_ = 0;  // the ping awaiting its answer, 0 when none
  uint64_t pongs_ = 0, heard_ = 0;
  std::set<int> awaiting_;  // ids of requests whose answer has not come
  std::function<int64_t()> clock_;
  // The seat of the match room this client is in: its token and the server's grace for it.
  std::string rejoinToken_;
  int64_t rejoinGraceMs_ = 0;
  // While Away: when the grace ends, when the next attempt starts and the wait after it.
  int64_t awayUntilMs_ = 0, nextTryMs_ = 0, retryMs_ = kFirstRetryMs;
  bool trying_ = false;  // an attempt to connect is under way
  int64_t attemptStartMs_ = 0;
  int64_t lastHeardMs_ = 0, pingSentMs_ = 0;
  // Raises sent in this room so far; those whose arrival no answered ping has shown, by number.
  int64_t raisesSent_ = 0, raisesAtPing_ = 0;
  int64_t eventsHeard_ = 0;  // events had in this room: the server resends what came after
  // False after a seat taken back from a save: the server's count of events sent to the seat is
  // unknown to this run, so rejoins say nothing of it until the next `joined`.
  bool eventsCounted_ = true;
  bool resumingFromSave_ = false;  // ResumeSeat's rejoin not yet answered
  std::optional<korvish::protocol::MatchSoFar> resumedMatch_;
  int64_t resumedTurnRunMs_ = -1;
  std::deque<std::pair<int64_t, std::string>> unconfirmedRaises_;
  std::vector<std::string> heldRaises_;  // events raised while away, sent once the seat is back
  std::map<int, int64_t> othersAway_;    // actor -> when the server gives its seat up
};

// The room service's address from the back end's published "ServerIP": "host", "host:port",
// "ws://host[:port]" or "wss://host[:port]"; a missing port is the web API's (the service shares
// its listener), and a bare host speaks TLS when the web API's base address is https. An override
// from the build settings ("ws://host:port", "wss://host:port") wins. False, with `error`, for
// anything else (other schemes, paths, odd characters), and for plain ws:// beside an https back
// end.
bool RoomEndpointFromServerIP(const std::string& serverIP, const std::string& overrideAddress,
                              const std::string& webBaseAddress, RoomEndpoint& out, std::string& error);

}  // namespace backend::rooms
