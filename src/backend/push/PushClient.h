#pragma once
// The push channel's client over one text-frame transport (the room service's WebSocket
// transport, pointed at /korvish/push): the registration token, upstream messages and their
// answers, and received messages, each acknowledged once its handler has run. Frames are read
// with the shared typed messages; one that cannot be read is dropped with an error line.
// Everything arrives through Poll, on the main thread. Nothing here reconnects by itself.
#include <functional>
#include <memory>
#include <string>

#include "backend/rooms/RoomTransport.h"
#include "shared/protocol/PushMessages.h"

namespace backend::push {

using PushData = korvish::protocol::PushData;

struct PushSink {
  std::function<void(const std::string& token)> onToken;
  std::function<void(const std::string& messageId, const PushData& data)> onMessage;
  std::function<void(const std::string& messageId, bool sent, const std::string& reason)> onAnswer;
  std::function<void(const std::string& cause)> onClosed;
};

class PushClient {
 public:
  explicit PushClient(std::unique_ptr<rooms::RoomTransport> transport);
  ~PushClient();
  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;

  void SetSink(PushSink sink) { sink_ = std::move(sink); }
  // Starts connecting; false when a connection exists already.
  bool Connect(const rooms::RoomEndpoint& endpoint);
  void Disconnect();
  bool IsOpen() const { return open_; }
  // An upstream message; false (nothing sent) when the channel is not open.
  bool Send(const std::string& messageId, const PushData& data);
  void Rotate();

  void Poll();
  bool HasPending() const;
  // For tests: one frame from the server.
  void HandleServerText(const std::string& text);

 private:
  void SendOp(korvish::protocol::PushClientOp op);

  std::unique_ptr<rooms::RoomTransport> transport_;
  PushSink sink_;
  bool connecting_ = false;
  bool open_ = false;
};

// The push channel's address: the web API's host and port (the channel shares its listener) from
// the back end's base address "http(s)://host[:port]/…". False, with `error`, for anything else.
bool PushEndpointFromBaseAddress(const std::string& baseAddress, rooms::RoomEndpoint& out, std::string& error);

}  // namespace backend::push
