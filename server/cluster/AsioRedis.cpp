/*
 * Bridges hiredis's callback-driven connection to an asio loop and keeps that connection alive
 * across losses. Connect hooks a Watch into the hiredis context; hiredis then asks for reads and
 * writes through the small hook functions, and the Watch calls it back when the socket is ready.
 * Replies come back through OnReply, pushed messages through OnPushed, and both find their link
 * through a raw pointer. Failures lead to ScheduleRetry, which starts another Connect unless the
 * link is closing. The flags closing, dropping and silent tell the callbacks which of several
 * endings they are part of, so they are set before hiredis is asked to free or disconnect.
 */
#include "server/cluster/AsioRedis.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace korvish::cluster {

// What hiredis asks of the event loop for one context: watch its socket for reading and/or
// writing and call it back when it may proceed. The readiness events are edge-triggered, so a
// wait is queued first and what is already there is looked at after (else it could be missed).
struct AsioRedisLink::Watch : std::enable_shared_from_this<Watch> {
    Watch(boost::asio::io_context& io, redisAsyncContext* context) : descriptor(io, context->c.fd), context(context) {}

    boost::asio::posix::stream_descriptor descriptor;
    redisAsyncContext* context;  // null once hiredis has cleaned up
    // What hiredis currently wants. Taking interest back only clears the flag; a wait already
    // queued stays, and its handler does nothing when it finds the flag false.
    bool reading = false, writing = false;
    // Armed means a readiness wait is outstanding, posted means a direct attempt is queued. They
    // are tracked apart so that repeated requests from hiredis never stack up more than one of
    // each.
    bool readArmed = false, writeArmed = false;
    bool readPosted = false, writePosted = false;

    void ArmRead() {
        if (!context || !reading) return;
        if (!readArmed) {
            readArmed = true;
            descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                  [self = shared_from_this()](const boost::system::error_code& ec) {
                                      self->readArmed = false;
                                      if (!ec) self->Read();
                                  });
        }
        // Asks how many bytes are already in the socket. They may have arrived before the wait was
        // queued and then give no new edge, so a read is posted for them; posting instead of
        // calling keeps hiredis from being re-entered from its own addRead hook.
        boost::asio::posix::stream_descriptor::bytes_readable available(true);
        boost::system::error_code ec;
        descriptor.io_control(available, ec);
        if (!ec && available.get() > 0 && !readPosted) {
            readPosted = true;
            boost::asio::post(descriptor.get_executor(), [self = shared_from_this()] {
                self->readPosted = false;
                self->Read();
            });
        }
    }

    void Read() {
        if (!context || !reading) return;
        // This call may end the connection and run Detach, which is why ArmRead tests the context
        // again. The handler's shared pointer keeps this object alive meanwhile.
        redisAsyncHandleRead(context);
        ArmRead();
    }

    // `now`: also try at once (the socket is usually writable); after a write that could not
    // finish only the wait is kept, which ends when the socket drains.
    void ArmWrite(bool now) {
        if (!context || !writing) return;
        if (!writeArmed) {
            writeArmed = true;
            descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                                  [self = shared_from_this()](const boost::system::error_code& ec) {
                                      self->writeArmed = false;
                                      if (!ec) self->Write();
                                  });
        }
        // While connecting, only the wait: its end is the connection's.
        if (now && (context->c.flags & REDIS_CONNECTED) && !writePosted) {
            writePosted = true;
            boost::asio::post(descriptor.get_executor(), [self = shared_from_this()] {
                self->writePosted = false;
                self->Write();
            });
        }
    }

    void Write() {
        if (!context || !writing) return;
        // When its output buffer is empty hiredis calls DelWrite, so the ArmWrite below then
        // returns at once.
        redisAsyncHandleWrite(context);
        ArmWrite(false);
    }

    // hiredis is done with the socket (it closes it next): stop watching, never close it here.
    void Detach() {
        context = nullptr;
        reading = writing = false;
        boost::system::error_code ec;
        // Outstanding waits end with an error and so skip Read and Write; attempts already posted
        // find the null context.
        descriptor.cancel(ec);
        // Gives up the descriptor number without closing it. Otherwise destroying the Watch would
        // close a number that hiredis had closed already and that another socket may have taken.
        descriptor.release();
    }
};

namespace {

AsioRedisLink::Watch* WatchOf(void* data) { return static_cast<AsioRedisLink::Watch*>(data); }

void AddRead(void* data) {
    WatchOf(data)->reading = true;
    WatchOf(data)->ArmRead();
}
void DelRead(void* data) { WatchOf(data)->reading = false; }
void AddWrite(void* data) {
    WatchOf(data)->writing = true;
    WatchOf(data)->ArmWrite(true);
}
void DelWrite(void* data) { WatchOf(data)->writing = false; }
void Cleanup(void* data) { WatchOf(data)->Detach(); }

}  // namespace

