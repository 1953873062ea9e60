#pragma once
// The seam between the transport and services that speak over WebSockets (the room service, the
// push channel). A service registers an UpgradeHandler for its path; the transport asks it about
// each upgrade request, and on acceptance completes the handshake, opens the service's
// SocketHandler over a SocketLink and feeds it the text frames in order. No network library here.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/Message.h"

namespace korvish::http {

using SocketFrame = std::shared_ptr<const std::string>;

// The transport's side of one accepted WebSocket. Thread-safe.
class SocketLink {
public:
    virtual ~SocketLink() = default;
    // Queues a text frame. Never blocks: a connection whose queue is full (a client that does not
    // read) is sent `overflowFrame` when possible and closed.
    virtual void Send(SocketFrame frame) = 0;
    // Sends what is queued, then `last` when given, then closes.
    virtual void Close(SocketFrame last) = 0;
    // From now on pings every `seconds` (0: the service's period), the first within that time; a
    // connection that answers neither of two is dropped as ever. A service shortens it where a
    // silent peer must be found soon (a player in a match whose network swallows packets).
    virtual void PingEvery(int /*seconds*/) {}
};

// The service's side of one accepted WebSocket. Called on the connection's own thread, one call
// at a time: OnOpen once, OnText per text frame in arrival order, OnClose once at the end.
class SocketHandler {
public:
    virtual ~SocketHandler() = default;
    virtual void OnOpen() = 0;
    // Returns false to close the connection (the handler has queued its last frame).
    virtual bool OnText(std::string_view text) = 0;
    // The transport refused a frame: binary (the connection lives on), or far larger than
    // maxFrameBytes (the connection is already closing). Frames up to four times the limit
    // reach OnText, whose reader refuses what is over it.
    virtual void OnBadFrame(const char* why) = 0;
    virtual void OnClose() = 0;
};

struct SocketLimits {
    size_t maxFrameBytes = 4096;
    size_t maxQueueFrames = 2048;       // waiting to be written, per connection
    size_t maxQueueBytes = 512 * 1024;
    int pingSeconds = 10;               // a ping this often; a connection that answers neither of two is dropped
    SocketFrame overflowFrame;          // sent, when it can be, to a connection dropped for not reading
};

struct UpgradeAnswer {
    std::optional<Response> refusal;    // answered instead of the handshake
    std::function<std::shared_ptr<SocketHandler>(std::shared_ptr<SocketLink>)> open;
    SocketLimits limits;
    std::string protocol;    // the subprotocol the handshake's answer names; empty: none
    // Whose connection this is, for the cap on WebSockets per device: the device's digest (never
    // the credential); empty: not counted per device.
    std::string deviceKey;
};

using UpgradeHandler = std::function<UpgradeAnswer(const Request&)>;

}  // namespace korvish::http
