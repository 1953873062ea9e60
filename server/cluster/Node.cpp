#include "server/cluster/Node.h"
#include "server/cluster/MessageFields.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <thread>

#include "server/cluster/AsioRedis.h"
#include "server/cluster/Scripts.h"

namespace korvish::cluster {

namespace {

std::string NewNodeId() {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) id += hex[random() % 16];
    return id;
}

}  // namespace

std::string ChannelOf(const std::string& node) { return "korvish:node:" + node; }

Node::Node(RedisAddress address, NodeSettings settings)
    : address(address), settings(settings), nodeId(NewNodeId()), commands(address) {
    // Makes the constructor throw when Redis is unreachable; the pool's links connect at their
    // first command.
    commands.Run({"PING"});
    // At least one link, because Command takes an index modulo the pool's size.
    for (int i = 0; i < std::max(1, settings.commandLinks); ++i) pool.push_back(std::make_unique<CommandLink>(address));
}

Node::~Node() { Stop(); }

void Node::Handle(const std::string& kind, MessageHandler handler) { handlers[kind] = std::move(handler); }

void Node::WhenGone(GoneHandler handler) { goneHandlers.push_back(std::move(handler)); }

struct Node::Bus {
    Bus(const RedisAddress& address, const std::string& node, int deadlineMs)
        : work(boost::asio::make_work_guard(io)),
          publish(io, address, 200, "korvish:" + node + ":publish", deadlineMs),
          subscription(io, address, 200, "korvish:" + node + ":subscribe", deadlineMs),
          beat(io),
          resend(io),
          ending(io) {}
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    AsioRedisLink publish;       // messages out and the heartbeat
    AsioRedisLink subscription;  // this node's channel
    boost::asio::steady_timer beat;
    boost::asio::steady_timer resend;  // tries the nodes that took nothing again
    boost::asio::steady_timer ending;  // bounds the wait for the last replies at Stop
    bool publishLossLogged = false;
    std::thread thread;
};

