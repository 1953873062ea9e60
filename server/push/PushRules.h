#pragma once
// The shape of an upstream push message, free of I/O: the three message types, the keys each one
// carries (no more, no fewer), and the form of every value. What the store must confirm (the
// sender's friendships and requests) is left to the gate, which gets the message read here.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/protocol/PushMessages.h"

namespace korvish::push {

enum class PushType { FriendRequest, PlayRequest, PlayResponse };

const char* TypeName(PushType type);

// An upstream message whose shape is sound.
struct Upstream {
    PushType type = PushType::PlayRequest;
    int32_t sender = 0;        // "userID"
    int32_t receiver = 0;      // "receiver", equal to "receiverUserID"
    int32_t friendshipId = 0;  // "friendshipID" of a friend request; 0 otherwise
};

struct ShapeCheck {
    std::optional<Upstream> message;
    std::string reason;  // why it was refused; never quotes the message
};

// Reads `data`: "type" one of friendRequest, playRequest, playResponse; exactly that type's keys;
// user numbers, avatar and friendship numbers positive plain decimals; "cityID" "1".."4";
// "response" "True" or "False" in any case; "alias" 1..64 bytes without control characters.
ShapeCheck CheckShape(const protocol::PushData& data);

}  // namespace korvish::push
