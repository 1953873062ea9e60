#pragma once
// The push channel's messages (`/korvish/push`): one JSON object per WebSocket text frame, named
// by "op", read once into typed records like the room service's (RoomMessages.h).
//
//   Client -> server: Rotate, Send{messageId, data}, Ack{messageId}, PushPing
//   Server -> client: Token{token}, Sent{messageId}, PushRefused{messageId, reason},
//                     Message{messageId, data}, PushPong, PushDisconnected{cause}, PushError{reason}
//
// `data` is a text dictionary (text keys, text values), at most kMaxPushDataEntries entries; a
// message id is 1..kMaxMessageIdChars printable characters.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/protocol/Parsed.h"

namespace korvish::protocol {

using PushData = std::map<std::string, std::string>;

constexpr size_t kMaxPushDataEntries = 16;
constexpr size_t kMaxPushKeyChars = 32;
constexpr size_t kMaxPushValueChars = 256;
constexpr size_t kMaxMessageIdChars = 64;
constexpr size_t kMaxTokenChars = 256;

// ---- client -> server ----
struct Rotate {};
struct Send {
    std::string messageId;
    PushData data;
};
struct Ack {
    std::string messageId;
};
struct PushPing {};
using PushClientOp = std::variant<Rotate, Send, Ack, PushPing>;
struct PushClientMessage {
    std::optional<int64_t> id;
    PushClientOp op;
};

// ---- server -> client ----
struct Token {
    std::string token;
};
struct Sent {
    std::string messageId;
};
struct PushRefused {
    std::string messageId;
    std::string reason;
};
struct Message {
    std::string messageId;
    PushData data;
};
struct PushPong {};
struct PushDisconnected {
    std::string cause;
};
struct PushError {
    std::string reason;
};
using PushServerOp = std::variant<Token, Sent, PushRefused, Message, PushPong, PushDisconnected, PushError>;
struct PushServerMessage {
    std::optional<int64_t> id;
    PushServerOp op;
};

const char* OpName(const PushClientOp& op);
const char* OpName(const PushServerOp& op);

Parsed<PushClientMessage> ParsePushClientMessage(std::string_view frame, size_t maxFrameBytes = 4096);
Parsed<PushServerMessage> ParsePushServerMessage(std::string_view frame, size_t maxFrameBytes = 16 * 1024);

std::string Serialize(const PushClientMessage& message);
std::string Serialize(const PushServerMessage& message);

}  // namespace korvish::protocol
