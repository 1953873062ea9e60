/*
 * Checks the push channel's frames in both directions by parsing and serializing them again,
 * without a connection. Good client frames start as text and server messages start as structs;
 * both must reach a stable serialized form. Malformed client frames must be refused with an error
 * of bounded length.
 */
#include <gtest/gtest.h>

#include "shared/protocol/PushMessages.h"

namespace p = korvish::protocol;

namespace {

TEST(PushMessages, FramesRoundTrip) {
    const char* client[] = {
        R"({"op":"rotate"})",
        R"({"op":"send","messageId":"m-1","data":{"type":"playRequest","userID":"66","receiver":"67"}})",
        R"({"op":"ack","messageId":"m-1","id":4})",
        R"({"op":"ping"})",
    };
    for (const char* frame : client) {
        auto m = p::ParsePushClientMessage(frame);
        ASSERT_TRUE(m.ok()) << frame << ": " << m.error;
        // The text written from the first parse is the reference, not the input frame, since the
        // writer is free to order members in its own way. Parsing that text and writing it again
        // must change nothing.
        EXPECT_EQ(p::Serialize(*p::ParsePushClientMessage(p::Serialize(*m))), p::Serialize(*m));
    }
    // Messages without an id stand beside numbered ones, so both forms of the optional id go
    // through the writer.
    std::vector<p::PushServerMessage> server = {
        {std::nullopt, p::Token{"tok"}},          {1, p::Sent{"m-1"}},
        {2, p::PushRefused{"m-1", "not linked"}}, {std::nullopt, p::Message{"m-1", {{"type", "friendRequest"}}}},
        {3, p::PushPong{}},                       {std::nullopt, p::PushDisconnected{"idle"}},
        {4, p::PushError{"unknown op"}},
    };
    for (const auto& m : server) {
        auto back = p::ParsePushServerMessage(p::Serialize(m));
        ASSERT_TRUE(back.ok()) << p::Serialize(m) << ": " << back.error;
        EXPECT_EQ(p::Serialize(*back), p::Serialize(m));
    }
}

TEST(PushMessages, BadFramesAreRefused) {
    // Each row breaks one rule of an otherwise plausible frame: messageId must be present,
    // non-empty text; data must be an object holding text; ack needs its messageId; the op must be
    // known. The last two rows test nesting and a value of 257 characters.
    const std::vector<std::string> frames = {
        R"({"op":"send","data":{}})",
        R"({"op":"send","messageId":"","data":{}})",
        R"({"op":"send","messageId":"m","data":{"a":1}})",
        R"({"op":"send","messageId":"m","data":[]})",
        R"({"op":"send","messageId":7,"data":{}})",
        R"({"op":"ack"})",
        R"({"op":"subscribe"})",
        R"({"op":"send","messageId":"m","data":{"a":{"b":{"c":{"d":{}}}}}})",
        "{\"op\":\"send\",\"messageId\":\"m\",\"data\":{\"k\":\"" + std::string(257, 'v') + "\"}}",
    };
    for (const auto& f : frames) {
        auto m = p::ParsePushClientMessage(f);
        EXPECT_FALSE(m.ok()) << f;
        // The limit holds for each refusal, so a long input value can't stretch the reason.
        EXPECT_LE(m.error.size(), p::kMaxReasonBytes);
    }
}

}  // namespace
