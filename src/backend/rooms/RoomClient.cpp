#include "backend/rooms/RoomClient.h"

#include <regex>

#include "backend/BackendLog.h"

namespace backend::rooms {

using nlohmann::json;

namespace {

std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Int(const json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

bool ReadPlayer(const json& j, RoomPlayer& p) {
  int64_t actor = 0, user = 0;
  if (!j.is_object() || !Int(j, "actor", actor) || !Int(j, "userId", user)) return false;
  if (actor < 1 || actor > INT32_MAX || user < INT32_MIN || user > INT32_MAX) return false;
  p.actor = int(actor);
  p.userId = int32_t(user);
  return true;
}

bool ReadRoom(const json& j, RoomInfo& room) {
  if (!j.is_object()) return false;
  auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return false;
  room = RoomInfo{};
  room.name = name->get<std::string>();
  int64_t v = 0;
  if (Int(j, "maxPlayers", v)) room.maxPlayers = int(v);
  if (!Int(j, "master", v)) return false;
  room.master = int(v);
  if (auto props = j.find("props"); props != j.end() && props->is_object())
    for (auto& [k, val] : props->items())
      if (val.is_string()) room.props[k] = val.get<std::string>();
  auto players = j.find("players");
  if (players == j.end() || !players->is_array()) return false;
  for (const json& pj : *players) {
    RoomPlayer p;
    if (!ReadPlayer(pj, p)) return false;
    room.players.push_back(p);
  }
  return true;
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

bool RoomClient::SendRequest(json request, bool expectsAnswer) {
  if (!IsConnected()) return false;
  if (expectsAnswer) {
    int id = nextId_++;
    request["id"] = id;
    awaiting_.insert(id);
  }
  transport_->Send(request.dump());
  return true;
}

bool RoomClient::JoinLobby() {
  if (state_ != RoomState::Master) return false;
  return SendRequest({{"op", "joinLobby"}}, true);
}

bool RoomClient::JoinRandomRoom(const RoomProps& expected, int maxPlayers) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  json props = json::object();
  for (auto& [k, v] : expected) props[k] = v;
  if (!SendRequest({{"op", "joinRandom"}, {"props", props}, {"maxPlayers", maxPlayers}}, true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& o) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby && state_ != RoomState::Joining) return false;
  json props = json::object();
  for (auto& [k, v] : o.customProperties) props[k] = v;
  json request = {{"op", "create"},           {"name", name},
                  {"maxPlayers", o.maxPlayers}, {"open", o.isOpen},
                  {"visible", o.isVisible},     {"playerTtlMs", o.playerTtlMs},
                  {"emptyRoomTtlMs", o.emptyRoomTtlMs}, {"props", props},
                  {"lobbyProps", o.lobbyProperties}, {"publishUserId", o.publishUserId}};
  if (!SendRequest(std::move(request), true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  if (!SendRequest({{"op", "join"}, {"name", name}}, true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::LeaveRoom() {
  if (state_ != RoomState::InRoom && state_ != RoomState::Joining) return false;
  if (!SendRequest({{"op", "leave"}}, true)) return false;
  state_ = RoomState::Leaving;
  return true;
}

bool RoomClient::RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers) {
  if (state_ != RoomState::InRoom || !content.is_array()) return false;
  return SendRequest({{"op", "raise"},
                      {"code", int(code)},
                      {"content", content},
                      {"to", receivers == Receivers::All ? "all" : "others"}},
                     false);
}

void RoomClient::Poll() { transport_->Poll(); }

bool RoomClient::HasPending() const {
  return state_ == RoomState::Connecting || state_ == RoomState::Joining || state_ == RoomState::Leaving ||
         !awaiting_.empty() || transport_->HasPending();
}

void RoomClient::Answered(const json& msg) {
  int64_t id = 0;
  if (Int(msg, "id", id)) awaiting_.erase(int(id));
}

void RoomClient::HandleServerText(const std::string& text) {
  json msg = json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) {
    LogError("room service: dropped a frame that is not a message (" + std::to_string(text.size()) + " bytes)");
    return;
  }
  const std::string op = msg["op"].get<std::string>();
  Answered(msg);
  if (op == "connected") {
    // On the master server: after the upgrade, and after every leave.
    bool wasInRoom = state_ == RoomState::InRoom || state_ == RoomState::Leaving;
    state_ = RoomState::Master;
    room_ = RoomInfo{};
    actor_ = 0;
    (void)wasInRoom;
    LogLine("room service: connected to the master server");
    Notify([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
  } else if (op == "joinedLobby") {
    if (state_ == RoomState::Master) state_ = RoomState::Lobby;
    Notify([](RoomCallbacks& t) { t.OnJoinedLobby(); });
  } else if (op == "joinRandomFailed" || op == "createFailed" || op == "joinFailed") {
    if (state_ == RoomState::Joining) state_ = RoomState::Master;
    std::string reason = Text(msg, "reason");
    LogLine("room service: " + op + ": " + reason);
    if (op == "joinRandomFailed") Notify([&](RoomCallbacks& t) { t.OnJoinRandomFailed(reason); });
    else if (op == "createFailed") Notify([&](RoomCallbacks& t) { t.OnCreateRoomFailed(reason); });
    else Notify([&](RoomCallbacks& t) { t.OnJoinRoomFailed(reason); });
  } else if (op == "created") {
    Notify([](RoomCallbacks& t) { t.OnCreatedRoom(); });
  } else if (op == "joined") {
    HandleJoined(msg);
  } else if (op == "left") {
    Notify([](RoomCallbacks& t) { t.OnLeftRoom(); });
  } else if (op == "event") {
    HandleEvent(msg);
  } else if (op == "playerJoined") {
    HandlePlayerJoined(msg);
  } else if (op == "playerLeft") {
    HandlePlayerLeft(msg);
  } else if (op == "disconnected") {
    serverCause_ = Text(msg, "cause");
  } else if (op == "ping") {
    transport_->Send(json{{"op", "pong"}}.dump());
  } else if (op == "pong") {
  } else if (op == "refused") {
    int64_t code = 0;
    Int(msg, "code", code);
    std::string reason = Text(msg, "reason");
    LogError("room service refused event " + std::to_string(code) + ": " + reason);
    if (code >= 0 && code <= 255) Notify([&](RoomCallbacks& t) { t.OnEventRefused(uint8_t(code), reason); });
  } else if (op == "error") {
    LogError("room service error: " + Text(msg, "reason") + Text(msg, "error"));
    // A request answered with an error leaves the client where it was before the request.
    if (state_ == RoomState::Joining) state_ = RoomState::Master;
  } else {
    LogError("room service: dropped a message of unknown kind \"" + op + "\"");
  }
}

void RoomClient::HandleJoined(const json& msg) {
  RoomInfo room;
  int64_t actor = 0;
  auto r = msg.find("room");
  if (!Int(msg, "actor", actor) || r == msg.end() || !ReadRoom(*r, room)) {
    LogError("room service: dropped a joined message without a readable room");
    return;
  }
  room_ = std::move(room);
  actor_ = int(actor);
  state_ = RoomState::InRoom;
  LogLine("room service: in room " + room_.name + " as actor " + std::to_string(actor_) + " of " +
          std::to_string(room_.players.size()));
  Notify([](RoomCallbacks& t) { t.OnJoinedRoom(); });
}

void RoomClient::HandlePlayerJoined(const json& msg) {
  RoomPlayer p;
  if (state_ != RoomState::InRoom || !ReadPlayer(msg, p)) {
    LogError("room service: dropped a playerJoined message");
    return;
  }
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == p.actor; });
  room_.players.push_back(p);
  Notify([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(p); });
}

void RoomClient::HandlePlayerLeft(const json& msg) {
  int64_t actor = 0, master = 0;
  if (state_ != RoomState::InRoom || !Int(msg, "actor", actor)) {
    LogError("room service: dropped a playerLeft message");
    return;
  }
  RoomPlayer left{int(actor), 0};
  for (const RoomPlayer& q : room_.players)
    if (q.actor == left.actor) left = q;
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == left.actor; });
  if (Int(msg, "master", master)) room_.master = int(master);
  Notify([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(left); });
}

void RoomClient::HandleEvent(const json& msg) {
  int64_t code = -1, sender = 0;
  auto content = msg.find("content");
  if (state_ != RoomState::InRoom || !Int(msg, "code", code) || code < 0 || code > 255 || content == msg.end() ||
      !content->is_array()) {
    LogError("room service: dropped an event that is not readable");
    return;
  }
  Int(msg, "actor", sender);
  Notify([&](RoomCallbacks& t) { t.OnEvent(uint8_t(code), *content, int(sender)); });
}

void RoomClient::HandleClosed(const std::string& cause) {
  if (state_ == RoomState::NotConnected) return;
  bool wasInRoom = state_ == RoomState::InRoom;
  RoomInfo room = room_;
  state_ = RoomState::NotConnected;
  room_ = RoomInfo{};
  actor_ = 0;
  awaiting_.clear();
  std::string why = serverCause_.empty() ? cause : serverCause_;
  serverCause_.clear();
  (void)wasInRoom;
  LogLine("room service: connection ended: " + why);
  Notify([&](RoomCallbacks& t) { t.OnDisconnected(why); });
}

bool RoomEndpointFromServerIP(const std::string& serverIP, const std::string& overrideAddress,
                              const std::string& webBaseAddress, RoomEndpoint& out, std::string& error) {
  static const std::regex withScheme(R"(^ws://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?/?$)");
  static const std::regex bare(R"(^([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?$)");
  static const std::regex base(R"(^https?://(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?(/.*)?$)");
  const std::string& address = overrideAddress.empty() ? serverIP : overrideAddress;
  std::smatch m;
  if (!std::regex_match(address, m, withScheme) && !std::regex_match(address, m, bare)) {
    error = "room service address \"" + address + "\" is not a host, host:port or ws://host:port";
    return false;
  }
  std::string host = m[1];
  std::string port = m[2];
  if (port.empty()) {
    std::smatch b;
    if (std::regex_match(webBaseAddress, b, base) && b[1].matched) port = b[1];
    else port = webBaseAddress.rfind("https", 0) == 0 ? "443" : "80";
  }
  long p = std::stol(port);
  if (p < 1 || p > 65535) {
    error = "room service port " + port + " is out of range";
    return false;
  }
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = uint16_t(p);
  return true;
}

}  // namespace backend::rooms
