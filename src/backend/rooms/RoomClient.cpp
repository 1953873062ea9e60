#include "backend/rooms/RoomClient.h"

#include <regex>

#include "backend/BackendLog.h"

namespace backend::rooms {

namespace protocol = korvish::protocol;


namespace {

RoomInfo FromProtocol(const protocol::RoomInfo& r) {
  RoomInfo room;
  room.name = r.name;
  room.props = r.props;
  room.maxPlayers = r.maxPlayers;
  room.master = r.master;
  for (const protocol::Player& p : r.players) room.players.push_back({p.actor, p.userId});
  return room;
}

}  // namespace

RoomClient::RoomClient(std::unique_ptr<RoomTransport> transport) : transport_(std::move(transport)) {
  transport_->SetSink({[this] {
                         // The upgrade went through; the service greets with "connected".
                       },
                       [this](std::string text) { HandleServerText(text); },
                       [this](std::string cause) { HandleClosed(cause); }});
}

RoomClient::~RoomClient() {
  if (transport_) transport_->Close();
}

bool RoomClient::ConnectUsingSettings() {
  if (state_ != RoomState::NotConnected) return false;
  if (endpoint_.host.empty() || endpoint_.port == 0) {
    LogError("room service: no address to connect to");
    return false;
  }
  state_ = RoomState::Connecting;
  serverCause_.clear();
  awaiting_.clear();
  LogLine("room service: connecting to " + endpoint_.Describe());
  transport_->Open(endpoint_);
  return true;
}

void RoomClient::Disconnect() {
  if (state_ == RoomState::NotConnected) return;
  transport_->Close();
  HandleClosed("disconnected by the client");
}

bool RoomClient::SendRequest(protocol::ClientOp op, bool expectsAnswer) {
  if (!IsConnected()) return false;
  protocol::ClientMessage m{std::nullopt, std::move(op)};
  if (expectsAnswer) {
    int id = nextId_++;
    m.id = id;
    awaiting_.insert(id);
  }
  transport_->Send(protocol::Serialize(m));
  return true;
}

bool RoomClient::JoinLobby() {
  if (state_ != RoomState::Master) return false;
  return SendRequest(protocol::JoinLobby{}, true);
}

bool RoomClient::JoinRandomRoom(const RoomProps& expected, int maxPlayers) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  if (!SendRequest(protocol::JoinRandom{expected, maxPlayers}, true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& o) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby && state_ != RoomState::Joining) return false;
  protocol::Create c;
  c.name = name;
  c.maxPlayers = o.maxPlayers;
  c.open = o.isOpen;
  c.visible = o.isVisible;
  c.playerTtlMs = o.playerTtlMs;
  c.emptyRoomTtlMs = o.emptyRoomTtlMs;
  c.props = o.customProperties;
  c.lobbyProps = o.lobbyProperties;
  c.publishUserId = o.publishUserId;
  if (!SendRequest(std::move(c), true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  if (!SendRequest(protocol::Join{name}, true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::LeaveRoom() {
  if (state_ != RoomState::InRoom && state_ != RoomState::Joining) return false;
  if (!SendRequest(protocol::Leave{}, true)) return false;
  state_ = RoomState::Leaving;
  return true;
}

bool RoomClient::RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers) {
  if (state_ != RoomState::InRoom || !content.is_array()) return false;
  protocol::Raise r;
  r.code = code;
  r.content = content;
  r.to = receivers == Receivers::All ? protocol::Receivers::All : protocol::Receivers::Others;
  return SendRequest(std::move(r), false);
}

void RoomClient::Poll() { transport_->Poll(); }

bool RoomClient::HasPending() const {
  return state_ == RoomState::Connecting || state_ == RoomState::Joining || state_ == RoomState::Leaving ||
         !awaiting_.empty() || transport_->HasPending();
}

bool RoomClient::Ping() {
  if (pingId_ != 0 || !IsConnected()) return false;
  int id = nextId_;
  if (!SendRequest(protocol::Ping{}, true)) return false;
  pingId_ = id;
  return true;
}

void RoomClient::HandleServerText(const std::string& text) {
  ++heard_;
  protocol::Parsed<protocol::ServerMessage> in = protocol::ParseServerMessage(text);
  if (in.id) awaiting_.erase(int(*in.id));
  if (in.id && int(*in.id) == pingId_) pingId_ = 0;
  if (!in.ok()) {
    LogError("room service: dropped a message that cannot be read: " + in.error);
    return;
  }
  std::visit([this](const auto& op) { Handle(op); }, in->op);
}

void RoomClient::Handle(const protocol::Connected&) {
  // On the master server: after the upgrade, and again after every leave.
  state_ = RoomState::Master;
  room_ = RoomInfo{};
  actor_ = 0;
  LogLine("room service: connected to the master server");
  Notify([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
}

void RoomClient::Handle(const protocol::JoinedLobby&) {
  if (state_ == RoomState::Master) state_ = RoomState::Lobby;
  Notify([](RoomCallbacks& t) { t.OnJoinedLobby(); });
}

void RoomClient::Handle(const protocol::JoinRandomFailed& m) {
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: no random room: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnJoinRandomFailed(m.reason); });
}

void RoomClient::Handle(const protocol::CreateFailed& m) {
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: room not created: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnCreateRoomFailed(m.reason); });
}

void RoomClient::Handle(const protocol::JoinFailed& m) {
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: room not joined: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnJoinRoomFailed(m.reason); });
}