namespace {

// Steady clock, so a change of the system time neither triggers nor delays a deadline. Only
// differences between two values mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

AsioRedisLink::AsioRedisLink(boost::asio::io_context& io, RedisAddress address, int retryMs, std::string name,
                             int deadlineMs)
    : io(io),
      address(std::move(address)),
      retryMs(retryMs),
      name(std::move(name)),
      deadlineMs(deadlineMs),
      retry(io),
      check(io) {}

AsioRedisLink::~AsioRedisLink() {
    // Set before the free below, which runs the callbacks of waiting commands: OnReply still
    // deletes each handler but does not call it.
    silent = true;
    closing = true;
    retry.cancel();
    check.cancel();
    if (context) redisAsyncFree(context);
    context = nullptr;
}

void AsioRedisLink::Open(StateHandler handler) {
    onState = std::move(handler);
    closing = false;
    // With a connection already there, only the state handler is replaced.
    if (!context) Connect();
}

void AsioRedisLink::Connect() {
    redisAsyncContext* c = redisAsyncConnect(address.host.c_str(), address.port);
    // A failure known at once comes back as a context with its error set, which still has to be
    // freed. It is logged once per outage, not on each retry.
    if (!c || c->err) {
        if (!lossLogged) std::fprintf(stderr, "error: cluster link to Redis: %s\n", c ? c->errstr : "out of memory");
        lossLogged = true;
        if (c) redisAsyncFree(c);
        ScheduleRetry();
        return;
    }
    context = c;
    // The static callbacks get back to the link through this pointer, so the link must outlive the
    // context; the destructor frees the context for that reason.
    c->data = this;
    watch = std::make_shared<Watch>(io, c);
    c->ev.data = watch.get();
    c->ev.addRead = AddRead;
    c->ev.delRead = DelRead;
    c->ev.addWrite = AddWrite;
    c->ev.delWrite = DelWrite;
    c->ev.cleanup = Cleanup;
    redisAsyncSetDisconnectCallback(c, OnDisconnect);
    // Last: it waits for the first write event, which says the connection is made.
    redisAsyncSetConnectCallback(c, OnConnect);
    connectingSinceMs = NowMs();
    sentAtMs.clear();
    ScheduleCheck();
}

void AsioRedisLink::ScheduleCheck() {
    if (deadlineMs <= 0) return;
    // A quarter of the deadline, but at least 20 ms: a deadline of 1000 ms is checked every 250
    // ms, so a stalled link is dropped about 1000 to 1250 ms after the wait began. Setting the
    // expiry also cancels an earlier wait, which leaves one chain of checks.
    check.expires_after(std::chrono::milliseconds(std::max(20, deadlineMs / 4)));
    check.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) CheckDeadline();
    });
}

void AsioRedisLink::CheckDeadline() {
    if (!context || closing) return;  // the next Connect looks again
    const int64_t now = NowMs();
    if (!connected && now - connectingSinceMs > deadlineMs)
        return Drop("not connected within " + std::to_string(deadlineMs) + " ms");
    // The front is the oldest unanswered command, so if it is within the deadline the later ones
    // are too.
    if (connected && !sentAtMs.empty() && now - sentAtMs.front() > deadlineMs)
        return Drop("no reply within " + std::to_string(deadlineMs) + " ms");
    ScheduleCheck();
}

void AsioRedisLink::Reset(const std::string& why) {
    // Dropping frees the context, which must not happen underneath a caller that is itself running
    // in one of its callbacks. The state is tested again when the posted work runs, as the
    // connection may have gone by then.
    boost::asio::post(io, [this, why] {
        if (context && !closing) Drop(why);
    });
}

void AsioRedisLink::Drop(const std::string& why) {
    if (!lossLogged)
        std::fprintf(stderr, "error: cluster link to Redis%s%s: %s; connecting again\n", name.empty() ? "" : " ",
                     name.c_str(), why.c_str());
    lossLogged = true;
    // Remembered before the flag is cleared, so that a loss is reported only for a connection that
    // had been reported up.
    const bool wasUp = connected;
    connected = false;  // no command is taken while hiredis answers the waiting ones with nothing
    dropping = true;
    redisAsyncFree(context);
    dropping = false;
    context = nullptr;
    sentAtMs.clear();
    if (wasUp && onState) onState(false);
    ScheduleRetry();
}

void AsioRedisLink::ScheduleRetry() {
    // Close may have been called while the failure was being handled; the link then reports its
    // end instead of trying again.
    if (closing) {
        Closed();
        return;
    }
    retry.expires_after(std::chrono::milliseconds(retryMs));
    retry.async_wait([this](const boost::system::error_code& ec) {
        // Open may have connected while the timer ran, so an existing context is left alone.
        if (!ec && !closing && !context) Connect();
    });
}

