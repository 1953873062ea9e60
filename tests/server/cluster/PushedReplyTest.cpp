// What a subscription is pushed, as Redis's wire bytes through hiredis's own reader: only a
// message whose every part is text is one, whatever else arrives.
#include <gtest/gtest.h>

#include <hiredis/hiredis.h>

#include <string>

#include "server/cluster/PushedReply.h"

namespace c = korvish::cluster;

namespace {

// Parses one wire string with a reader of its own, so bytes left from one case cannot reach the
// next.
c::PushedReply Read(const std::string& wire) {
    redisReader* reader = redisReaderCreate();
    redisReaderFeed(reader, wire.data(), wire.size());
    void* reply = nullptr;
    c::PushedReply out;
    // The reader returns REDIS_OK with a null reply while the bytes are incomplete, so both are
    // checked; otherwise the default PushedReply is returned.
    if (redisReaderGetReply(reader, &reply) == REDIS_OK && reply) {
        out = c::ReadPushed(static_cast<redisReply*>(reply));
        // The callers look at the channel and payload after this, so the result must not point
        // into the reply.
        freeReplyObject(reply);
    }
    redisReaderFree(reader);
    return out;
}

}  // namespace

TEST(PushedReply, OnlyAMessageOfTextPartsIsAMessage) {
    using K = c::PushedReply::Kind;
    // In the wire text *3 opens a list of three, $7 a text of seven bytes, $-1 is nil, :5 a number
    // and - an error; a changed text needs its length changed too.
    struct Case {
        const char* what;
        std::string wire;
        K kind;
    } cases[] = {
        {"a message", "*3\r\n$7\r\nmessage\r\n$2\r\nch\r\n$5\r\nhello\r\n", K::Message},
        {"an empty payload", "*3\r\n$7\r\nmessage\r\n$2\r\nch\r\n$0\r\n\r\n", K::Message},
        {"the confirmation", "*3\r\n$9\r\nsubscribe\r\n$2\r\nch\r\n:1\r\n", K::Subscribed},
        {"a channel that is a number", "*3\r\n$7\r\nmessage\r\n:5\r\n$5\r\nhello\r\n", K::None},
        {"a channel that is nil", "*3\r\n$7\r\nmessage\r\n$-1\r\n$5\r\nhello\r\n", K::None},
        {"a channel that is a list", "*3\r\n$7\r\nmessage\r\n*1\r\n:1\r\n$5\r\nhello\r\n", K::None},
        {"a payload that is an error", "*3\r\n$7\r\nmessage\r\n$2\r\nch\r\n-ERR x\r\n", K::None},
        {"a kind that is nil", "*3\r\n$-1\r\n$2\r\nch\r\n$5\r\nhello\r\n", K::None},
        {"two parts", "*2\r\n$7\r\nmessage\r\n$2\r\nch\r\n", K::None},
        {"no list", "$7\r\nmessage\r\n", K::None},
        {"another kind", "*3\r\n$8\r\npmessage\r\n$2\r\nch\r\n$1\r\nx\r\n", K::None},
    };
    for (const auto& cs : cases) {
        c::PushedReply r = Read(cs.wire);
        EXPECT_EQ(r.kind, cs.kind) << cs.what;
        // The channel is compared for messages only, and each message case uses "ch".
        if (cs.kind == K::Message) {
            EXPECT_EQ(r.channel, "ch") << cs.what;
        }
    }
    // The table does not check payloads, so one is read here.
    EXPECT_EQ(Read("*3\r\n$7\r\nmessage\r\n$2\r\nch\r\n$5\r\nhello\r\n").payload, "hello");
    EXPECT_EQ(c::ReadPushed(nullptr).kind, K::None);
}
