#include "server/push/PushSession.h"

#include "shared/protocol/Overload.h"

#include "server/util/Sha256.h"

namespace korvish::push {

namespace proto = korvish::protocol;

namespace {

void Answer(DeviceLink& link, const proto::PushServerMessage& m) {
    link.Deliver(std::make_shared<const std::string>(proto::Serialize(m)));
}

// How a send ended, as /metrics counts it: a message handed to the receiver's connection, kept
// waiting for it (both answered `sent`), or not taken.
const char* OutcomeLabel(RouteOutcome out) {
    switch (out) {
        case RouteOutcome::Sent: return "outcome=\"delivered\"";
        case RouteOutcome::Waiting: return "outcome=\"waiting\"";
        case RouteOutcome::Repeat: return "outcome=\"repeat\"";
        case RouteOutcome::Full: return "outcome=\"full\"";
        case RouteOutcome::Gone: return "outcome=\"gone\"";
        default: return "outcome=\"failed\"";
    }
}

// The gate's checks of one message, then its routing; the answer goes to the sender's link.
void CheckAndRoute(SendLine& line, const SendLine::Waiting& w) {
    const PushShared& shared = line.shared;
    const proto::Send& m = w.message;
    GateAnswer gate = shared.gate.Check(line.user, m.data);
    if (!gate.message) {
        if (shared.metrics) shared.metrics->Count("korvish_push_sends_total", "outcome=\"refused\"");
        Answer(*line.link, {w.id, proto::PushRefused{m.messageId, gate.reason}});
        return;
    }
    const int64_t ttl =
        gate.message->type == PushType::FriendRequest ? shared.settings.friendTtlMs : shared.settings.playTtlMs;
    auto frame =
        std::make_shared<const std::string>(proto::Serialize({std::nullopt, proto::Message{m.messageId, gate.data}}));
    // A repeat is the same message from the same sender: same id, same data (ids are made from
    // the time to the second, so two different messages may share one). Kept as a digest.
    std::string repeatKey = util::Sha256Hex(std::to_string(line.user) + "\n" + *frame).substr(0, 32);
    // Answered when the message is placed, which on a cluster may be after another node's word.
    const Origin from{std::to_string(line.user), TypeName(gate.message->type)};
    shared.routes.Route(gate.receiverToken, repeatKey, m.messageId, std::move(frame), ttl, w.nowMs, from,
                        [link = line.link, id = w.id, messageId = m.messageId,
                         metrics = shared.metrics](RouteOutcome out) {
                            if (metrics) metrics->Count("korvish_push_sends_total", OutcomeLabel(out));
                            std::optional<std::string> refusal;
                            if (out == RouteOutcome::Full) refusal = "too many messages wait for the receiver";
                            if (out == RouteOutcome::Failed) refusal = "the message could not be routed; try again";
                            if (out == RouteOutcome::Gone)
                                refusal = "the receiver's device has a new token; try again in a moment";
                            proto::PushServerMessage answer{id, proto::Sent{messageId}};
                            if (refusal) answer = {id, proto::PushRefused{messageId, *refusal}};
                            Answer(*link, answer);
                        });
}

// Checks what waits on `line` until nothing does.
void RunLine(const std::shared_ptr<SendLine>& line) {
    for (;;) {
        std::vector<SendLine::Waiting> batch;
        {
            std::lock_guard<std::mutex> lock(line->mutex);
            if (line->waiting.empty()) {
                line->checking = false;
                return;
            }
            batch.swap(line->waiting);
        }
        for (const auto& w : batch) CheckAndRoute(*line, w);
    }
}

}  // namespace

PushSession::PushSession(PushShared shared, uint64_t conn, std::string deviceHash, int32_t user,
                         std::shared_ptr<DeviceLink> link)
    : shared(shared), conn(conn), deviceHash(std::move(deviceHash)), user(user), link(std::move(link)),
      sends(std::make_shared<SendLine>(shared, user, this->link)) {}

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
                            if (!shared.senders.Allow("r" + std::to_string(user))) {
                                Reply({id, proto::PushError{"too many requests; slow down"}});
                                return;
                            }
                            std::string token = shared.routes.Rotate(conn);
                            Reply({id, proto::Token{token}});
                        },
                        [&](const proto::Send& m) { Send(id, m, nowMs); },
                        [&](const proto::Ack& m) { shared.routes.Ack(conn, m.messageId); },
                        [&](const proto::PushPing&) {
                            // Pings take from the sender's budget too: a flood of them is answered
                            // with refusals, not with a pong each.
                            if (!shared.senders.Allow("p" + std::to_string(user))) {
                                Reply({id, proto::PushError{"too many requests; slow down"}});
                                return;
                            }
                            Reply({id, proto::PushPong{}});
                        }},
               in->op);
}

void PushSession::Send(const std::optional<int64_t>& id, const proto::Send& m, int64_t nowMs) {
    if (!shared.senders.Allow("s" + std::to_string(user))) {
        Reply({id, proto::PushRefused{m.messageId, "too many messages; slow down"}});
        return;
    }
    {
        std::lock_guard<std::mutex> lock(sends->mutex);
        sends->waiting.push_back({id, m, nowMs});
        if (sends->checking) return;  // the line's job takes it in turn
        sends->checking = true;
    }
    if (!shared.offThread) return RunLine(sends);
    if (shared.offThread([line = sends] { RunLine(line); })) return;
    // The checking threads are full: what waits on this line is refused, to be sent again.
    std::vector<SendLine::Waiting> refused;
    {
        std::lock_guard<std::mutex> lock(sends->mutex);
        refused.swap(sends->waiting);
        sends->checking = false;
    }
    for (const auto& w : refused) Reply({w.id, proto::PushRefused{w.message.messageId, "server busy; try again"}});
}

void PushSession::Closed(int64_t nowMs) { shared.routes.Detach(conn, nowMs); }

}  // namespace korvish::push
