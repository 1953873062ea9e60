#pragma once
// This process as one node of a cluster sharing one Redis: a node number, a heartbeat key that
// lapses when the node dies, a channel per node for messages between nodes, and the primitive the
// live channels route with: deliver a message to the node holding user N's connection.
//
// The bus runs on one io_context of the node's own, driven by one thread, through the
// asynchronous hiredis adapter (AsioRedis): one link publishes queued messages in the order they
// were queued (so what one node sends another arrives in that order) and renews the heartbeat; one
// link is subscribed to this node's channel and hands each message to its handler in arrival
// order; a timer beats: renews this node's key, notices nodes whose key lapsed, removes what they
// had listed (rooms, users) and calls the gone-handlers once for each. The callers' commands,
// which their request paths need answered where they are asked, run on a small pool of blocking
// links; so do the user records and the node's first beat and last sweep.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "server/cluster/RedisLink.h"
#include "server/util/Metrics.h"

namespace korvish::cluster {

struct NodeSettings {
    int heartbeatMs = 1000;  // how often the key is renewed and the others are looked at
    int aliveTtlMs = 4000;   // a node whose key is this old is gone...
    // ...once the key has stayed missing this long: after a restart Redis holds no keys at all
    // until each node renews its own, and a node must not take the others for gone meanwhile.
    int goneGraceMs = 3000;
    // Nodes of one cluster (those sharing one database) know each other through this group's
    // set. Room names and listings are not kept apart by group: one Redis per cluster.
    std::string group;
    int commandLinks = 4;    // Redis connections the callers' commands share
    // The bus's two links give up on a connection that is not made, or whose oldest command has
    // no reply, within this; the subscription is made again when the node's own echo, published
    // each beat, has not come back within it. What was in flight on a link given up is lost, as
    // on any lost link.
    int64_t busDeadlineMs = 3000;
    // A message Redis published to nobody (its node's subscription was being made again, as
    // after a Redis restart) is kept, up to this many and this many bytes per node, and sent
    // again until that node takes it, for at most busDeadlineMs.
    size_t heldPerNode = 4096;
    size_t heldBytesPerNode = 4u << 20;
    int resendMs = 50;  // how often a node that took nothing is tried again
    // Where the callers' commands are timed and their failures counted (/metrics); none: not.
    std::shared_ptr<util::Metrics> metrics;
};

class Node {
public:
    // Called on the bus thread, in arrival order: the sender's node and its message. A handler
    // may run blocking commands (Command) but must not wait for another message of the bus.
    using MessageHandler = std::function<void(const std::string& from, const nlohmann::json& message)>;
    // Called on the bus thread once for each node that stopped renewing its key.
    using GoneHandler = std::function<void(const std::string& node)>;

    // Connects (throws std::runtime_error when Redis cannot be reached) and registers the node.
    Node(RedisAddress address, NodeSettings settings = {});
    // Stops the threads and removes this node's listings.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Before Start: the handler of the messages whose "k" is `kind` (rooms, push, ...), and
    // those told of nodes that are gone. They must outlive the node's threads (Stop them first).
    void Handle(const std::string& kind, MessageHandler handler);
    void WhenGone(GoneHandler handler);
    // Starts delivering: returns once this node's subscription is in place (or, if Redis does not
    // confirm it within 5 s, with an error logged). Stop sends what is queued, then ends the bus;
    // it is idempotent and the destructor calls it.
    void Start();
    void Stop();

    const std::string& id() const { return nodeId; }
    // Queues `message` for `node` (this node's own number included); never blocks on Redis.
    void Send(const std::string& node, const nlohmann::json& message);
    // Records that this node holds user N's connection / no longer does.
    void HoldUser(int32_t userId);
    void ReleaseUser(int32_t userId);
    // The node holding user N's connection, if any.
    std::optional<std::string> NodeOfUser(int32_t userId);
    // Sends `message` to the node holding user N's connection; false when no node holds it.
    bool SendToUser(int32_t userId, const nlohmann::json& message);

