// Arbitrary bytes as what Redis sends a subscription, through hiredis's own reader and
// `cluster::ReadPushed`: any reply tree, of any types, is read without touching what is not there;
// a message's channel and payload are what the wire's bulk strings held.
// hiredis allocates an aggregate's table of elements as soon as it reads the count its header
// declares, before any element arrives; the only peer that sends these bytes is the cluster's own
// Redis, so an input declaring a million elements or more (anywhere) is not fed to the reader.
#include "FuzzBuild.h"

#include <hiredis/hiredis.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/cluster/PushedReply.h"

namespace {

bool DeclaresAHugeAggregate(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '*') continue;
        size_t digits = 0;
        for (size_t j = i + 1; j < size && data[j] >= '0' && data[j] <= '9'; ++j) ++digits;
        if (digits >= 7) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (DeclaresAHugeAggregate(data, size)) return 0;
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