void Node::Start() {
    if (started.load()) return;
    Beat();
    stopping = false;
    {
        std::lock_guard lock(queueMutex);
        bus = std::make_unique<Bus>(address, nodeId, settings.busDeadlineMs);
        flushPosted = false;
    }
    // Subscribed before anything is sent here: a message to this node is never published to nobody.
    auto subscribed = std::make_shared<std::promise<void>>();
    auto confirmed = std::make_shared<bool>(false);
    std::future<void> subscribedFuture = subscribed->get_future();
    boost::asio::post(bus->io, [this, subscribed, confirmed] {
        bus->publish.Open([this](bool up) {
            publishUp = up;
            if (!up) return;
            bus->publishLossLogged = false;
            Flush();  // what was queued while the link was down
        });
        bus->subscription.Subscribe(
            ChannelOf(nodeId), [this](const std::string&, const std::string& payload) { Dispatch(payload); },
            [this, subscribed, confirmed] {
                subscriptionUp = true;
                echoUnheardSinceMs = 0;  // what was published before this subscription is not heard
                if (*confirmed) return;
                *confirmed = true;
                subscribed->set_value();
            });
        bus->subscription.Open([this](bool up) {
            if (!up) subscriptionUp = false;
        });
        ScheduleBeat();
    });
    bus->thread = std::thread([this] { bus->io.run(); });
    if (subscribedFuture.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        std::fprintf(stderr, "error: cluster subscription failed: not confirmed by Redis within 5 s\n");
    started = true;
}

void Node::Stop() {
    if (!started.exchange(false)) return;
    stopping = true;
    boost::asio::post(bus->io, [this] {
        bus->beat.cancel();
        bus->resend.cancel();
        Flush();
        for (auto it = held.begin(); it != held.end();) DropHeld((it++)->first, "this node is stopping");
        // Redis that does not answer any more does not hold the stop up for long.
        bus->ending.expires_after(std::chrono::seconds(2));
        bus->ending.async_wait([this](const boost::system::error_code& ec) {
            if (!ec) bus->io.stop();
        });
        auto open = std::make_shared<int>(2);
        auto closed = [this, open] {
            if (--*open == 0) bus->ending.cancel();
        };
        bus->publish.Close(closed);
        bus->subscription.Close(closed);
        bus->work.reset();
    });
    bus->thread.join();
    std::unique_ptr<Bus> ended;
    {
        std::lock_guard lock(queueMutex);
        ended = std::move(bus);
    }
    ended.reset();
    try {
        std::lock_guard lock(commandMutex);
        commands.Run({"DEL", "korvish:alive:" + nodeId});
        commands.Run({"EVAL", std::string(kUnlistFunction) + kSweepBody, "0", nodeId, NodesKey()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: cluster listings not removed: %s\n", e.what());
    }
}

void Node::Send(const std::string& node, const nlohmann::json& message) {
    nlohmann::json m = message;
    m["from"] = nodeId;
    std::lock_guard lock(queueMutex);
    outbox.emplace_back(ChannelOf(node), m.dump());
    if (bus && !flushPosted) {
        flushPosted = true;
        boost::asio::post(bus->io, [this] { Flush(); });
    }
}

size_t Node::Backlog() const {
    std::lock_guard lock(queueMutex);
    return outbox.size() + inFlight.load() + heldCount.load();
}

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Node::Flush() {
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard lock(queueMutex);
        flushPosted = false;
        // While the link is down the messages wait; it flushes them when it is up again.
        if (!bus->publish.Connected()) return;
        batch.swap(outbox);
    }
    // One link, commands in queue order: the order of the queue is the order Redis publishes in.
    const int64_t until = SteadyMs() + settings.busDeadlineMs;
    for (auto& [channel, payload] : batch) {
        Held m{nextSeq++, std::move(payload), until};
        if (held.count(channel)) Hold(channel, std::move(m));  // behind the older ones
        else Publish(channel, std::move(m));
    }
}

// Redis answers a PUBLISH with the number of subscribers that got it. None: the node's
// subscription is being made again (after a Redis restart or a dropped link), and nobody got the
// message, so sending it again cannot deliver it twice. What a link lost in flight cannot be told
// apart from what was delivered, and is not sent again.
void Node::Publish(const std::string& channel, Held message) {
    ++inFlight;
    auto kept = std::make_shared<Held>(std::move(message));
    const uint64_t seq = kept->seq;
    bool queuedOnLink = bus->publish.Command({"PUBLISH", channel, kept->payload}, [this, channel, kept](const RedisValue* reply) {
        --inFlight;
        auto it = held.find(channel);
        const bool tried = it != held.end() && it->second.trying && it->second.tryingSeq == kept->seq;
        if (tried) it->second.trying = false;
        if (reply && reply->kind == RedisValue::Kind::Integer && reply->integer == 0 && !stopping.load()) {
            Hold(channel, std::move(*kept));
            ScheduleResend();
            return;
        }
        if (tried) Resend();  // taken (or lost with its link): the next one at once
        if (reply && reply->kind != RedisValue::Kind::Error) return;
        if (bus->publishLossLogged) return;
        bus->publishLossLogged = true;
        std::fprintf(stderr, "error: cluster publish failed: %s\n", reply ? reply->text.c_str() : "link lost");
    });
    if (!queuedOnLink) {
        --inFlight;
        auto it = held.find(channel);
        if (it != held.end() && it->second.tryingSeq == seq) it->second.trying = false;
    }
}

void Node::Hold(const std::string& channel, Held message) {
    HeldFor& h = held[channel];
    if (h.messages.size() >= settings.heldPerNode || h.bytes + message.payload.size() > settings.heldBytesPerNode) {
        if (!h.fullLogged)
            std::fprintf(stderr, "error: cluster: messages to %s dropped: %zu already wait for it to listen again\n",
                         channel.c_str(), h.messages.size());
        h.fullLogged = true;
        return;
    }
    // In queue order: an answer of none may come for a message sent before others now waiting.
    auto at = std::upper_bound(h.messages.begin(), h.messages.end(), message.seq,
                               [](uint64_t s, const Held& m) { return s < m.seq; });
    h.bytes += message.payload.size();
    h.messages.insert(at, std::move(message));
    ++heldCount;
}

void Node::DropHeld(const std::string& channel, const char* why) {
    auto it = held.find(channel);
    if (it == held.end()) return;
    if (!it->second.messages.empty())
        std::fprintf(stderr, "error: cluster: %zu messages to %s dropped: %s\n", it->second.messages.size(),
                     channel.c_str(), why);
    heldCount -= it->second.messages.size();
    held.erase(it);
}

void Node::ScheduleResend() {
    if (resendScheduled || stopping.load()) return;
    resendScheduled = true;
    bus->resend.expires_after(std::chrono::milliseconds(settings.resendMs));
    bus->resend.async_wait([this](const boost::system::error_code& ec) {
        resendScheduled = false;
        if (!ec && !stopping.load()) Resend();
    });
}

// The oldest message of each channel that waits is published again, one at a time per channel:
// the next goes when Redis says this one was taken, so the node gets them in their order.
void Node::Resend() {
    const int64_t now = SteadyMs();
    std::vector<std::string> late;
    for (auto it = held.begin(); it != held.end();) {
        HeldFor& h = it->second;
        if (h.trying) {
            ++it;
            continue;
        }
        if (h.messages.empty()) {
            it = held.erase(it);
            continue;
        }
        if (h.messages.front().untilMs <= now) {
            late.push_back(it->first);
            ++it;
            continue;
        }
        if (bus->publish.Connected()) {
            Held m = std::move(h.messages.front());
            h.messages.pop_front();
            h.bytes -= m.payload.size();
            --heldCount;
            h.trying = true;
            h.tryingSeq = m.seq;
            Publish(it->first, std::move(m));
        }
        ++it;
    }
    for (const auto& channel : late)
        DropHeld(channel, ("not taken within " + std::to_string(settings.busDeadlineMs) + " ms").c_str());
    if (!held.empty()) ScheduleResend();
}

void Node::Dispatch(const std::string& payload) {
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("from") || !parsed["from"].is_string()) return;
    if (parsed.value("k", "") == "echo") return HeardEcho(parsed);
    auto handler = parsed.contains("k") && parsed["k"].is_string() ? handlers.find(parsed["k"].get<std::string>())
                                                                    : handlers.end();
    if (handler == handlers.end()) return;
    try {
        handler->second(parsed["from"].get<std::string>(), parsed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: cluster message not handled: %s\n", e.what());
    }
}

// The first beat, before the bus runs, on the blocking link.
void Node::Beat() {
    std::lock_guard lock(commandMutex);
    commands.Pipeline({{"SET", "korvish:alive:" + nodeId, "1", "PX", std::to_string(settings.aliveTtlMs)},
                       {"SADD", NodesKey(), nodeId}});
    RedisValue nodes = commands.Run({"SMEMBERS", NodesKey()});
    std::vector<std::vector<std::string>> checks;
    std::vector<std::string> others;
    for (const auto& n : nodes.items)
        if (n.text != nodeId) {
            others.push_back(n.text);
            checks.push_back({"EXISTS", "korvish:alive:" + n.text});
        }
    auto answers = commands.Pipeline(checks);
    std::set<std::string> now;
    for (size_t i = 0; i < others.size(); ++i) {
        if (answers[i].integer == 1) now.insert(others[i]);
        else commands.Run({"EVAL", std::string(kUnlistFunction) + kSweepBody, "0", others[i], NodesKey()});
    }
    std::lock_guard beat(beatMutex);
    alive = std::move(now);
}

void Node::ScheduleBeat() {
    bus->beat.expires_after(std::chrono::milliseconds(settings.heartbeatMs));
    bus->beat.async_wait([this](const boost::system::error_code& ec) {
        if (!ec && !stopping.load()) BeatAsync();
    });
}

void Node::BeatFailed(const char* what) {
    std::fprintf(stderr, "error: cluster heartbeat failed: %s\n", what);
    if (!stopping.load()) ScheduleBeat();
}

// A message to this node's own channel each beat: the subscription is whole when it comes back.
// A subscription can look up and hear nothing (its socket open, the path black-holed), and no
// reply of its own would say so.
void Node::Echo() {
    const int64_t now = SteadyMs();
    if (echoUnheardSinceMs && now - echoUnheardSinceMs > settings.busDeadlineMs) {
        echoUnheardSinceMs = 0;
        echoLate = true;
        bus->subscription.Reset("this node's own message not heard back within " +
                                std::to_string(settings.busDeadlineMs) + " ms");
    }
    nlohmann::json echo{{"k", "echo"}, {"from", nodeId}, {"at", now}};
    bus->publish.Command({"PUBLISH", ChannelOf(nodeId), echo.dump()}, [this, now](const RedisValue* reply) {
        // Taken by Redis for a subscriber (this node's): it must come back. Heard already (the
        // subscription may read before the publisher), or a later one heard, counts as back.
        if (!reply || reply->kind != RedisValue::Kind::Integer || reply->integer < 1) return;
        if (echoHeardAtMs >= now || echoUnheardSinceMs) return;
        echoUnheardSinceMs = now;
    });
}

void Node::HeardEcho(const nlohmann::json& message) {
    if (message.value("from", "") != nodeId) return;
    const int64_t at = WholeOr(message, "at", int64_t{0});
    echoHeardAtMs = std::max(echoHeardAtMs, at);
    if (echoUnheardSinceMs && at >= echoUnheardSinceMs) echoUnheardSinceMs = 0;
    echoLate = false;
}

std::string Node::BusTrouble() const {
    if (!started.load()) return "";
    if (!publishUp.load()) return "the bus's publishing link is down";
    if (!subscriptionUp.load()) return "the bus's subscription is down";
    if (echoLate.load()) return "the bus's messages do not come back";
    return "";
}

// Renews this node's key, then asks for each other node's; one step per reply, on the bus.
void Node::BeatAsync() {
    Echo();
    AsioRedisLink& link = bus->publish;
    auto ignore = [](const RedisValue*) {};
    if (!link.Command({"SET", "korvish:alive:" + nodeId, "1", "PX", std::to_string(settings.aliveTtlMs)}, ignore) ||
        !link.Command({"SADD", NodesKey(), nodeId}, ignore) ||
        !link.Command({"SMEMBERS", NodesKey()}, [this](const RedisValue* nodes) {
            if (!nodes || nodes->kind != RedisValue::Kind::Array) return BeatFailed(nodes ? nodes->text.c_str() : "link lost");
            std::vector<std::string> others;
            for (const auto& n : nodes->items)
                if (n.text != nodeId) others.push_back(n.text);
            if (others.empty()) return BeatChecked({}, {});
            auto answers = std::make_shared<std::vector<long long>>(others.size(), -1);
            auto left = std::make_shared<size_t>(others.size());
            auto names = std::make_shared<std::vector<std::string>>(others);
            for (size_t i = 0; i < others.size(); ++i) {
                bool sent = bus->publish.Command({"EXISTS", "korvish:alive:" + others[i]}, [this, i, answers, left, names](const RedisValue* r) {
                    if (r && r->kind == RedisValue::Kind::Integer) (*answers)[i] = r->integer;
                    if (--*left == 0) BeatChecked(*names, *answers);
                });
                if (!sent && --*left == 0) BeatChecked(*names, *answers);
            }
        }))
        BeatFailed("not connected to Redis");
}

void Node::BeatChecked(std::vector<std::string> others, std::vector<long long> answers) {
    std::set<std::string> now;
    std::vector<std::string> gone;
    const int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    for (size_t i = 0; i < others.size(); ++i) {
        if (answers[i] < 0) return BeatFailed("no answer about a node");
        if (answers[i] == 1) {
            missingSince.erase(others[i]);
            now.insert(others[i]);
            continue;
        }
        // Missing for less than the grace: not known to be gone yet (Redis may have restarted
        // and the node not yet renewed its key); it counts as it did before.
        auto [it, first] = missingSince.emplace(others[i], t);
        (void)first;
        if (t - it->second < settings.goneGraceMs) {
            std::lock_guard beat(beatMutex);
            if (alive.count(others[i])) now.insert(others[i]);
            continue;
        }
        missingSince.erase(it);
        gone.push_back(others[i]);
    }
    // A node seen alive that is not even a member any more (Redis restarted empty, and it has not
    // added itself again yet) gets the same grace before it counts as gone.
    std::set<std::string> before;
    {
        std::lock_guard beat(beatMutex);
        before = alive;
    }
    for (const auto& n : before) {
        if (std::find(others.begin(), others.end(), n) != others.end()) continue;
        auto [it, first] = missingSince.emplace(n, t);
        (void)first;
        if (t - it->second < settings.goneGraceMs) now.insert(n);
        else missingSince.erase(it);
    }
    for (auto it = missingSince.begin(); it != missingSince.end();)
        it = before.count(it->first) || std::find(others.begin(), others.end(), it->first) != others.end()
                 ? std::next(it)
                 : missingSince.erase(it);
    if (gone.empty()) return BeatSettled(std::move(now), {});
    // Each lapsed node's listings are removed before anyone is told it is gone.
    auto left = std::make_shared<size_t>(gone.size());
    auto failed = std::make_shared<bool>(false);
    auto state = std::make_shared<std::pair<std::set<std::string>, std::vector<std::string>>>(std::move(now), gone);
    for (const auto& n : gone) {
        auto swept = [this, left, failed, state](const RedisValue* r) {
            if (!r || r->kind == RedisValue::Kind::Error) *failed = true;
            if (--*left) return;
            if (*failed) return BeatFailed("sweep of a gone node not done");
            BeatSettled(std::move(state->first), std::move(state->second));
        };
        if (!bus->publish.Command({"EVAL", std::string(kUnlistFunction) + kSweepBody, "0", n, NodesKey()}, swept))
            swept(nullptr);
    }
}

void Node::BeatSettled(std::set<std::string> now, std::vector<std::string> gone) {
    {
        // A node seen alive before and now gone (or swept by another node meanwhile).
        std::lock_guard beat(beatMutex);
        for (const auto& n : alive)
            if (!now.count(n) && std::find(gone.begin(), gone.end(), n) == gone.end()) gone.push_back(n);
        for (auto it = gone.begin(); it != gone.end();)
            it = alive.count(*it) ? it + 1 : gone.erase(it);
        alive = std::move(now);
    }
    for (const auto& n : gone) DropHeld(ChannelOf(n), "the node is gone");
    for (const auto& n : gone)
        for (const auto& handler : goneHandlers) handler(n);
    if (!stopping.load()) ScheduleBeat();
}

std::vector<std::string> Node::Others() const {
    std::lock_guard lock(beatMutex);
    return {alive.begin(), alive.end()};
}

RedisValue Node::Command(const std::vector<std::string>& args) {
    if (!settings.metrics) return CommandOnPool(args);
    const auto started = std::chrono::steady_clock::now();
    try {
        RedisValue v = CommandOnPool(args);
        settings.metrics->Observe("korvish_redis_command_seconds", "",
                                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return v;
    } catch (const std::exception&) {
        settings.metrics->Count("korvish_redis_errors_total");
        throw;
    }
}

RedisValue Node::CommandOnPool(const std::vector<std::string>& args) {
    // A free link when there is one, else the next in turn.
    const size_t start = nextLink.fetch_add(1);
    for (size_t i = 0; i < pool.size(); ++i) {
        CommandLink& c = *pool[(start + i) % pool.size()];
        std::unique_lock lock(c.mutex, std::try_to_lock);
        if (lock.owns_lock()) return RunOn(c.link, args);
    }
    CommandLink& c = *pool[start % pool.size()];
    std::lock_guard lock(c.mutex);
    return RunOn(c.link, args);
}

RedisValue Node::RunOn(RedisLink& link, const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "EVAL") return link.Run(args);
    std::string sha;
    {
        std::lock_guard lock(shaMutex);
        auto it = shaOf.find(args[1]);
        if (it != shaOf.end()) sha = it->second;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sha.empty()) {
            sha = link.Run({"SCRIPT", "LOAD", args[1]}).text;
            // Not held during the load: two links may load the same script at once, but the digest
            // depends only on the text.
            std::lock_guard lock(shaMutex);
            shaOf[args[1]] = sha;
        }
        std::vector<std::string> call = args;
        // EVALSHA takes the digest where EVAL takes the text; the key count and arguments stay as
        // they are.
        call[0] = "EVALSHA";
        call[1] = sha;
        try {
            return link.Run(call);
        } catch (const std::runtime_error& e) {
            // Redis restarted or its scripts were flushed: load it again, once.
            if (std::string(e.what()).find("NOSCRIPT") == std::string::npos) throw;
            sha.clear();
        }
    }
    // Reached when the script was missing both times; a plain EVAL carries its own text.
    return link.Run(args);
}

void Node::HoldUser(int32_t userId) {
    std::string u = std::to_string(userId);
    std::lock_guard lock(commandMutex);
    // The latest node to hold the user wins; the set tells the sweep which users to look at.
    commands.Pipeline({{"SET", "korvish:user:" + u, nodeId}, {"SADD", "korvish:nodeusers:" + nodeId, u}});
}

void Node::ReleaseUser(int32_t userId) {
    std::string u = std::to_string(userId);
    std::lock_guard lock(commandMutex);
    // Compared and deleted in one script: if the user has moved from node A to B, A's late release
    // leaves B's record in place.
    commands.Run({"EVAL",
                  "if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) end "
                  "redis.call('SREM', 'korvish:nodeusers:' .. ARGV[1], ARGV[2]) return 1",
                  "1", "korvish:user:" + u, nodeId, u});
}

std::optional<std::string> Node::NodeOfUser(int32_t userId) {
    RedisValue v = Command({"GET", "korvish:user:" + std::to_string(userId)});
    if (v.kind != RedisValue::Kind::Text) return std::nullopt;
    return v.text;
}

bool Node::SendToUser(int32_t userId, const nlohmann::json& message) {
    auto node = NodeOfUser(userId);
    if (!node) return false;
    Send(*node, message);
    // True means queued, not delivered; the user may have moved since the lookup.
    return true;
}

}  // namespace korvish::cluster
