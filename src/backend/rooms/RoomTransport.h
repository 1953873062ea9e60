#pragma once
// One text-frame connection to the room service. Open starts connecting and returns at once;
// Poll, called on the main thread, delivers whatever happened since (opened, text frames,
// closed) through the sink, so nothing reaches the game outside the frame's poll.
#include <functional>
#include <string>

#include "backend/rooms/RoomTypes.h"

namespace backend::rooms {

struct TransportSink {
  std::function<void()> onOpen;
  std::function<void(std::string text)> onText;
  // The connection ended (refused, dropped, or closed by either side), with a readable cause.
  std::function<void(std::string cause)> onClosed;
};

class RoomTransport {
 public:
  virtual ~RoomTransport() = default;
  virtual void SetSink(TransportSink sink) = 0;
  virtual void Open(const RoomEndpoint& endpoint) = 0;
  virtual void Send(std::string text) = 0;
  // Closes without a callback: the closing side knows.
  virtual void Close() = 0;
  virtual void Poll() = 0;
  // True while connecting or while frames wait to be written.
  virtual bool HasPending() const = 0;
};

}  // namespace backend::rooms
