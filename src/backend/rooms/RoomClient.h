#pragma once
// The room service's protocol over one transport: requests as JSON text frames, answers and
// events parsed and turned into the callbacks, and the state of the connection and room. A frame
// that cannot be read is dropped with an error line; a lost connection is reported as a
// disconnection with its cause. Nothing here reconnects by itself.
#include <memory>
#include <set>
#include <string>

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

  const RoomInfo* CurrentRoom() const override { return state_ == RoomState::InRoom ? &room_ : nullptr; }
  int LocalActor() const override { return state_ == RoomState::InRoom ? actor_ : 0; }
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
