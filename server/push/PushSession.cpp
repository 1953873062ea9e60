/*
 * Answers one client's push frames. Handle parses a frame and dispatches on its operation; Send
 * takes a message through the rate limiter, then the gate, then the routes, and a refusal at any
 * step goes back under the request's id. Open has to come first: it attaches conn to the device
 * hash and the link, and Rotate, Ack and Detach then name the connection by conn alone.
 */
#include "server/push/PushSession.h"

#include "shared/protocol/Overload.h"

#include "server/util/Sha256.h"

namespace korvish::push {

namespace proto = korvish::protocol;

PushSession::PushSession(PushShared shared, uint64_t conn, std::string deviceHash, int32_t user,
                         std::shared_ptr<DeviceLink> link)
    : shared(shared), conn(conn), deviceHash(std::move(deviceHash)), user(user), link(std::move(link)) {}

void PushSession::Reply(const proto::PushServerMessage& m) {
    link->Deliver(std::make_shared<const std::string>(proto::Serialize(m)));
}

void PushSession::Open(int64_t nowMs) { shared.routes.Attach(conn, deviceHash, link, nowMs); }

void PushSession::Handle(std::string_view text, int64_t nowMs) {
    auto in = proto::ParsePushClientMessage(text, shared.settings.maxFrameBytes);
    if (!in.ok()) {
        Reply({in.id, proto::PushError{in.error}});
        return;
    }
    const auto id = in->id;
    std::visit(proto::Overload{[&](const proto::Rotate&) {
                            // The prefix keeps rotations apart from sends in the shared limiter:
                            // user 7 spends from r7 here and from s7 in Send. The key is the user,
                            // so opening more connections gives no larger allowance.
                            if (!shared.senders.Allow("r" + std::to_string(user))) {
                                Reply({id, proto::PushError{"too many requests; slow down"}});
                                return;
                            }
                            std::string token = shared.routes.Rotate(conn);
                            Reply({id, proto::Token{token}});
                        },
                        [&](const proto::Send& m) { Send(id, m, nowMs); },
                        [&](const proto::Ack& m) { shared.routes.Ack(conn, m.messageId); },
                        [&](const proto::PushPing&) { Reply({id, proto::PushPong{}}); }},
               in->op);
}

void PushSession::Send(const std::optional<int64_t>& id, const proto::Send& m, int64_t nowMs) {
    if (!shared.senders.Allow("s" + std::to_string(user))) {
        Reply({id, proto::PushRefused{m.messageId, "too many messages; slow down"}});
        return;
    }
    GateAnswer gate = shared.gate.Check(user, m.data);
    if (!gate.message) {
        Reply({id, proto::PushRefused{m.messageId, gate.reason}});
        return;
    }
    // With the default settings a friend request lives 24 hours (86400000 ms), a play request or
    // response 20 seconds.
    const int64_t ttl =
        gate.message->type == PushType::FriendRequest ? shared.settings.friendTtlMs : shared.settings.playTtlMs;
    // Carries no request id, as it goes to the receiver, who asked for nothing. The digest below
    // has to be taken before the frame is moved into Route.
    auto frame = std::make_shared<const std::string>(proto::Serialize({std::nullopt, proto::Message{m.messageId, m.data}}));
    // A repeat is the same message from the same sender: same id, same data (ids are made from
    // the time to the second, so two different messages may share one). Kept as a digest.
    std::string repeatKey = util::Sha256Hex(std::to_string(user) + "\n" + *frame).substr(0, 32);
    // Answered when the message is placed, which on a cluster may be after another node's word.
    shared.routes.Route(gate.receiverToken, repeatKey, m.messageId, std::move(frame), ttl, nowMs,
                        [link = link, id, messageId = m.messageId](RouteOutcome out) {
                            // May run after the session is gone, so it holds link, id and
                            // messageId itself and not this. An outcome other than Full or Failed
                            // is answered as Sent.
                            std::optional<std::string> refusal;
                            if (out == RouteOutcome::Full) refusal = "too many messages wait for the receiver";
                            if (out == RouteOutcome::Failed) refusal = "the message could not be routed; try again";
                            proto::PushServerMessage answer{id, proto::Sent{messageId}};
                            if (refusal) answer = {id, proto::PushRefused{messageId, *refusal}};
                            link->Deliver(std::make_shared<const std::string>(proto::Serialize(answer)));
                        });
}

void PushSession::Closed(int64_t nowMs) { shared.routes.Detach(conn, nowMs); }

}  // namespace korvish::push
