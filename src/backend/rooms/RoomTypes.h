#pragma once
// Plain records of the room service: a room's options and what the client knows of the room it
// is in. Event contents travel as JSON arrays of 32-bit integers and strings.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace backend::rooms {

using RoomProps = std::map<std::string, std::string>;
using EventContent = nlohmann::json;  // always an array

struct RoomOptions {
  int maxPlayers = 2;
  bool isOpen = true;
  bool isVisible = true;
  int playerTtlMs = 5;
  int emptyRoomTtlMs = 0;
  RoomProps customProperties;
  std::vector<std::string> lobbyProperties;
  bool publishUserId = true;
};

struct RoomPlayer {
  int actor = 0;
  int32_t userId = 0;
};

struct RoomInfo {
  std::string name;
  RoomProps props;
  int maxPlayers = 0;
  int master = 0;
  std::vector<RoomPlayer> players;
};

enum class Receivers { Others, All };

// Where the room service (or the push channel) listens: ws://host:port/path, or wss:// over TLS,
// where the server's certificate must verify for `host` against the system's store and `caFile`.
struct RoomEndpoint {
  std::string host;
  uint16_t port = 0;
  std::string path = "/korvish/rooms";
  std::string deviceId;  // sent as X-Korvish-Device; never logged
  bool tls = false;
  std::string caFile;    // extra certificate authorities (PEM); empty: the system's store alone

  std::string Describe() const {
    return std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
  }
};

}  // namespace backend::rooms
