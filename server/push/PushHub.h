#pragma once
// Who is connected and what waits for whom, free of sockets. Every device has a registration
// token, stable until it rotates; a message is routed to a token. A message for a connected
// device is sent at once and held until the device acknowledges it; one for a device that is not
// connected (or that dropped before acknowledging) waits until its expiry and goes out when the
// device connects. Each message reaches its device once: a repeated send of the same message is
// not routed again, and an acknowledged one is forgotten. A device keeps at most one waiting
// message of each sender and kind (a newer one takes the older one's place), and its places are
// shared among its senders: when they are full, a sender holding fewer than another gets the
// oldest waiting place of the one holding most. Thread-safe.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvish::push {

using Frame = std::shared_ptr<const std::string>;

// The transport's side of one connection. Thread-safe and never blocks.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    virtual void Deliver(Frame frame) = 0;
    // Sends `last` when given, then closes.
    virtual void Close(Frame last) = 0;
};

// Who sent a message and what kind it is. An empty sender: a message of no one's (never
// replaced, never counted toward a sender's share).
struct Origin {
    std::string sender;
    std::string kind;
    bool operator==(const Origin& o) const { return sender == o.sender && kind == o.kind; }
};

struct HubSettings {
    size_t maxWaitingPerDevice = 32;   // sent but not acknowledged, and waiting, together
    size_t maxRemembered = 200000;     // message ids kept to recognise repeats
    size_t maxRetired = 100000;        // rotated-away tokens kept to refuse what is sent to them
};

enum class RouteOutcome {
    Sent,       // the device is connected; the message went out
    Waiting,    // kept until the device connects or the message expires
    Repeat,     // the same message was routed before; nothing more is done
    Full,       // the device has too many messages waiting; refused
    Gone,       // the token was rotated away (its device holds a new one); refused
    NotHere,    // (Deliver) the device is not connected to this hub
    Failed,     // the message could not be placed (the cluster's Redis or a node did not answer)
};

// A message taken out of the hub with the time it expires.
struct Parked {
    std::string messageId;
    Frame frame;
    int64_t expiresAtMs = 0;
    Origin from;
};

class PushHub {
public:
    explicit PushHub(HubSettings settings = {});

    // A connection of device `deviceHash` opened: returns the device's token and sends it what
    // waits for it. A connection already open for the device is closed with `replacedFrame`.
    std::string Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                       Frame tokenFrame(const std::string& token), Frame replacedFrame, int64_t nowMs);
    // The same for a device whose token is kept elsewhere (the cluster's Redis).
    void AttachToken(uint64_t conn, const std::string& token, std::shared_ptr<DeviceLink> link, Frame tokenFrame,
                     Frame replacedFrame, int64_t nowMs);
    // Gives the connection's device a new token; what waited for the old one waits for the new.
    // A message routed to the old token afterwards is refused (Gone): it would wait for no one.
    std::string Rotate(uint64_t conn);
    // Routes `frame` (message `messageId` of `from`) to the device holding `token`. `repeatKey`
    // names the message for recognising repeats (sender and message id).
    RouteOutcome Route(const std::string& token, const std::string& repeatKey, const std::string& messageId,
                       Frame frame, int64_t expiresAtMs, int64_t nowMs, const Origin& from = {});
    // Sends `frame` to the device holding `token` when it is connected here (bounded like Route,
    // no repeat check): Sent, Full or NotHere.
    RouteOutcome Deliver(const std::string& token, const std::string& messageId, Frame frame, int64_t expiresAtMs,
                         const Origin& from = {});
    // Another connection of the device, elsewhere, took over: closes the connection holding
    // `token` with `last` and returns what it had not acknowledged or not been sent, unexpired,
    // in order (its Release then finds nothing).
    std::vector<Parked> TakeOver(const std::string& token, Frame last, int64_t nowMs);
    // The device acknowledged a message; it is forgotten. Unknown ids are ignored.
    void Ack(uint64_t conn, const std::string& messageId);
    void Detach(uint64_t conn);
    // Like Detach, but nothing stays here: returns the token and the messages that were sent and not
    // acknowledged or waiting, unexpired, in order; nullopt when `conn` no longer held its token (a
    // later connection of the device took over here).
    std::optional<std::pair<std::string, std::vector<Parked>>> Release(uint64_t conn, int64_t nowMs);
    // Drops expired messages and remembered ids.
    void Expire(int64_t nowMs);

    // Messages handed to devices' connections here so far (one sent again after a reconnect
    // counts again), and those held here now: not sent yet, or sent and not acknowledged.
    uint64_t Delivered() const { return delivered.load(std::memory_order_relaxed); }
    size_t HeldMessages() const;

    // For tests and the benchmark.
    size_t Connected() const;
    size_t WaitingFor(const std::string& token) const;

private:
    struct Held {
        uint64_t seq = 0;
        std::string messageId;
        Frame frame;
        int64_t expiresAtMs = 0;
        Origin from;
    };
    struct Slot {
        uint64_t conn = 0;                 // 0 when not connected
        std::shared_ptr<DeviceLink> link;
        std::deque<Held> waiting;          // not sent yet, in order
        std::deque<Held> unacked;          // sent, not acknowledged, in order
    };
    std::string NewToken();
    void Flush(Slot& slot, int64_t nowMs);
    // Makes room in `slot` for a message of `from`: drops the waiting one of the same sender and
    // kind, else, when the places are full, the oldest waiting one of the sender holding most
    // (more than `from` holds plus one). False when there is no room.
    bool MakeRoom(Slot& slot, const Origin& from);
    // Puts what was sent and not acknowledged back in front of what waits, keeping the newest of
    // each sender and kind.
    static void SendAgain(Slot& slot);
    void AttachLocked(uint64_t conn, const std::string& token, std::shared_ptr<DeviceLink> link, Frame tokenFrame,
                      Frame replacedFrame, int64_t nowMs);

    HubSettings settings;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Slot> slots;            // by token
    std::unordered_map<std::string, std::string> tokenOf;   // device digest -> token
    std::unordered_map<uint64_t, std::string> connToken;    // open connection -> token
    std::unordered_map<std::string, int64_t> remembered;    // repeat key -> expiry
    std::unordered_set<std::string> retired;                // rotated-away tokens
    std::deque<std::string> retiredOrder;                   // the same, oldest first
    // What expires when, soonest first: the sweep visits only these, never every slot.
    using Due = std::pair<int64_t, std::string>;           // expiry, token or repeat key
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> slotsDue, keysDue;
    uint64_t nextSeq = 1;
    std::atomic<uint64_t> delivered{0};
};

}  // namespace korvish::push
