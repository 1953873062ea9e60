#pragma once
// The sender checks of an upstream message, against what the store holds: the message's shape
// (PushRules), its "userID" the sending device's own player, play invitations and their answers
// only between friends, a friend request only where the store holds a waiting request from the
// sender to the receiver (with that friendship number), and a receiver with a push id to route to.
#include <cstdint>
#include <optional>
#include <string>

#include "server/push/PushRules.h"
#include "server/store/Store.h"

namespace korvish::push {

struct GateAnswer {
    std::optional<Upstream> message;
    std::string receiverToken;   // the receiver's stored push id
    std::string reason;          // why it was refused
};

class PushGate {
public:
    explicit PushGate(store::Store& store) : store(store) {}
    GateAnswer Check(int32_t senderUser, const protocol::PushData& data);

private:
    store::Store& store;
};

}  // namespace korvish::push
