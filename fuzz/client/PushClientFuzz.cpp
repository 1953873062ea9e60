// Arbitrary bytes as what the push channel's server sends the game: the first line as the back
// end's base address (`PushEndpointFromBaseAddress`), the rest as frames, one a line, read by
// `backend::push::PushClient`. A line starting with byte 1 drops the connection, 2 reconnects,
// 3 sends a message upstream. Whatever arrives, the game sends only frames the server reads, and
// nothing on a closed connection; every received message is handed over with its id and then
// acknowledged.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzTransport.h"
#include "backend/push/PushClient.h"
#include "platform/system/Log.h"
#include "shared/protocol/PushMessages.h"

namespace proto = korvish::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto next = [&rest] {
    size_t cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return line;
  };

  backend::rooms::RoomEndpoint endpoint;
  std::string error;
  if (backend::push::PushEndpointFromBaseAddress(std::string(next()), endpoint, error)) {
    if (endpoint.host.empty() || endpoint.port == 0 || endpoint.path != "/korvish/push") std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  std::string acked;  // the id of the message handed over last, until its acknowledgement is sent
  bool waitingAck = false;
  auto transport = std::make_unique<fuzz_client::FuzzTransport>([&](const std::string& text) {
    auto out = proto::ParsePushClientMessage(text, 1 << 20);
    if (!out.ok()) return false;
    if (auto* ack = std::get_if<proto::Ack>(&out->op)) {
      if (!waitingAck || ack->messageId != acked) return false;
      waitingAck = false;
    }
    return true;
  });
  fuzz_client::FuzzTransport* wire = transport.get();
  backend::push::PushClient client(std::move(transport));
  client.SetSink({[](const std::string& token) {
                    if (token.empty()) std::abort();
                  },
                  [&](const std::string& id, const proto::PushData&) {
                    if (waitingAck) std::abort();  // the one before was never acknowledged
                    acked = id;
                    waitingAck = true;
                  },
                  [](const std::string&, bool, const std::string&) {}, [](const std::string&) {}});
  client.Connect(endpoint);
  client.Poll();
  for (int n = 0; !rest.empty() && n < 64; ++n) {
    std::string_view line = next();
    if (!line.empty() && line[0] == 1) {
      wire->Drop();
    } else if (!line.empty() && line[0] == 2) {
      client.Disconnect();
      client.Connect(endpoint);
    } else if (!line.empty() && line[0] == 3) {
      proto::PushData message;
      client.Send("m" + std::to_string(n), message);
    } else if (wire->IsOpen()) {
      wire->Deliver(std::string(line));
    }
    client.Poll();
    // A message that came while the connection was open was acknowledged at once.
    if (waitingAck && wire->IsOpen()) std::abort();
    waitingAck = false;
  }
  return 0;
}
