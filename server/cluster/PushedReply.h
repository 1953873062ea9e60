#pragma once
// What Redis pushed on a subscription, read from hiredis's reply of whatever shape it has: a
// message on a channel, the subscription's confirmation, or nothing usable. Nothing is read that
// the reply does not hold.
#include <string>

struct redisReply;

namespace korvish::cluster {

struct PushedReply {
    enum class Kind { None, Message, Subscribed } kind = Kind::None;
    std::string channel, payload;
};

PushedReply ReadPushed(const redisReply* reply);

}  // namespace korvish::cluster
