#pragma once
// The sender checks of an upstream message, against what the store holds: the message's shape
// (PushRules), its "userID" the sending device's own player, play invitations and their answers
// only between friends, a friend request only where the store holds a waiting request from the
// sender to the receiver (with that friendship number), and a receiver with a push id to route to.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/push/PushRules.h"
#include "server/store/Store.h"

namespace korvish::push {

struct GateAnswer {
    std::optional<Upstream> message;
    std::string receiverToken;   // the receiver's stored push id
    std::string reason;          // why it was refused
};

// What the gate asks of the store; StoreRelations is the store's, tests and the fuzzer bring their own.
class Relations {
public:
    virtual ~Relations() = default;
    virtual std::vector<store::Friend> Friends(int32_t userId) = 0;
    virtual std::optional<std::string> PushId(int32_t userId) = 0;
};

class StoreRelations : public Relations {
public:
    explicit StoreRelations(store::Store& store) : store(store) {}
    std::vector<store::Friend> Friends(int32_t userId) override { return store.Friends(userId); }
    std::optional<std::string> PushId(int32_t userId) override { return store.PushId(userId); }

private:
    store::Store& store;
};

class PushGate {
public:
    explicit PushGate(Relations& relations) : store(relations) {}
    GateAnswer Check(int32_t senderUser, const protocol::PushData& data);

private:
    Relations& store;
};

}  // namespace korvish::push
