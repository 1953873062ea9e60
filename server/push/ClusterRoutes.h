#pragma once
// The push channel on a node of a cluster. The node's own connections stay in its hub; the
// cluster's Redis holds each device's token (the same on every node), the connection holding
// each token, the messages waiting for a device connected nowhere (taken at once, with the
// connection's record, by the node the device connects to) and the marks that recognise repeats
// (ClusterScripts.h). A message for a device connected to another node goes there over the bus;
// that node places it (delivered, or back to waiting when the device has just gone) and tells the
// sender's node, which answers the sender. A node that does not answer within `answerMs` makes
// the send fail ("try again"), never a silent success.
#include <cstdint>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "server/cluster/Node.h"
#include "server/push/PushRoutes.h"

namespace korvish::push {

class ClusterRoutes : public PushRoutes {
public:
    // Registers the node's "push" handler: call before the node starts.
    // Every `refreshMs` the records of this node's connections are put back where Redis lost them.
    ClusterRoutes(PushHub& hub, cluster::Node& node, size_t maxWaiting, int64_t answerMs = 3000,
                  int64_t refreshMs = 5000);

    void Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                int64_t nowMs) override;
    std::string Rotate(uint64_t conn) override;
    void Route(const std::string& token, const std::string& repeatKey, const std::string& messageId, Frame frame,
               int64_t ttlMs, int64_t nowMs, const Origin& from, Done done) override;
    void Ack(uint64_t conn, const std::string& messageId) override { hub.Ack(conn, messageId); }
    void Detach(uint64_t conn, int64_t nowMs) override;
    void Expire(int64_t nowMs) override;
    // Puts back the token and the connection record of every connection held here that Redis no
    // longer has (it restarted empty, or swept this node while it was cut off), and delivers what
    // waited for them meanwhile, also under a record that was there (a message routed while this
    // node's alive key was missing waits). Returns how many records were put back.
    size_t Reassert();

private:
    struct Message {
        std::string token, messageId;
        Frame frame;
        int64_t ttlMs = 0;
        bool bounded = true;  // false for a message accepted before (it goes back where it waits)
        Origin from;
    };
    struct Placed {
        RouteOutcome out = RouteOutcome::Failed;
        std::string to;  // set when the message must go on to this node
    };
    struct Pending {
        Done done;
        std::string seenKey;
        int64_t deadlineMs = 0;
    };

    // Runs the routing script until the message is delivered here, waits, is refused, or is for
    // another node. `passOver`: this node's record of the token is known to be stale.
    Placed Place(const Message& m, const std::string& seenKey, bool passOver);
    // Places a message that arrived from another node, and tells the sender's node.
    void OnDeliver(const nlohmann::json& m);
    void Forward(const std::string& to, const Message& m, const std::string& reply, uint64_t ticket, int hops);
    void Finish(const Done& done, const std::string& seenKey, RouteOutcome out);
    // Hands a message accepted before to its device here, or to wherever the device is now.
    void Requeue(Message m);
    // The messages a script took from a waiting list: (time to live, message) pairs from `from` on.
    void TakeIn(const std::string& token, const std::vector<cluster::RedisValue>& taken, size_t from);

    PushHub& hub;
    cluster::Node& node;
    size_t maxWaiting;
    int64_t answerMs;
    int64_t refreshMs;
    int64_t lastRefreshMs = 0;  // the expiring thread's
    std::mutex mutex;
    std::unordered_map<uint64_t, Pending> pending;  // by ticket
    uint64_t nextTicket = 1;
    struct Held {
        std::string device, token;
    };
    std::unordered_map<uint64_t, Held> conns;  // open connections attached through Redis
    // One connection's part of Reassert; true when its record was put back. Throws when Redis
    // cannot be reached.
    bool Reassert(uint64_t conn, const Held& h);
};

}  // namespace korvish::push
