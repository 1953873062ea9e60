#pragma once
// A text-frame transport for the client fuzz targets: what the client sends must read as one of
// the channel's client frames (checked as it is sent); the server's frames are queued by the
// target and handed over on the client's next poll, as the real transport does.
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "backend/rooms/RoomTransport.h"

namespace fuzz_client {

class FuzzTransport final : public backend::rooms::RoomTransport {
 public:
  explicit FuzzTransport(std::function<bool(const std::string&)> readsAsClientFrame)
      : readsAsClientFrame(std::move(readsAsClientFrame)) {}

  void SetSink(backend::rooms::TransportSink s) override { sink = std::move(s); }
  void Open(const backend::rooms::RoomEndpoint&) override {
    open = true;
    opening = true;
  }
  void Send(std::string text) override {
    if (!open) std::abort();  // nothing is sent on a connection the client closed or lost
    if (!readsAsClientFrame(text)) std::abort();
  }
  void Close() override {
    open = false;
    opening = false;
    inbox.clear();
  }
  void Poll() override {
    if (opening) {
      opening = false;
      if (sink.onOpen) sink.onOpen();
    }
    while (open && !inbox.empty()) {
      std::string f = std::move(inbox.front());
      inbox.pop_front();
      if (sink.onText) sink.onText(std::move(f));
    }
  }
  bool HasPending() const override { return opening; }

  // The server's next frame, or the connection's loss.
  void Deliver(std::string text) { inbox.push_back(std::move(text)); }
  void Drop() {
    if (!open) return;
    open = false;
    inbox.clear();
    if (sink.onClosed) sink.onClosed("the connection was lost: end of stream");
  }
  bool IsOpen() const { return open; }

 private:
  std::function<bool(const std::string&)> readsAsClientFrame;
  backend::rooms::TransportSink sink;
  std::deque<std::string> inbox;
  bool open = false, opening = false;
};

}  // namespace fuzz_client
