#pragma once
// One connection to Redis through hiredis's asynchronous API, driven by an asio io_context: the
// context's socket is watched with posix::stream_descriptor waits (the descriptor is never owned
// or closed here; hiredis closes it). Connects, connects again after a loss (every `retryMs`
// until Close), runs commands whose replies come to a callback, and keeps one subscription,
// renewed after each reconnect.
//
// Every member is called on the thread that runs the io_context (post to it from elsewhere).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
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
    AsioRedisLink(boost::asio::io_context& io, RedisAddress address, int retryMs = 200, std::string name = {});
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
    // Sends what is queued, waits for its replies, then disconnects; no reconnect after it.
    // `onClosed` once the connection is gone.
    void Close(std::function<void()> onClosed = {});

    struct Watch;

private:
    void Connect();
    void ScheduleRetry();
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
    boost::asio::steady_timer retry;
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