void RoomClient::Handle(const protocol::Created&) {
  Notify([](RoomCallbacks& t) { t.OnCreatedRoom(); });
}

void RoomClient::Handle(const protocol::Joined& m) {
  room_ = FromProtocol(m.room);
  actor_ = m.actor;
  state_ = RoomState::InRoom;
  LogLine("room service: in room " + room_.name + " as actor " + std::to_string(actor_) + " of " +
          std::to_string(room_.players.size()));
  Notify([](RoomCallbacks& t) { t.OnJoinedRoom(); });
}

void RoomClient::Handle(const protocol::Left&) {
  Notify([](RoomCallbacks& t) { t.OnLeftRoom(); });
}

void RoomClient::Handle(const protocol::Event& m) {
  if (state_ != RoomState::InRoom || m.code < 0 || m.code > 255) {
    LogError("room service: dropped an event outside a room");
    return;
  }
  Notify([&](RoomCallbacks& t) { t.OnEvent(uint8_t(m.code), m.content, m.actor); });
}

void RoomClient::Handle(const protocol::PlayerJoined& m) {
  if (state_ != RoomState::InRoom) return;
  RoomPlayer p{m.actor, m.userId};
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == p.actor; });
  room_.players.push_back(p);
  Notify([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(p); });
}

void RoomClient::Handle(const protocol::PlayerLeft& m) {
  if (state_ != RoomState::InRoom) return;
  RoomPlayer left{m.actor, 0};
  for (const RoomPlayer& q : room_.players)
    if (q.actor == left.actor) left = q;
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == left.actor; });
  room_.master = m.master;
  Notify([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(left); });
}

void RoomClient::Handle(const protocol::Pong&) { ++pongs_; }

void RoomClient::Handle(const protocol::Disconnected& m) { serverCause_ = m.cause; }

void RoomClient::Handle(const protocol::Error& m) {
  LogError("room service error: " + m.reason);
  // A request answered with an error leaves the client where it was before the request.
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
}

void RoomClient::Handle(const protocol::Refused& m) {
  LogError("room service refused event " + std::to_string(m.code) + ": " + m.reason);
  if (m.code >= 0 && m.code <= 255) Notify([&](RoomCallbacks& t) { t.OnEventRefused(uint8_t(m.code), m.reason); });
}

// Seats held for a lost connection: this client does not take them back yet, so it keeps
// today's behaviour (the other player's departure is the later playerLeft).
void RoomClient::Handle(const protocol::PlayerAway& m) {
  LogLine("room service: actor " + std::to_string(m.actor) + " lost its connection");
}

void RoomClient::Handle(const protocol::PlayerBack& m) {
  LogLine("room service: actor " + std::to_string(m.actor) + " is back");
}

void RoomClient::Handle(const protocol::Rejoined&) {}

void RoomClient::Handle(const protocol::RejoinFailed& m) { LogLine("room service: rejoin refused: " + m.reason); }

void RoomClient::HandleClosed(const std::string& cause) {
  if (state_ == RoomState::NotConnected) return;
  bool wasInRoom = state_ == RoomState::InRoom;
  RoomInfo room = room_;
  state_ = RoomState::NotConnected;
  room_ = RoomInfo{};
  actor_ = 0;
  awaiting_.clear();
  pingId_ = 0;
  std::string why = serverCause_.empty() ? cause : serverCause_;
  serverCause_.clear();
  (void)wasInRoom;
  LogLine("room service: connection ended: " + why);
  Notify([&](RoomCallbacks& t) { t.OnDisconnected(why); });
}

bool RoomEndpointFromServerIP(const std::string& serverIP, const std::string& overrideAddress,
                              const std::string& webBaseAddress, RoomEndpoint& out, std::string& error) {
  static const std::regex withScheme(R"(^(wss?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?/?$)");
  static const std::regex bare(R"(^()([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?$)");
  static const std::regex base(R"(^https?://(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?(/.*)?$)");
  const std::string& address = overrideAddress.empty() ? serverIP : overrideAddress;
  std::smatch m;
  if (!std::regex_match(address, m, withScheme) && !std::regex_match(address, m, bare)) {
    error = "room service address \"" + address + "\" is not a host, host:port, ws://host:port or wss://host:port";
    return false;
  }
  std::string scheme = m[1];
  std::string host = m[2];
  std::string port = m[3];
  bool webIsTls = webBaseAddress.rfind("https://", 0) == 0;
  // The room service shares the web API's listener, so it speaks TLS when the web API does. A
  // plain ws:// beside an https back end would send the device credential in the clear: refused.
  if (scheme == "ws" && webIsTls) {
    error = "room service address \"" + address + "\" is plain ws:// while the back end is https";
    return false;
  }
  bool tls = scheme == "wss" || (scheme.empty() && webIsTls);
  if (port.empty()) {
    std::smatch b;
    if (std::regex_match(webBaseAddress, b, base) && b[1].matched) port = b[1];
    else port = tls ? "443" : "80";
  }
  long p = std::stol(port);
  if (p < 1 || p > 65535) {
    error = "room service port " + port + " is out of range";
    return false;
  }
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = uint16_t(p);
  out.tls = tls;
  return true;
}

}  // namespace backend::rooms
