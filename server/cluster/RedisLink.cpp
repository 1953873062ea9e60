/*
 * Runs commands over one blocking hiredis connection, opened when first needed and dropped on any
 * connection failure, so that the next call starts on a new one. Run goes through Pipeline to
 * Send, which queues every command and then takes the replies one by one through Read. The flags
 * used and retryOnce carry what Send and Read learned back to Pipeline, which decides whether a
 * failure is worth a second attempt.
 */
#include "server/cluster/RedisLink.h"

#include <hiredis/hiredis.h>
#include <cerrno>
#include <stdexcept>

namespace korvish::cluster {

RedisValue ValueOfReply(const redisReply* r) {
    RedisValue v;
    if (!r) return v;
    switch (r->type) {
        case REDIS_REPLY_INTEGER:
            v.kind = RedisValue::Kind::Integer;
            v.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
            v.kind = RedisValue::Kind::Text;
            // Copied by length, so a value holding zero bytes stays whole.
            v.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            v.kind = RedisValue::Kind::Error;
            v.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            v.kind = RedisValue::Kind::Array;
            for (size_t i = 0; i < r->elements; ++i) v.items.push_back(ValueOfReply(r->element[i]));
            break;
        // Nil and every type not listed above stay Kind::Nil.
        default:
            break;
    }
    return v;
}

std::optional<RedisAddress> ParseRedisUrl(const std::string& url) {
    const std::string scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty() || rest.find_first_of("/@?#") != std::string::npos) return std::nullopt;
    RedisAddress a;
    auto colon = rest.rfind(':');
    a.host = rest.substr(0, colon);
    if (a.host.empty()) return std::nullopt;
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        // Five digits at most keep stoi from overflowing; 70000 gets through here and fails the
        // range check.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        int p = std::stoi(port);
        if (p < 1 || p > 65535) return std::nullopt;
        a.port = static_cast<uint16_t>(p);
    }
    return a;
}

RedisLink::RedisLink(RedisAddress address) : address(std::move(address)) {}

RedisLink::~RedisLink() { Reset(); }

void RedisLink::Reset() {
    if (context) redisFree(context);
    context = nullptr;
}

namespace {

// Splits milliseconds into seconds and microseconds: 1500 becomes {1, 500000}.
timeval Deadline(int ms) { return {ms / 1000, (ms % 1000) * 1000}; }

// The link broke (closed or reset by the other end), as after a restart of Redis, rather than
// timed out or refused.
bool Broken(const redisContext* c) {
    if (c->err == REDIS_ERR_EOF) return true;
    return c->err == REDIS_ERR_IO && (errno == ECONNRESET || errno == EPIPE);
}

}  // namespace

void RedisLink::Connect() {
    if (context) return;
    // A new connection has answered nothing yet, so a break on it is not retried.
    used = false;
    context = redisConnectWithTimeout(address.host.c_str(), address.port, Deadline(address.deadlineMs));
    if (!context || context->err) {
        std::string why = context ? context->errstr : "out of memory";
        Reset();
        throw std::runtime_error("redis " + address.host + ":" + std::to_string(address.port) + ": " + why);
    }
    // Every later read and write of the link waits this long at most.
    redisSetTimeout(context, Deadline(address.deadlineMs));
}

RedisValue RedisLink::Run(const std::vector<std::string>& args) {
    auto replies = Pipeline({args});
    if (replies[0].kind == RedisValue::Kind::Error) throw std::runtime_error("redis: " + replies[0].text);
    return replies[0];
}

std::vector<RedisValue> RedisLink::Pipeline(const std::vector<std::vector<std::string>>& commands) {
    try {
        return Send(commands);
    } catch (const std::runtime_error&) {
        // Set only when a connection that had answered before broke ahead of the first reply. The
        // second Send runs inside this handler, so its failure goes straight to the caller.
        if (!retryOnce) throw;
        retryOnce = false;
        return Send(commands);
    }
}

std::vector<RedisValue> RedisLink::Send(const std::vector<std::vector<std::string>>& commands) {
    retryOnce = false;
    Connect();
    for (const auto& args : commands) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        // This only fills hiredis's output buffer; the first Read writes it out. The explicit
        // lengths let arguments hold spaces and zero bytes.
        if (redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
            std::string why = context->errstr;
            Reset();
            throw std::runtime_error("redis: " + why);
        }
    }
    std::vector<RedisValue> out;
    out.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        // A connection that answered before and breaks before the first reply: sent again once.
        retryOnce = i == 0 && used;
        out.push_back(Read());
        // Once a reply is in, sending everything again could run a command twice: with three
        // commands, a break at the second reply (i is 1) goes to the caller.
        retryOnce = false;
    }
    return out;
}

RedisValue RedisLink::Read() {
    Connect();
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK) {
        // The reason and Broken both need the context and errno, so they come before Reset, which
        // frees the context.
        std::string why = context->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)
                              ? "no answer within " + std::to_string(address.deadlineMs) + " ms"
                              : std::string(context->errstr);
        bool broken = Broken(context);
        Reset();
        // After a timeout Redis may still run the command, so it must not be sent again.
        if (!broken) retryOnce = false;
        throw std::runtime_error("redis: " + why);
    }
    used = true;
    auto* reply = static_cast<redisReply*>(raw);
    RedisValue v = ValueOfReply(reply);
    // The value holds its own copies, so the reply can go.
    freeReplyObject(reply);
    return v;
}

}  // namespace korvish::cluster
