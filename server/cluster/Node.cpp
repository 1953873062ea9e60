/*
 * Joins this process to the cluster through Redis, with one thread each for publishing,
 * subscribing and heartbeats. Send only fills the outbox; the publisher drains it to the target's
 * channel, where that node's subscriber picks a handler by "k". Beat renews this node's key,
 * sweeps lapsed nodes and reports those it had seen alive. Handlers are read without a lock, so
 * they must be registered before Start. The callers' commands use a pool of links apart from the
 * one that heartbeats and user records share.
 */
#include "server/cluster/Node.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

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

// Has no "from", which Send puts in each message, so a sent message cannot equal it.
const char* kStopMarker = "{\"stop\":true}";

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

void Node::Start() {
    if (started.load()) return;
    // Runs on the caller's thread, before any other is started, so a failure here throws out of
    // Start with nothing to join.
    Beat();
    // Subscribed before anything is sent here: a message to this node is never published to nobody.
    std::mutex m;
    std::condition_variable cv;
    bool subscribed = false;
    subscriber = std::thread([this, &m, &cv, &subscribed] {
        RedisLink link(this->address);
        try {
            link.Run({"SUBSCRIBE", ChannelOf(nodeId)});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: cluster subscription failed: %s\n", e.what());
        }
        {
            std::lock_guard lock(m);
            // Set after a failure too, otherwise Start would wait forever.
            subscribed = true;
        }
        cv.notify_all();
        while (!stopping.load()) {
            RedisValue v;
            try {
                v = link.Read();
            } catch (const std::exception& e) {
                if (stopping.load()) break;
                std::fprintf(stderr, "error: cluster subscription lost, subscribing again: %s\n", e.what());
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                try {
                    // A subscription belongs to its connection, and the failed read dropped that
                    // one, so it has to be made again. Redis does not keep what was published in
                    // between.
                    link.Run({"SUBSCRIBE", ChannelOf(nodeId)});
                } catch (...) {
                }
                continue;
            }
            // A published message arrives as three items: "message", the channel and the payload.
            if (v.kind != RedisValue::Kind::Array || v.items.size() != 3 || v.items[0].text != "message") continue;
            const std::string& payload = v.items[2].text;
            if (payload == kStopMarker) continue;
            // With exceptions off, malformed text gives a discarded value, which is not an object
            // and is skipped below.
            auto parsed = nlohmann::json::parse(payload, nullptr, false);
            if (!parsed.is_object() || !parsed.contains("from") || !parsed["from"].is_string()) continue;
            auto handler = parsed.contains("k") && parsed["k"].is_string() ? handlers.find(parsed["k"].get<std::string>())
                                                                            : handlers.end();
            if (handler == handlers.end()) continue;
            try {
                // An exception leaving the thread's function would end the process, so a handler's
                // failure is logged and the next message read.
                handler->second(parsed["from"].get<std::string>(), parsed);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: cluster message not handled: %s\n", e.what());
            }
        }
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return subscribed; });
    }
    publisher = std::thread([this] { PublishRoutine(); });
    heartbeat = std::thread([this] { HeartbeatRoutine(); });
    started = true;
}

