// Arbitrary bytes as what the room service sends the game: the first line as the back end's
// published "ServerIP" (`RoomEndpointFromServerIP`), the rest as frames, one a line, read by
// `backend::rooms::RoomClient` and the in-match events it hands to `lobby::MatchEvents`. A line
// starting with byte 1 drops the connection, 2 gives the match its receiver (or takes it away),
// 3 has the game ask something of the service (the next byte says what). The clock moves on
// 0.7 s a line, so reconnecting after a loss runs too.
// Whatever the server sends, the game sends only frames the service reads, and nothing on a
// closed connection; the moves handed to the match are on the board.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzTransport.h"
#include "backend/rooms/RoomClient.h"
#include "lobby/online/MatchEvents.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"
#include "shared/protocol/RoomMessages.h"

namespace rooms = backend::rooms;

namespace {

class Receiver : public lobby::MatchEventReceiver {
 public:
  void StartEnemyTimer(double secondsAgo) override {
    if (secondsAgo < 0) std::abort();
  }
  void ChangeTurn() override {}
  void PlaceMarble(int row, int column) override {
    if (row < 0 || row > 5 || column < 0 || column > 5) std::abort();
  }
  void RotateQuarterBoard(const std::string& quarter, int angle) override {
    if ((quarter != "00" && quarter != "01" && quarter != "10" && quarter != "11") || (angle != 90 && angle != -90))
      std::abort();
  }
};

void Ask(rooms::RoomClient& client, unsigned char what) {
  switch (what % 7) {
    case 0: client.ConnectUsingSettings(); break;
    case 1: client.JoinLobby(); break;
    case 2: client.JoinRandomRoom({{"map", "1"}}, 2); break;
    case 3: client.CreateRoom("Room" + std::to_string(what), rooms::RoomOptions{}); break;
    case 4: client.JoinRoom("Room1"); break;
    case 5: client.RaiseEvent(4, nlohmann::json::array({2, 3, "01", 90}), rooms::Receivers::Others); break;
    default: client.LeaveRoom(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The in-match events keep the engine's game time for the ones that wait for the match.
  static std::unique_ptr<platform::Engine> engine = [] {
    platform::Log::SetStderrEnabled(false);
    platform::EngineConfig cfg;
    cfg.headless = true;
    cfg.virtualTime = true;
    cfg.render = false;
    return std::make_unique<platform::Engine>(cfg);
  }();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto next = [&rest] {
    size_t cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return line;
  };

  rooms::RoomEndpoint endpoint;
  std::string error;
  if (!rooms::RoomEndpointFromServerIP(std::string(next()), "", "https://example.org/korvish/web/api/", endpoint,
                                       error)) {
    if (error.empty()) std::abort();
    endpoint = {};
    endpoint.host = "127.0.0.1";
    endpoint.port = 9;
  } else if (endpoint.host.empty() || endpoint.port == 0) {
    std::abort();
  }

  auto transport = std::make_unique<fuzz_client::FuzzTransport>(
      [](const std::string& text) { return korvish::protocol::ParseClientMessage(text, 1 << 20).ok(); });
  fuzz_client::FuzzTransport* wire = transport.get();
  int64_t now = 0;
  rooms::RoomClient client(std::move(transport));
  client.SetClock([&now] { return now; });
  client.SetEndpoint(endpoint);
  lobby::MatchEvents events;
  Receiver receiver;
  bool receiving = false;
  client.AddCallbackTarget(&events);
  client.ConnectUsingSettings();
  client.Poll();
  for (int n = 0; !rest.empty() && n < 64; ++n) {
    std::string_view line = next();
    if (!line.empty() && line[0] == 1) {
      wire->Drop();
    } else if (!line.empty() && line[0] == 2) {
      receiving = !receiving;
      events.SetMatchReceiver(receiving ? &receiver : nullptr);
    } else if (!line.empty() && line[0] == 3) {
      Ask(client, line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0);
    } else if (wire->IsOpen()) {
      wire->Deliver(std::string(line));
    }
    client.Poll();
    now += 700;
  }
  client.RemoveCallbackTarget(&events);
  return 0;
}
