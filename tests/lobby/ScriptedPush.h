/*
 * Lets a test play the far end of a channel, with every callback to the client made from inside
 * Poll. Open only marks the channel as pending; the next Poll reports it open and then hands over
 * the queued frames in order. What the client sends must be valid JSON, since Send parses it on
 * arrival.
 */
#pragma once
// A push channel for tests: it opens at the first poll, records what the client sends and
// delivers the frames the test scripts.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/rooms/RoomTransport.h"

namespace menu_test {

class ScriptedPush final : public backend::rooms::RoomTransport {
 public:
  std::vector<nlohmann::json> sent;
  backend::rooms::RoomEndpoint endpoint;
  int opens = 0;
  void SetSink(backend::rooms::TransportSink s) override { sink = std::move(s); }
  void Open(const backend::rooms::RoomEndpoint& ep) override {
    endpoint = ep;
    ++opens;
    pendingOpen = true;
  }
  void Send(std::string text) override { sent.push_back(nlohmann::json::parse(text)); }
  void Close() override {}
  void Poll() override {
    if (pendingOpen && sink.onOpen) {
      pendingOpen = false;
      sink.onOpen();
    }
    while (!inbox.empty()) {
      // Copied and removed before the callback, so a handler may queue another frame, which this
      // same loop then delivers.
      std::string f = inbox.front();
      inbox.erase(inbox.begin());
      if (sink.onText) sink.onText(f);
    }
  }
  bool HasPending() const override { return false; }
  void Deliver(const nlohmann::json& j) { inbox.push_back(j.dump()); }
  std::vector<nlohmann::json> Sent(const std::string& op) const {
    std::vector<nlohmann::json> out;
    for (const auto& j : sent)
      if (j.value("op", "") == op) out.push_back(j);
    return out;
  }

 private:
  backend::rooms::TransportSink sink;
  std::vector<std::string> inbox;
  bool pendingOpen = false;
};

}  // namespace menu_test
