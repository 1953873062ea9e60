#pragma once
// The sender checks of an upstream message, against what the store holds: the message's shape
// (PushRules), its "userID" the sending device's own player, play invitations and their answers
// only between friends, a friend request only where the store holds a waiting request from the
// sender to the receiver (with that friendship number), and a receiver with a push id to route to.
// The sender's "alias" is the server's own record of the player, whatever the message said, and
// its "avatarID" must be a design the player owns: a device cannot show its friend a name or a
// design that is not its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/push/PushRules.h"
#include "server/store/Store.h"

namespace korvish::push {

struct GateAnswer {
    std::optional<Upstream> message;
    protocol::PushData data;     // what is forwarded: the message's, with the sender's own identity
    std::string receiverToken;   // the receiver's stored push id
    std::string reason;          // why it was refused
};

// What the gate asks of the store; StoreRelations is the store's, tests and the fuzzer bring their own.
class Relations {
public:
    virtual ~Relations() = default;
    virtual std::vector<store::Friend> Friends(int32_t userId) = 0;
    virtual std::optional<std::string> PushId(int32_t userId) = 0;
    // The player's alias and designs as the server holds them.
    struct Identity {
        std::string alias;
        int32_t avatarId = 0;          // the one chosen (0: none yet)
        std::vector<int32_t> owned;
    };
    virtual std::optional<Identity> IdentityOf(int32_t userId) = 0;
    // Whether `a` and `b` are friends, and whether a request from `from` to `to` numbered
    // `friendshipId` waits: read from the friend lists unless a store answers them directly.
    virtual bool AreFriends(int32_t a, int32_t b) {
        for (const auto& f : Friends(a))
            if (f.userId == b && f.state == 1) return true;
        return false;
    }
    virtual bool RequestWaits(int32_t from, int32_t to, int32_t friendshipId) {
        for (const auto& f : Friends(to))
            if (f.userId == from && f.state == 4 && f.friendshipId == friendshipId) return true;
        return false;
    }
};

class StoreRelations : public Relations {
public:
    explicit StoreRelations(store::Store& store) : store(store) {}
    std::vector<store::Friend> Friends(int32_t userId) override { return store.Friends(userId); }
    std::optional<std::string> PushId(int32_t userId) override { return store.PushId(userId); }
    // The one row between the two players, which the store keeps in memory (friend lists also
    // carry the friends' names and states, which change at every match).
    bool AreFriends(int32_t a, int32_t b) override {
        auto f = store.FriendshipOf(a, b);
        return a != b && f && f->state == 1;
    }
    bool RequestWaits(int32_t from, int32_t to, int32_t friendshipId) override {
        auto f = store.FriendshipOf(from, to);
        return f && f->state == 0 && f->fromUser == from && f->toUser == to && f->friendshipId == friendshipId;
    }
    std::optional<Identity> IdentityOf(int32_t userId) override {
        auto user = store.GetUser(userId);
        if (!user) return std::nullopt;
        Identity id{user->alias, user->avatarId, {}};
        for (const auto& d : user->owned) id.owned.push_back(d.avatarId);
        return id;
    }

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
