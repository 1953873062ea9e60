#pragma once
// A WebSocket client of the room service for the black-box tests: connects to the real server on
// loopback with a device credential and reads frames with a time-out. Beast lives in the .cpp.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace korvish::test {

class RoomClient {
public:
    RoomClient();
    ~RoomClient();
    RoomClient(RoomClient&&) noexcept;
    RoomClient& operator=(RoomClient&&) noexcept;

    // Opens ws://127.0.0.1:port/<path>. Returns the HTTP status of the handshake's answer (101 on
    // success). An empty `device` sends no credential; `protocols`, when given, is offered as
    // Sec-WebSocket-Protocol (as a browser page does).
    int Open(uint16_t port, const std::string& device, const std::string& path = "/korvish/rooms",
             const std::string& protocols = "");
    // The Sec-WebSocket-Protocol of the handshake's answer (empty when it named none).
    const std::string& Protocol() const;
    void Send(const nlohmann::json& message);
    void SendText(const std::string& text);
    void SendBinary(const std::string& bytes);
    // A WebSocket ping control frame; false once the connection no longer takes writes.
    bool SendPing();
    // The waits below give up after a time-out that only a fault reaches: a loaded machine makes
    // an answer slower, and the wait ends as soon as it comes.
    static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);
    // The next frame, or nullopt after `timeout` (or once the connection is closed).
    std::optional<nlohmann::json> Next(std::chrono::milliseconds timeout = kPatience);
    // Skips frames until one with this op arrives; nullopt on time-out.
    std::optional<nlohmann::json> Until(const std::string& op, std::chrono::milliseconds timeout = kPatience);
    // True when the server closed the connection within `timeout`.
    bool Closed(std::chrono::milliseconds timeout = kPatience);
    // Sends a ping and reads up to its pong: the frames that came first, which are all the server
    // had queued for this connection when it read the ping (an empty array when nothing was).
    // This is how a test shows that nothing more arrives, without waiting a while: what was sent
    // before the ping would be ahead of the pong. Ends with {"op": "noPong"} should none come.
    nlohmann::json FramesBeforePong();
    // Drops the TCP connection without a closing handshake.
    void Drop();
    // Stops reading from the socket (to fill the server's send queue).
    bool IsOpen() const;
    // When the first ping from the server arrived (read while reading frames), if one has.
    std::optional<std::chrono::steady_clock::time_point> FirstPingAt() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace korvish::test