    // One command on one of the node's command links (a free one when there is one). An EVAL
    // runs as EVALSHA once Redis has the script, so its text is not sent each time.
    RedisValue Command(const std::vector<std::string>& args);
    // The set of this node's group in Redis.
    std::string NodesKey() const { return "korvish:nodes:" + settings.group; }
    // The other nodes of the group seen alive at the last heartbeat.
    std::vector<std::string> Others() const;
    // Messages queued and not yet published (monitoring).
    size_t Backlog() const;
    // Why the bus is not whole (a link down, or the node's echo not heard back), or "" when it is.
    std::string BusTrouble() const;

    struct Bus;

private:
    void Beat();
    // On the bus thread:
    void Flush();
    struct Held;
    void Publish(const std::string& channel, Held message);
    void Hold(const std::string& channel, Held message);
    void Resend();
    void ScheduleResend();
    void DropHeld(const std::string& channel, const char* why);
    void Dispatch(const std::string& payload);
    void ScheduleBeat();
    void BeatAsync();
    void BeatChecked(std::vector<std::string> others, std::vector<long long> answers);
    void BeatSettled(std::set<std::string> now, std::vector<std::string> gone);
    void BeatFailed(const char* what);
    void Echo();
    void HeardEcho(const nlohmann::json& message);

    RedisAddress address;
    NodeSettings settings;
    std::string nodeId;
    std::map<std::string, MessageHandler> handlers;
    std::vector<GoneHandler> goneHandlers;

    std::mutex commandMutex;
    RedisLink commands;   // the first beat's, the last sweep's and the user records'
    struct CommandLink {
        explicit CommandLink(const RedisAddress& address) : link(address) {}
        std::mutex mutex;
        RedisLink link;
    };
    std::vector<std::unique_ptr<CommandLink>> pool;
    std::atomic<size_t> nextLink{0};
    std::mutex shaMutex;
    std::map<std::string, std::string> shaOf;  // script text -> its digest in Redis
    RedisValue RunOn(RedisLink& link, const std::vector<std::string>& args);
    RedisValue CommandOnPool(const std::vector<std::string>& args);

    mutable std::mutex queueMutex;
    std::deque<std::pair<std::string, std::string>> outbox;  // channel, payload
    bool flushPosted = false;
    std::atomic<size_t> inFlight{0};  // published, not yet answered by Redis
    // On the bus thread: what Redis published to nobody, by channel, in queue order (by `seq`),
    // until its node takes it. While a channel holds anything, newer messages to it wait behind.
    struct Held {
        uint64_t seq = 0;
        std::string payload;
        int64_t untilMs = 0;  // dropped when not taken by then
    };
    struct HeldFor {
        std::deque<Held> messages;
        size_t bytes = 0;
        bool trying = false;  // its oldest (tryingSeq) is published, its answer not yet in
        uint64_t tryingSeq = 0;
        bool fullLogged = false;
    };
    std::map<std::string, HeldFor> held;
    uint64_t nextSeq = 0;
    bool resendScheduled = false;
    std::atomic<size_t> heldCount{0};

    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    mutable std::mutex beatMutex;
    std::set<std::string> alive;   // other nodes seen alive
    std::map<std::string, int64_t> missingSince;  // on the bus thread: nodes whose key is missing, since when
    // On the bus thread: the oldest echo Redis took and this node has not heard back (0: none).
    int64_t echoUnheardSinceMs = 0;
    int64_t echoHeardAtMs = 0;  // when the newest echo heard back was sent
    std::atomic<bool> publishUp{false}, subscriptionUp{false}, echoLate{false};
    std::unique_ptr<Bus> bus;
};

// The channel a node listens on.
std::string ChannelOf(const std::string& node);

}  // namespace korvish::cluster
