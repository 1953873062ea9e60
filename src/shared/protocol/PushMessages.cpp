/*
 * Reads push channel frames into typed records and writes them back, for both directions of the
 * channel. The two parse functions hand ParseFrame the op reader of their side, ReadClient or
 * ReadServer, which picks the record by op name and fills it through the Reader. Serialize goes
 * the other way, taking the name from OpName and adding the record's fields. The op names and
 * member names thus appear on both paths and must agree.
 */
#include "shared/protocol/PushMessages.h"

#include "shared/protocol/Frame.h"
#include "shared/protocol/Overload.h"
#include "shared/protocol/Reader.h"

namespace korvish::protocol {

using detail::json;
using detail::Reader;

namespace {

// Counted in code points by Reader::Text, for the `reason` and `cause` members.
constexpr size_t kMaxReason = 160;
// The messages here need two levels at most, the frame object and the `data` object inside it. A
// deeper frame is refused before it is parsed.
constexpr size_t kPushNesting = 4;

// `data` must be present but may be an empty object.
bool ReadData(Reader& r, PushData& data) {
    return r.TextMap("data", data, kMaxPushDataEntries, kMaxPushKeyChars, kMaxPushValueChars, true);
}

// The minimum of 1 refuses an empty id as well as an absent one.
bool ReadMessageId(Reader& r, std::string& id) { return r.Text("messageId", id, 1, kMaxMessageIdChars, true); }

// An empty result means the Reader holds the reason, which ParseFrame passes on, so each failing
// path must have set one. The unnamed object parameter is there because ParseFrame passes it to
// any op reader. Members that the chosen op does not read are ignored.
std::optional<PushClientOp> ReadClient(const std::string& op, const json&, Reader& r) {
    if (op == "rotate") return Rotate{};
    if (op == "ping") return PushPing{};
    if (op == "send") {
        Send m;
        // The || stops at the first failed read, so a frame wrong in both members is reported for
        // its messageId.
        if (!ReadMessageId(r, m.messageId) || !ReadData(r, m.data)) return std::nullopt;
        return m;
    }
    if (op == "ack") {
        Ack m;
        if (!ReadMessageId(r, m.messageId)) return std::nullopt;
        return m;
    }
    r.Fail("unknown op");
    return std::nullopt;
}

std::optional<PushServerOp> ReadServer(const std::string& op, const json&, Reader& r) {
    if (op == "pong") return PushPong{};
    if (op == "token") {
        Token m;
        if (!r.Text("token", m.token, 1, kMaxTokenChars, true)) return std::nullopt;
        return m;
    }
    if (op == "sent") {
        Sent m;
        if (!ReadMessageId(r, m.messageId)) return std::nullopt;
        return m;
    }
    if (op == "refused") {
        PushRefused m;
        // The reason must be present but may be empty.
        if (!ReadMessageId(r, m.messageId) || !r.Text("reason", m.reason, 0, kMaxReason, true)) return std::nullopt;
        return m;
    }
    if (op == "message") {
        Message m;
        if (!ReadMessageId(r, m.messageId) || !ReadData(r, m.data)) return std::nullopt;
        return m;
    }
    if (op == "disconnected") {
        PushDisconnected m;
        if (!r.Text("cause", m.cause, 0, kMaxReason, true)) return std::nullopt;
        return m;
    }
    if (op == "error") {
        PushError m;
        if (!r.Text("reason", m.reason, 0, kMaxReason, true)) return std::nullopt;
        return m;
    }
    r.Fail("unknown op");
    return std::nullopt;
}

// Starts from an explicit object because a default json is null: an empty map must be written as
// {} for ReadData to accept it.
json DataJson(const PushData& data) {
    json j = json::object();
    for (const auto& [k, v] : data) j[k] = v;
    return j;
}

}  // namespace

// The visitor has no catch-all, so a type added to the variant fails to compile until it gets a
// name here. The names are string literals, so the pointer stays good for the whole run.
const char* OpName(const PushClientOp& op) {
    return std::visit(Overload{[](const Rotate&) { return "rotate"; }, [](const Send&) { return "send"; },
                               [](const Ack&) { return "ack"; }, [](const PushPing&) { return "ping"; }},
                      op);
}

const char* OpName(const PushServerOp& op) {
    return std::visit(Overload{[](const Token&) { return "token"; }, [](const Sent&) { return "sent"; },
                               [](const PushRefused&) { return "refused"; }, [](const Message&) { return "message"; },
                               [](const PushPong&) { return "pong"; },
                               [](const PushDisconnected&) { return "disconnected"; },
                               [](const PushError&) { return "error"; }},
                      op);
}

Parsed<PushClientMessage> ParsePushClientMessage(std::string_view frame, size_t maxFrameBytes) {
    // The template arguments fix the message and op types, while ReadClient decides which names
    // count: a server op such as "token" is an unknown op here.
    return detail::ParseFrame<PushClientMessage, PushClientOp>(frame, maxFrameBytes, kPushNesting, ReadClient);
}

Parsed<PushServerMessage> ParsePushServerMessage(std::string_view frame, size_t maxFrameBytes) {
    return detail::ParseFrame<PushServerMessage, PushServerOp>(frame, maxFrameBytes, kPushNesting, ReadServer);
}

std::string Serialize(const PushClientMessage& message) {
    // The nested braces make an object with one member, not an array: a PushPing starts as
    // {"op":"ping"}.
    json j = {{"op", OpName(message.op)}};
    // Rotate and PushPing have empty branches since their op says it all; they must still be
    // listed for the visit to compile.
    std::visit(Overload{[](const Rotate&) {}, [](const PushPing&) {},
                        [&](const Send& m) {
                            j["messageId"] = m.messageId;
                            j["data"] = DataJson(m.data);
                        },
                        [&](const Ack& m) { j["messageId"] = m.messageId; }},
               message.op);
    // Adds the id when there is one: an Ack of "m1" with id 7 gives
    // {"id":7,"messageId":"m1","op":"ack"}.
    return detail::DumpFrame(j, message.id);
}

// The answer to a request carries the request's id if the caller has put it in message.id; without
// one the frame has no `id` member.
std::string Serialize(const PushServerMessage& message) {
    json j = {{"op", OpName(message.op)}};
    std::visit(Overload{[](const PushPong&) {}, [&](const Token& m) { j["token"] = m.token; },
                        [&](const Sent& m) { j["messageId"] = m.messageId; },
                        [&](const PushRefused& m) {
                            j["messageId"] = m.messageId;
                            j["reason"] = m.reason;
                        },
                        [&](const Message& m) {
                            j["messageId"] = m.messageId;
                            j["data"] = DataJson(m.data);
                        },
                        [&](const PushDisconnected& m) { j["cause"] = m.cause; },
                        [&](const PushError& m) { j["reason"] = m.reason; }},
               message.op);
    return detail::DumpFrame(j, message.id);
}

}  // namespace korvish::protocol
