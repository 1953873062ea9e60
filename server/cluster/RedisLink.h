#pragma once
// One connection to Redis (hiredis), blocking, with the server's address parsed from
// redis://HOST:PORT. Not thread-safe: each user holds its own link or guards it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace korvish::cluster {

struct RedisAddress {
    std::string host;
    uint16_t port = 6379;
    // How long a blocking link waits to connect, and for each reply, before it gives the call up
    // (the caller answers "try again"): a Redis that stalls never holds a thread past it.
    int deadlineMs = 1000;
};
// redis://HOST:PORT (the port defaults to 6379); nullopt for anything else.
std::optional<RedisAddress> ParseRedisUrl(const std::string& url);

// A reply turned into plain values: nil, an integer, a text (status, string or error) or an array.
struct RedisValue {
    enum class Kind { Nil, Integer, Text, Error, Array } kind = Kind::Nil;
    long long integer = 0;
    std::string text;
    std::vector<RedisValue> items;
};

// hiredis's reply as plain values (nil for a null reply).
RedisValue ValueOfReply(const redisReply* reply);

class RedisLink {
public:
    explicit RedisLink(RedisAddress address);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Runs one command and returns its reply; throws std::runtime_error when Redis cannot be
    // reached within the address's deadline (the next call connects again) or answers with an
    // error. A connection found broken when it is used again (Redis restarted meanwhile) is made
    // again and the commands sent once more, once: they never reached the Redis that restarted.
    RedisValue Run(const std::vector<std::string>& args);
    // Sends every command at once, then reads their replies in order (errors are returned as such).
    std::vector<RedisValue> Pipeline(const std::vector<std::vector<std::string>>& commands);
    // Reads the next pushed reply of a subscribed link; throws when the link breaks.
    RedisValue Read();

private:
    void Connect();
    void Reset();
    std::vector<RedisValue> Send(const std::vector<std::vector<std::string>>& commands);

    RedisAddress address;
    redisContext* context = nullptr;
    bool used = false;       // the connection has answered before: a break on it may be a restart
    bool retryOnce = false;  // the last failure was such a break, before any reply
};

}  // namespace korvish::cluster