void Node::Stop() {
    // The exchange lets one caller through; a second Stop, or one without a Start, returns here.
    if (!started.exchange(false)) return;
    {
        std::lock_guard lock(queueMutex);
        // Set under the queue's mutex so that the publisher cannot miss it between testing its
        // condition and going to sleep.
        stopping = true;
        // Wakes the subscriber, which blocks reading its channel.
        outbox.emplace_back(ChannelOf(nodeId), kStopMarker);
    }
    queued.notify_all();
    beatWake.notify_all();
    // Joined before the subscriber, since it is the publisher that sends the marker which wakes
    // it.
    if (publisher.joinable()) publisher.join();
    if (heartbeat.joinable()) heartbeat.join();
    if (subscriber.joinable()) subscriber.join();
    try {
        std::lock_guard lock(commandMutex);
        // Done after the heartbeat has ended, as a later beat would register the node again. The
        // sweep also takes it out of the group's set, which is how the others notice.
        commands.Run({"DEL", "korvish:alive:" + nodeId});
        commands.Run({"EVAL", std::string(kUnlistFunction) + kSweepBody, "0", nodeId, NodesKey()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: cluster listings not removed: %s\n", e.what());
    }
}

void Node::Send(const std::string& node, const nlohmann::json& message) {
    nlohmann::json m = message;
    // Replaces any "from" the caller set. The message must be an object or null; indexing another
    // JSON type by name throws.
    m["from"] = nodeId;
    {
        std::lock_guard lock(queueMutex);
        outbox.emplace_back(ChannelOf(node), m.dump());
    }
    queued.notify_one();
}

size_t Node::Backlog() const {
    std::lock_guard lock(queueMutex);
    return outbox.size();
}

void Node::PublishRoutine() {
    RedisLink link(address);
    for (;;) {
        std::vector<std::vector<std::string>> batch;
        {
            std::unique_lock lock(queueMutex);
            queued.wait(lock, [&] { return !outbox.empty() || stopping.load(); });
            // The wait ends on an empty queue only when stopping, so what was queued before Stop
            // is taken out first.
            if (outbox.empty()) return;
            // Moved out under the lock and sent without it, so Send does not wait for Redis. 300
            // queued messages go as 256, then 44.
            while (!outbox.empty() && batch.size() < 256) {
                batch.push_back({"PUBLISH", std::move(outbox.front().first), std::move(outbox.front().second)});
                outbox.pop_front();
            }
        }
        // One pipeline per batch: the order of the queue is the order Redis publishes in.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                link.Pipeline(batch);
                break;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: cluster publish failed: %s\n", e.what());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::lock_guard lock(queueMutex);
        if (stopping.load() && outbox.empty()) return;
    }
}

void Node::Beat() {
    std::vector<std::string> gone;
    {
        std::lock_guard lock(commandMutex);
        commands.Pipeline({{"SET", "korvish:alive:" + nodeId, "1", "PX", std::to_string(settings.aliveTtlMs)},
                           {"SADD", NodesKey(), nodeId}});
        RedisValue nodes = commands.Run({"SMEMBERS", NodesKey()});
        std::vector<std::vector<std::string>> checks;
        for (const auto& n : nodes.items)
            if (n.text != nodeId) checks.push_back({"EXISTS", "korvish:alive:" + n.text});
        auto answers = commands.Pipeline(checks);
        size_t i = 0;
        std::set<std::string> now;
        for (const auto& n : nodes.items) {
            // Must skip the same entry as the loop that built the checks, to keep answers aligned:
            // for A, this node, B, the answers are A's, then B's.
            if (n.text == nodeId) continue;
            if (answers[i++].integer == 1) now.insert(n.text);
            else gone.push_back(n.text);
        }
        // Also run for lapsed nodes this one never saw alive, such as those left from before it
        // started.
        for (const auto& n : gone) commands.Run({"EVAL", std::string(kUnlistFunction) + kSweepBody, "0", n, NodesKey()});
        // A node seen alive before and now gone (or swept by another node meanwhile).
        std::lock_guard beat(beatMutex);
        for (const auto& n : alive)
            if (!now.count(n) && std::find(gone.begin(), gone.end(), n) == gone.end()) gone.push_back(n);
        // Keeps only nodes seen alive at the last beat, so each loss is reported once. With A and
        // B alive before, A and C in the set and only A's key present, gone is C, then C and B,
        // and finally B.
        for (auto it = gone.begin(); it != gone.end();)
            it = alive.count(*it) ? it + 1 : gone.erase(it);
        alive = std::move(now);
    }
    // Both mutexes are released by now, so a handler may call Others or HoldUser without deadlock.
    for (const auto& n : gone)
        for (const auto& handler : goneHandlers) handler(n);
}

void Node::HeartbeatRoutine() {
    while (!stopping.load()) {
        {
            std::unique_lock lock(beatMutex);
            // The condition makes Stop end the wait early and keeps a spurious wakeup from causing
            // an extra beat.
            beatWake.wait_for(lock, std::chrono::milliseconds(settings.heartbeatMs), [&] { return stopping.load(); });
        }
        if (stopping.load()) break;
        try {
            Beat();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: cluster heartbeat failed: %s\n", e.what());
        }
    }
}

std::vector<std::string> Node::Others() const {
    std::lock_guard lock(beatMutex);
    return {alive.begin(), alive.end()};
}

RedisValue Node::Command(const std::vector<std::string>& args) {
    // A free link when there is one, else the next in turn.
    const size_t start = nextLink.fetch_add(1);
    // With four links and start 6, links 2, 3, 0 and 1 are tried, then link 2 is waited for.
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
