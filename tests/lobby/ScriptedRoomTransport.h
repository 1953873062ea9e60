#pragma once
// A room-service transport for tests: it records what the client sends and delivers the
// frames the test scripts, on the client's next poll, exactly as a server's answers arrive.
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/rooms/RoomTransport.h"

namespace menu_test {

class ScriptedRoomTransport final : public backend::rooms::RoomTransport {
 public:
  std::vector<nlohmann::json> sent;
  int opens = 0;
  bool open = false;
  backend::rooms::RoomEndpoint endpoint;

  void SetSink(backend::rooms::TransportSink s) override { sink = std::move(s); }
  void Open(const backend::rooms::RoomEndpoint& ep) override {
    endpoint = ep;
    ++opens;
    open = true;
  }
  // A server that answers every ping at once (the client pings a quiet match room).
  bool answerPings = false;
  void Send(std::string text) override {
    sent.push_back(nlohmann::json::parse(text));
    if (answerPings && sent.back().value("op", "") == "ping")
      Deliver({{"op", "pong"}, {"id", sent.back().value("id", 0)}});
  }
  void Close() override { open = false; }
  void Poll() override {
    while (!inbox.empty()) {
      std::string f = inbox.front();
      inbox.pop_front();
      if (f == "\x01close") {
        open = false;
        if (sink.onClosed) sink.onClosed("the connection to the room service was lost: end of stream");
      } else if (sink.onText) {
        sink.onText(f);
      }
    }
  }
  bool HasPending() const override { return false; }

  void Deliver(const nlohmann::json& frame) { inbox.push_back(frame.dump()); }
  void DeliverText(const std::string& text) { inbox.push_back(text); }
  void Drop() { inbox.push_back("\x01close"); }

  // The frames sent with this op, in order.
  std::vector<nlohmann::json> Sent(const std::string& op) const {
    std::vector<nlohmann::json> out;
    for (const auto& j : sent)
      if (j.value("op", "") == op) out.push_back(j);
    return out;
  }
  // The last frame sent with this op (an empty object when none).
  nlohmann::json Last(const std::string& op) const {
    auto all = Sent(op);
    return all.empty() ? nlohmann::json::object() : all.back();
  }

 private:
  backend::rooms::TransportSink sink;
  std::deque<std::string> inbox;
};

}  // namespace menu_test
