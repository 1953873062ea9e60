#pragma once
// This process as one node of a cluster sharing one Redis: a node number, a heartbeat key that
// lapses when the node dies, a channel per node for messages between nodes, and the primitive the
// live channels route with: deliver a message to the node holding user N's connection.
//
// Threads: a publisher sends queued messages in the order they were queued (so what one node sends
// another arrives in that order); a subscriber hands each message for this node to the handler in
// arrival order; a heartbeat renews this node's key, notices nodes whose key lapsed, calls the
// gone-handler once for each and removes what they had listed (rooms, users). Commands of the
// callers run on one guarded link.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/cluster/RedisLink.h"

namespace korvish::cluster {

struct NodeSettings {
    int heartbeatMs = 1000;  // how often the key is renewed and the others are looked at
    int aliveTtlMs = 4000;   // a node whose key is this old is gone
    // Nodes of one cluster (those sharing one database) know each other through this group's
    // set. Room names and listings are not kept apart by group: one Redis per cluster.
    std::string group;
    int commandLinks = 4;    // Redis connections the callers' commands share
};

class Node {
public:
    // Called on the subscriber thread, in arrival order: the sender's node and its message.
    using MessageHandler = std::function<void(const std::string& from, const nlohmann::json& message)>;
    // Called on the heartbeat thread once for each node that stopped renewing its key.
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
    // Starts delivering. Stop is idempotent; the destructor calls it.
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

private:
    void PublishRoutine();
    void SubscribeRoutine();
    void HeartbeatRoutine();
    void Beat();

    RedisAddress address;
    NodeSettings settings;
    std::string nodeId;
    std::map<std::string, MessageHandler> handlers;
    std::vector<GoneHandler> goneHandlers;

    std::mutex commandMutex;
    RedisLink commands;   // the heartbeat's and the user records'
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

    mutable std::mutex queueMutex;
    std::condition_variable queued;
    std::deque<std::pair<std::string, std::string>> outbox;  // channel, payload

    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    mutable std::mutex beatMutex;
    std::condition_variable beatWake;
    std::set<std::string> alive;   // other nodes seen alive
    std::thread publisher, subscriber, heartbeat;
};

// The channel a node listens on.
std::string ChannelOf(const std::string& node);

}  // namespace korvish::cluster
