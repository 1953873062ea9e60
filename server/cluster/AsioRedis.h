#pragma once
// One connection to Redis through hiredis's asynchronous API, driven by an asio io_context: the
// context's socket is watched with posix::stream_descriptor waits (the descriptor is never owned
// or closed here; hiredis closes it). Connects, connects again after a loss (every `retryMs`
// until Close), runs commands whose replies come to a callback, and keeps one subscription,
// renewed after each reconnect. With a deadline, a connection that is not made within it, or
// whose oldest command has had no reply within it (Redis stalled, or the link black-holed with
// its socket still open), is dropped and made again: its waiting commands are answered with no
// reply, so no caller waits on it for longer.
//
// Every member is called on the thread that runs the io_context (post to it from elsewhere).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/cluster/PushedReply.h"
#include "server/cluster/RedisLink.h"

struct redisAsyncContext;

namespace korvish::cluster {

class AsioRedisLink {
public:
    // The reply, or nullptr when none will come (link lost or closed before it was answered).
    using ReplyHandler = std::function<void(const RedisValue* reply)>;
    using MessageHandler = std::function<void(const std::string& channel, const std::string& payload)>;
    // Told when the link comes up (true) or is lost (false).
    using StateHandler = std::function<void(bool up)>;

    // `name`, when given, names each of its connections in Redis (CLIENT LIST shows it).
    // `deadlineMs` (0: none) bounds the wait to connect and for each reply.
    AsioRedisLink(boost::asio::io_context& io, RedisAddress address, int retryMs = 200, std::string name = {},
                  int deadlineMs = 0);
    // Frees the hiredis context (its pending callbacks are dropped unanswered).
    ~AsioRedisLink();
    AsioRedisLink(const AsioRedisLink&) = delete;
    AsioRedisLink& operator=(const AsioRedisLink&) = delete;

    void Open(StateHandler onState = {});
    bool Connected() const { return connected; }
    // Queues one command; false (and `onReply` never called) when the link is not up.
    bool Command(const std::vector<std::string>& args, ReplyHandler onReply);
    // Subscribes to `channel` now (if up) and after every reconnect; `onSubscribed` each time
    // Redis confirms the subscription.
    void Subscribe(const std::string& channel, MessageHandler onMessage, std::function<void()> onSubscribed = {});
    // Drops the connection (its waiting commands get no reply) and connects again: for a link
    // that looks up but hears nothing, such as a subscription whose messages stopped arriving.
    // `why` goes to the log. Runs after the current handler, so it may be called from a callback.
    void Reset(const std::string& why);
    // Sends what is queued, waits for its replies, then disconnects; no reconnect after it.
    // `onClosed` once the connection is gone.
    void Close(std::function<void()> onClosed = {});

    struct Watch;

private:
    void Connect();
    void ScheduleRetry();
    void ScheduleCheck();
    void CheckDeadline();
    void Drop(const std::string& why);
    void SendSubscribe();
    void Closed();
    static void OnConnect(const redisAsyncContext* context, int status);
    static void OnDisconnect(const redisAsyncContext* context, int status);
    static void OnReply(redisAsyncContext* context, void* reply, void* handler);
    static void OnPushed(redisAsyncContext* context, void* reply, void* link);

    boost::asio::io_context& io;
    RedisAddress address;
    int retryMs;
    std::string name;
    int deadlineMs;
    boost::asio::steady_timer retry;
    boost::asio::steady_timer check;  // looks at the deadline while a connection exists
    int64_t connectingSinceMs = 0;
    std::deque<int64_t> sentAtMs;     // when each command waiting for its reply was sent, oldest first
    bool dropping = false;            // in Drop: the disconnect callback leaves the rest to it
    redisAsyncContext* context = nullptr;
    std::shared_ptr<Watch> watch;
    bool connected = false;
    bool closing = false;
    bool silent = false;  // being destroyed: callbacks dropped
    bool lossLogged = false;
    StateHandler onState;
    std::function<void()> onClosed;
    struct Subscription {
        std::string channel;
        MessageHandler onMessage;
        std::function<void()> onSubscribed;
    };
    std::optional<Subscription> subscription;
};

}  // namespace korvish::cluster
