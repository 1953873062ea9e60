#pragma once
// A connection as the room registry sees it: somewhere to put outgoing frames. The transport
// implements it; tests implement it with a vector.
#include <memory>
#include <string>

namespace korvish::rooms {

using Frame = std::shared_ptr<const std::string>;

class Peer {
public:
    virtual ~Peer() = default;
    // Queues one text frame. Thread-safe and never blocks; a peer that cannot take more closes
    // itself with a cause rather than holding up the sender.
    virtual void Deliver(Frame frame) = 0;
    // Asks the transport to ping this connection every `seconds` (0: as any other), so that one
    // that went silent is found and dropped within about two periods.
    virtual void PingEvery(int /*seconds*/) {}
};

}  // namespace korvish::rooms
