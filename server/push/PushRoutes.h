#pragma once
// Where the sessions' devices and messages go. A node alone keeps everything in its hub
// (HubRoutes); a node of a cluster keeps its own connections in the hub and the rest in the
// cluster's Redis (ClusterRoutes), so that a message reaches its device on whichever node the
// device is connected to, or waits where every node can find it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/push/PushHub.h"

namespace korvish::push {

// The frames the routes send on their own: a device's token, and the farewell of a connection
// that another connection of its device replaced.
Frame TokenFrame(const std::string& token);
Frame ReplacedFrame();

class PushRoutes {
public:
    // Told once how a message was placed; may be called later and on another thread.
    using Done = std::function<void(RouteOutcome)>;
    virtual ~PushRoutes() = default;

    // A connection of device `deviceHash` opened: sends it its token and what waits for it.
    virtual void Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                        int64_t nowMs) = 0;
    // A new token for the connection's device.
    virtual std::string Rotate(uint64_t conn) = 0;
    // Routes message `messageId` of `from` to the device holding `token` for `ttlMs`; `repeatKey`
    // names it for recognising repeats. The device keeps one waiting message of each sender and
    // kind, its places shared among its senders (PushHub.h), on every node alike. Outcomes: Sent,
    // Waiting, Repeat, Full, Failed.
    virtual void Route(const std::string& token, const std::string& repeatKey, const std::string& messageId,
                       Frame frame, int64_t ttlMs, int64_t nowMs, const Origin& from, Done done) = 0;
    virtual void Ack(uint64_t conn, const std::string& messageId) = 0;
    virtual void Detach(uint64_t conn, int64_t nowMs) = 0;
    // Drops what expired.
    virtual void Expire(int64_t nowMs) = 0;
};

// This node alone: the hub is everything.
class HubRoutes : public PushRoutes {
public:
    explicit HubRoutes(PushHub& hub) : hub(hub) {}
    void Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                int64_t nowMs) override {
        hub.Attach(conn, deviceHash, std::move(link), TokenFrame, ReplacedFrame(), nowMs);
    }
    std::string Rotate(uint64_t conn) override { return hub.Rotate(conn); }
    void Route(const std::string& token, const std::string& repeatKey, const std::string& messageId, Frame frame,
               int64_t ttlMs, int64_t nowMs, const Origin& from, Done done) override {
        done(hub.Route(token, repeatKey, messageId, std::move(frame), nowMs + ttlMs, nowMs, from));
    }
    void Ack(uint64_t conn, const std::string& messageId) override { hub.Ack(conn, messageId); }
    void Detach(uint64_t conn, int64_t) override { hub.Detach(conn); }
    void Expire(int64_t nowMs) override { hub.Expire(nowMs); }

private:
    PushHub& hub;
};

}  // namespace korvish::push
