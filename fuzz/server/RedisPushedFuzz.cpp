// Arbitrary bytes as what Redis sends a subscription, through hiredis's own reader and
// `cluster::ReadPushed`: any reply tree, of any types, is read without touching what is not there;
// a message's channel and payload are what the wire's bulk strings held.
#include "FuzzBuild.h"

#include <hiredis/hiredis.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/cluster/PushedReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    redisReader* reader = redisReaderCreate();
    redisReaderFeed(reader, reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < 16; ++i) {
        void* reply = nullptr;
        if (redisReaderGetReply(reader, &reply) != REDIS_OK || !reply) break;
        auto* r = static_cast<redisReply*>(reply);
        korvish::cluster::PushedReply pushed = korvish::cluster::ReadPushed(r);
        if (pushed.kind == korvish::cluster::PushedReply::Kind::Message) {
            if (r->type != REDIS_REPLY_ARRAY || r->elements != 3) std::abort();
            if (pushed.channel != std::string(r->element[1]->str, r->element[1]->len)) std::abort();
            if (pushed.payload != std::string(r->element[2]->str, r->element[2]->len)) std::abort();
        }
        freeReplyObject(reply);
    }
    redisReaderFree(reader);
    return 0;
}