void AsioRedisLink::OnConnect(const redisAsyncContext* c, int status) {
    auto* link = static_cast<AsioRedisLink*>(c->data);
    if (status != REDIS_OK) {
        // hiredis frees the context after this.
        if (!link->lossLogged) std::fprintf(stderr, "error: cluster link to Redis: %s\n", c->errstr);
        link->lossLogged = true;
        link->context = nullptr;
        if (!link->silent) link->ScheduleRetry();
        return;
    }
    link->connected = true;
    if (link->lossLogged) std::fprintf(stderr, "cluster link to Redis up again\n");
    link->lossLogged = false;
    if (link->closing) return;
    // Sent before SUBSCRIBE, because a subscribed RESP2 connection accepts hardly any other
    // commands. The empty handler is fine: OnReply still removes the send time.
    if (!link->name.empty()) link->Command({"CLIENT", "SETNAME", link->name}, {});
    if (link->subscription) link->SendSubscribe();
    if (link->onState) link->onState(true);
}

void AsioRedisLink::OnDisconnect(const redisAsyncContext* c, int status) {
    auto* link = static_cast<AsioRedisLink*>(c->data);
    // hiredis frees the context itself after this callback, so the link only forgets it.
    link->context = nullptr;
    link->connected = false;
    link->sentAtMs.clear();
    if (link->silent || link->dropping) return;
    if (link->closing) {
        link->Closed();
        return;
    }
    std::fprintf(stderr, "error: cluster link to Redis lost (%s), connecting again\n",
                 status == REDIS_OK ? "closed by Redis" : c->errstr);
    // OnConnect cleared this flag, so the loss above is always logged, while the failed attempts
    // that follow stay quiet.
    link->lossLogged = true;
    if (link->onState) link->onState(false);
    link->ScheduleRetry();
}

// True means queued, not answered. The arguments go with explicit lengths, so they may hold zero
// bytes, and hiredis copies them into its output buffer before returning.
bool AsioRedisLink::Command(const std::vector<std::string>& args, ReplyHandler onReply) {
    if (!context || !connected || closing) return false;
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    // Owned by hiredis as a raw pointer until OnReply takes it back; if queuing fails no callback
    // comes, so it is deleted here.
    auto* handler = new ReplyHandler(std::move(onReply));
    if (redisAsyncCommandArgv(context, OnReply, handler, static_cast<int>(args.size()), argv.data(), lengths.data()) !=
        REDIS_OK) {
        delete handler;
        return false;
    }
    // Recorded only after success, so each entry matches one coming OnReply.
    sentAtMs.push_back(NowMs());
    return true;
}

void AsioRedisLink::OnReply(redisAsyncContext* c, void* reply, void* data) {
    std::unique_ptr<ReplyHandler> handler(static_cast<ReplyHandler*>(data));
    auto* link = static_cast<AsioRedisLink*>(c->data);
    // Replies come in the order the commands went.
    if (!link->sentAtMs.empty()) link->sentAtMs.pop_front();
    if (link->silent || !*handler) return;
    if (!reply) {
        (*handler)(nullptr);
        return;
    }
    // The handler gets the address of this local value, so it must not keep the pointer after it
    // returns.
    RedisValue value = ValueOfReply(static_cast<redisReply*>(reply));
    (*handler)(&value);
}

void AsioRedisLink::Subscribe(const std::string& channel, MessageHandler onMessage, std::function<void()> onSubscribed) {
    // Stored even when the link is down, since OnConnect sends it from here after each connection.
    subscription = Subscription{channel, std::move(onMessage), std::move(onSubscribed)};
    if (connected) SendSubscribe();
}

// Needs a live context and a stored subscription; both callers check. It bypasses Command, so no
// send time is recorded: OnPushed removes none, and a quiet channel does not count as a late
// reply.
void AsioRedisLink::SendSubscribe() {
    const char* argv[] = {"SUBSCRIBE", subscription->channel.c_str()};
    const size_t lengths[] = {9, subscription->channel.size()};
    // The callback stays registered for every message of the channel; its data is this link.
    redisAsyncCommandArgv(context, OnPushed, this, 2, argv, lengths);
}

void AsioRedisLink::OnPushed(redisAsyncContext*, void* reply, void* data) {
    auto* link = static_cast<AsioRedisLink*>(data);
    if (link->silent || !link->subscription) return;
    PushedReply pushed = ReadPushed(static_cast<redisReply*>(reply));
    if (pushed.kind == PushedReply::Kind::Message && link->subscription->onMessage)
        link->subscription->onMessage(pushed.channel, pushed.payload);
    if (pushed.kind == PushedReply::Kind::Subscribed && link->subscription->onSubscribed)
        link->subscription->onSubscribed();
}

// The deadline check stops here, so a Redis that never answers can keep the handler waiting;
// Node::Stop bounds that with its own 2 s timer. Without an established connection the handler
// runs before Close returns.
void AsioRedisLink::Close(std::function<void()> handler) {
    onClosed = std::move(handler);
    closing = true;
    retry.cancel();
    check.cancel();
    if (context && connected) {
        redisAsyncDisconnect(context);  // ends once the pending replies are in
    } else {
        if (context) redisAsyncFree(context);  // still connecting: nothing was sent
        context = nullptr;
        Closed();
    }
}

void AsioRedisLink::Closed() {
    connected = false;
    // Moved out before the call, so a second arrival here finds nothing and the handler runs once.
    auto handler = std::move(onClosed);
    onClosed = nullptr;
    if (handler) handler();
}

}  // namespace korvish::cluster
