/*
 * Decides whether one upstream message may go on, and builds the version that does. Check tests
 * the shape, then the sender, then what the store holds, and the first failing step ends it with a
 * reason. A refusal is a fresh answer with no `message`, so nothing half filled gets out, and an
 * exception during the store checks ends as a refusal too.
 */
#include "server/push/PushGate.h"

#include <cstdio>

namespace korvish::push {

namespace {

GateAnswer Refuse(std::string why) {
    GateAnswer a;
    a.reason = std::move(why);
    return a;
}

}  // namespace

GateAnswer PushGate::Check(int32_t senderUser, const protocol::PushData& data) {
    ShapeCheck shape = CheckShape(data);
    if (!shape.message) return Refuse(shape.reason);
    const Upstream& m = *shape.message;
    if (m.sender != senderUser) return Refuse("data.userID must be the sending device's own player");
    try {
        if (m.type == PushType::FriendRequest) {
            if (!store.RequestWaits(m.sender, m.receiver, m.friendshipId))
                return Refuse("no waiting friend request from the sender to the receiver with this friendshipID");
        } else if (!store.AreFriends(m.sender, m.receiver)) {
            return Refuse("the receiver is not the sender's friend");
        }
        auto token = store.PushId(m.receiver);
        if (!token || token->empty() || *token == "notset") return Refuse("the receiver has no push id");
        auto self = store.IdentityOf(m.sender);
        if (!self) return Refuse("the server could not check the message; try again");
        GateAnswer a;
        a.message = m;
        a.receiverToken = *token;
        a.data = data;
        // Only the copy is changed; `data` keeps what the device sent.
        a.data["alias"] = self->alias;
        const std::string& design = data.at("avatarID");
        // Designs are compared as decimal text, so for design 7 "7" matches and "07" does not.
        bool owns = design == std::to_string(self->avatarId);
        for (int32_t d : self->owned) owns = owns || design == std::to_string(d);
        if (!owns) return Refuse("data.avatarID is not a design the sender owns");
        return a;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push check failed: %s\n", e.what());
        return Refuse("the server could not check the message; try again");
    }
}

}  // namespace korvish::push
