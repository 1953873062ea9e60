#pragma once
// The room-service transport over a plain WebSocket (Boost.Beast), on an io_context of its own
// that Poll() runs without blocking; nothing here starts a thread. This header keeps Beast out of
// every other translation unit.
#include <memory>

#include "backend/rooms/RoomTransport.h"

namespace backend::rooms {

class WebSocketTransport final : public RoomTransport {
 public:
  WebSocketTransport();
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  void SetSink(TransportSink sink) override;
  void Open(const RoomEndpoint& endpoint) override;
  void Send(std::string text) override;
  void Close() override;
  void Poll() override;
  bool HasPending() const override;

  // The longest a connection may take to open (connect and upgrade); real time.
  static constexpr int kOpenTimeoutSeconds = 10;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace backend::rooms
