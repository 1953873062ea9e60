/*
 * Routes push messages to devices that may be connected to any node of a cluster, with Redis
 * scripts deciding for each token whether a connection holds it or its messages must wait. Attach
 * gets the device's token, ties the connection to the local hub, records it in Redis and takes in
 * what was waiting. Route asks Place for a destination and delivers through the local hub or
 * forwards to another node, whose "placed" answer completes the caller's callback. Messages left
 * over when a connection ends or moves go back through Requeue. The maps conns and pending are
 * guarded by the mutex, and Redis calls, sends and callbacks run outside it. Expire must be called
 * regularly, as it ends unanswered forwards and renews the records.
 */
#include "server/push/ClusterRoutes.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "server/cluster/MessageFields.h"
#include "server/push/ClusterScripts.h"
#include "server/util/Sha256.h"
#include "shared/protocol/PushMessages.h"

namespace korvish::push {

namespace proto = korvish::protocol;

namespace {

// The record under this key begins with the holding node's id and a space, which the takeover
// handler relies on.
std::string AtKey(const std::string& token) { return "korvish:pushat:" + token; }
std::string WaitKey(const std::string& token) { return "korvish:pushwait:" + token; }
std::string GoneKey(const std::string& token) { return "korvish:pushgone:" + token; }
std::string DeviceKey(const std::string& deviceHash) {
    return "korvish:pushtoken:" + util::Sha256Hex("push\n" + deviceHash).substr(0, 32);
}
// Each EVAL carries the shared functions in front of its own body, so a body can call them without
// anything being loaded into Redis first.
std::string Script(const char* body) { return std::string(kPushFunctions) + body; }

// A device that has not connected for this long gets a new token (the game registers any new one).
constexpr int64_t kTokenLifetime = int64_t{30} * 86400 * 1000;
// 30 days are 2,592,000,000 ms, more than 32 bits signed can hold, so the product is computed in
// int64_t from its first factor.
const std::string kTokenLifetimeMs = std::to_string(kTokenLifetime);

// Five rounds of eight hex digits give 40 characters. The random device is per thread, so callers
// need no lock.
std::string NewToken() {
    static thread_local std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 5; ++i) {
        uint64_t r = (uint64_t{device()} << 32) ^ device();
        for (int k = 0; k < 8; ++k) token.push_back(hex[(r >> (k * 4)) & 0xF]);
    }
    return token;
}

// "<sender>/<kind>", or "" for a message of no one's; the scripts compare these.
std::string OriginText(const Origin& from) { return from.sender.empty() ? "" : from.sender + "/" + from.kind; }

// Splits at the first slash, so "12/chat" gives sender "12" and kind "chat". A sender must
// therefore hold no slash, while a kind may. Text without a slash, or starting with one, gives the
// empty origin.
Origin OriginOf(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0) return {};
    return {text.substr(0, slash), text.substr(slash + 1)};
}

// What a waiting list keeps of a message. Its keys come out sorted, so "o" is the last one,
// where the scripts find it (kPushFunctions).
std::string Stored(const std::string& messageId, const Frame& frame, const Origin& from) {
    nlohmann::json j{{"id", messageId}, {"f", *frame}};
    // The key is left out for a message of no one's; TakeIn reads a missing "o" as the empty
    // origin.
    if (!from.sender.empty()) j["o"] = OriginText(from);
    return j.dump();
}

// These names travel between nodes in "placed" and are also what the routing script answers, so a
// changed name must change there too. NotHere has no name of its own and becomes "failed".
const char* OutcomeName(RouteOutcome out) {
    switch (out) {
        case RouteOutcome::Sent: return "sent";
        case RouteOutcome::Waiting: return "waiting";
        case RouteOutcome::Repeat: return "repeat";
        case RouteOutcome::Full: return "full";
        case RouteOutcome::Gone: return "gone";
        default: return "failed";
    }
}

// Unknown or empty text becomes Failed, so a damaged answer never counts as a delivery.
RouteOutcome OutcomeOf(const std::string& name) {
    for (RouteOutcome out :
         {RouteOutcome::Sent, RouteOutcome::Waiting, RouteOutcome::Repeat, RouteOutcome::Full, RouteOutcome::Gone})
        if (name == OutcomeName(out)) return out;
    return RouteOutcome::Failed;
}

// A steady clock has no meaning outside its own machine, so nodes and Redis exchange the time a
// message has left, and each receiver adds its own NowMs(). The nowMs that callers pass in must
// come from this same clock, because it is compared with expiry times made here.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Frame ClusterLostFrame() {
    static const Frame frame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::PushDisconnected{"the server cannot reach its cluster; connect again"}}));
    return frame;
}

}  // namespace

// The handler keeps a pointer to this object, which must therefore live as long as the node can
// call it.
ClusterRoutes::ClusterRoutes(PushHub& hub, cluster::Node& node, size_t maxWaiting, int64_t answerMs, int64_t refreshMs)
    : hub(hub), node(node), maxWaiting(maxWaiting), answerMs(answerMs), refreshMs(refreshMs) {
    node.Handle("push", [this](const std::string&, const nlohmann::json& m) {
        const std::string op = m.value("op", "");
        if (op == "deliver") {
            OnDeliver(m);
        } else if (op == "placed") {
            // The entry is moved out and erased under the lock, so either this answer or Expire
            // finishes it, not both. Finish then runs unlocked, because it may wait on Redis and
            // calls the caller's callback.
            Pending p;
            {
                std::lock_guard lock(mutex);
                auto it = pending.find(cluster::WholeOr(m, "ticket", uint64_t{0}));
                if (it == pending.end()) return;  // answered already (it took too long)
                p = std::move(it->second);
                pending.erase(it);
            }
            Finish(p.done, p.seenKey, OutcomeOf(m.value("out", "")));
        } else if (op == "look") {
            // Something waits under a token whose record names this node: taken in if a
            // connection here holds the token.
            const std::string token = m.value("token", "");
            // Connections are keyed by number, not token, so all are searched. The match is copied
            // so that Reassert can call Redis without the lock.
            std::optional<std::pair<uint64_t, Held>> holder;
            {
                std::lock_guard lock(mutex);
                for (const auto& [conn, h] : conns)
                    if (h.token == token) holder = std::make_pair(conn, h);
            }
            if (!holder) return;
            try {
                Reassert(holder->first, holder->second);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: push waiting messages not taken in: %s\n", e.what());
            }
        } else if (op == "takeover") {
            // The device connected to another node: its connection here ends, and what it had not
            // acknowledged goes out again on the new one.
            const std::string token = m.value("token", "");
            const int64_t now = NowMs();
            try {
                // Unless the device has come back here meanwhile (the hub handled that itself).
                auto at = this->node.Command({"GET", AtKey(token)});
                // The space after the id matters: without it, node "n1" would also match a record
                // of "n10".
                if (at.kind == cluster::RedisValue::Kind::Text && at.text.rfind(this->node.id() + " ", 0) == 0) return;
            } catch (const std::exception& e) {
                // A failed check does not stop the takeover; the local connection is still ended
                // and its messages are still requeued.
                std::fprintf(stderr, "error: push takeover not checked: %s\n", e.what());
            }
            auto held = this->hub.TakeOver(token, ReplacedFrame(), now);
            try {
                this->node.Command({"SREM", "korvish:nodeheld:" + this->node.id(), AtKey(token)});
            } catch (const std::exception&) {
            }
            // Expiry times become time left: a message expiring at 50000 with now at 20000 goes on
            // with 30000 ms. Requeue drops those with nothing left.
            for (auto& h : held) Requeue({token, h.messageId, h.frame, h.expiresAtMs - now, false, h.from});
        }
    });
}

void ClusterRoutes::Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                           int64_t nowMs) {
    const std::string device = DeviceKey(deviceHash);
    std::string token;
    try {
        // The new token is only a candidate; the token used from here on is the one the script
        // returns.
        token = node.Command({"EVAL", Script(kTokenBody), "1", device, NewToken(), kTokenLifetimeMs}).text;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push token not read from the cluster: %s\n", e.what());
    }
    // Reached with an empty token after an exception as well as after an empty answer; either way
    // the device is told to connect again.
    if (token.empty()) {
        link->Close(ClusterLostFrame());
        return;
    }
    // Connected here before the connection is recorded: whatever is routed here finds it.
    hub.AttachToken(conn, token, link, TokenFrame(token), ReplacedFrame(), nowMs);
    {
        std::lock_guard lock(mutex);
        // Stored before the record is written, so a "look" for this token already finds the
        // connection.
        conns[conn] = {device, token};
    }
    cluster::RedisValue r;
    try {
        r = node.Command(
            {"EVAL", Script(kAttachBody), "2", AtKey(token), WaitKey(token), node.id(), std::to_string(conn)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push connection not recorded in the cluster: %s\n", e.what());
        // Only the link is closed here; the entry in conns stays until Detach is called for this
        // connection.
        link->Close(ClusterLostFrame());
        return;
    }
    if (r.items.empty()) return;
    // The first item is the node that held the token before, empty if there was none. The waiting
    // messages follow from index 1.
    const std::string& previous = r.items[0].text;
    if (!previous.empty() && previous != node.id()) node.Send(previous, {{"k", "push"}, {"op", "takeover"}, {"token", token}});
    TakeIn(token, r.items, 1);
}

// Reads pairs of time left and stored JSON, beginning at index `from`; a last item without a
// partner is ignored. With {"n1", "5000", "{…}"} and from = 1, one message with 5000 ms left is
// taken in.
void ClusterRoutes::TakeIn(const std::string& token, const std::vector<cluster::RedisValue>& taken, size_t from) {
    for (size_t i = from; i + 1 < taken.size(); i += 2) {
        // Parsing without exceptions yields a value that is no object when the text is broken, so
        // one bad entry is skipped and the rest still get through.
        auto stored = nlohmann::json::parse(taken[i + 1].text, nullptr, false);
        if (!stored.is_object() || !stored.contains("id") || !stored["id"].is_string() || !stored.contains("f") ||
            !stored["f"].is_string() || (stored.contains("o") && !stored["o"].is_string()) || taken[i].text.empty() ||
            taken[i].text.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "error: an unreadable waiting push message was skipped\n");
            continue;
        }
        Message m{token, stored["id"].get<std::string>(),
                  std::make_shared<const std::string>(stored["f"].get<std::string>()),
                  std::stoll(taken[i].text), false, OriginOf(stored.value("o", ""))};
        // Straight to the connection here; through Redis again only when it has ended meanwhile.
        if (hub.Deliver(m.token, m.messageId, m.frame, NowMs() + m.ttlMs, m.from) == RouteOutcome::Sent) continue;
        Requeue(std::move(m));
    }
}

// Sends an already accepted message on its way again, unbounded so that a full list does not turn
// it away. It carries no repeat key, since its first routing may have left a mark that would make
// it look like a repeat. An expired message is dropped.
void ClusterRoutes::Requeue(Message m) {
    m.bounded = false;
    if (m.ttlMs <= 0) return;
    try {
        Placed p = Place(m, "", false);
        // No reply address and ticket 0: nobody waits for the outcome, so the receiving node sends
        // none.
        if (!p.to.empty()) Forward(p.to, m, "", 0, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push message %s lost: %s\n", m.messageId.c_str(), e.what());
    }
}

// Gives a live connection a new token and returns it, or "" when the connection is unknown here or
// the hub gives none. The hub and conns change before Redis does, so a message routed to the new
// token finds its connection.
std::string ClusterRoutes::Rotate(uint64_t conn) {
    Held held;
    {
        std::lock_guard lock(mutex);
        auto it = conns.find(conn);
        if (it == conns.end()) return "";
        held = it->second;
    }
    const std::string fresh = hub.Rotate(conn);
    if (fresh.empty()) return "";
    {
        std::lock_guard lock(mutex);
        conns[conn].token = fresh;
    }
    try {
        auto r = node.Command({"EVAL", Script(kRotateBody), "5", held.device, AtKey(held.token), AtKey(fresh),
                               WaitKey(held.token), GoneKey(held.token), fresh, node.id(), std::to_string(conn),
                               kTokenLifetimeMs});
        // This answer has no leading node id, so the pairs start at index 0.
        TakeIn(fresh, r.items, 0);
    } catch (const std::exception& e) {
        // The new token is returned all the same: the hub already uses it, and conns holds it for
        // a later Reassert to record.
        std::fprintf(stderr, "error: push token not rotated in the cluster: %s\n", e.what());
    }
    return fresh;
}

// Decides where a message goes. An empty `to` in the result means `out` is final; otherwise the
// caller must Forward to that node. If the record names this node but the hub no longer has the
// connection, a second round asks the script to pass this node over, which may then answer
// "waiting". A failing Redis call throws, and each caller catches it.
ClusterRoutes::Placed ClusterRoutes::Place(const Message& m, const std::string& seenKey, bool passOver) {
    std::string seen = seenKey;
    for (int round = 0; round < 2; ++round) {
        auto r = node.Command({"EVAL", Script(kRouteBody), "3", AtKey(m.token), WaitKey(m.token), GoneKey(m.token),
                               std::to_string(m.ttlMs), std::to_string(m.bounded ? maxWaiting : 0),
                               passOver ? node.id() : "", Stored(m.messageId, m.frame, m.from), seen,
                               OriginText(m.from)});
        const std::string what = r.items.empty() ? "" : r.items[0].text;
        // Waiting under a record whose node's alive key is missing: should that node live (Redis
        // lost its keys and it has not beaten since), its open connection takes the message now.
        if (what == "waiting" && r.items.size() >= 2 && !r.items[1].text.empty())
            node.Send(r.items[1].text, {{"k", "push"}, {"op", "look"}, {"token", m.token}});
        if (what != "at" || r.items.size() < 2) return {OutcomeOf(what), ""};
        // Sent is provisional here: the other node has not seen the message yet, so callers must
        // look at `to` first.
        if (r.items[1].text != node.id()) return {RouteOutcome::Sent, r.items[1].text};
        // Recorded here: the hub has it, unless the connection has just ended.
        RouteOutcome out = hub.Deliver(m.token, m.messageId, m.frame, NowMs() + m.ttlMs, m.from);
        // An unbounded message may not be refused as full, so it is treated as undeliverable here
        // and goes through the second round.
        if (out == RouteOutcome::Full && !m.bounded) out = RouteOutcome::NotHere;
        if (out != RouteOutcome::NotHere) return {out, ""};
        passOver = true;
        seen.clear();  // marked by the first round
    }
    return {RouteOutcome::Failed, ""};
}

void ClusterRoutes::Forward(const std::string& to, const Message& m, const std::string& reply, uint64_t ticket,
                            int hops) {
    node.Send(to, {{"k", "push"},  {"op", "deliver"},      {"token", m.token},  {"id", m.messageId},
                   {"f", *m.frame}, {"ttl", m.ttlMs},       {"bounded", m.bounded}, {"reply", reply},
                   {"ticket", ticket}, {"hops", hops}, {"o", OriginText(m.from)}});
}

// Tries the local hub first, then Place with this node passed over, since the hub has just said
// the device is not here. The outcome is reported only if the sender gave a ticket and a reply
// address, and both travel along unchanged when the message is forwarded again, so the last node
// answers the first directly.
void ClusterRoutes::OnDeliver(const nlohmann::json& j) {
    Message m;
    std::string reply;
    uint64_t ticket = 0;
    int hops = 0;
    // A message cannot outlive its device's token; a time to live past that (or not a whole
    // number) is no message of a node of ours, and would overflow the expiry time.
    const int64_t ttl = cluster::WholeOr(j, "ttl", int64_t{-1});
    if (ttl < 0 || ttl > kTokenLifetime) return;
    try {
        m = {j.at("token").get<std::string>(), j.at("id").get<std::string>(),
             std::make_shared<const std::string>(j.at("f").get<std::string>()), ttl, j.value("bounded", true),
             OriginOf(j.value("o", ""))};
        reply = j.value("reply", "");
        ticket = cluster::WholeOr(j, "ticket", uint64_t{0});
        hops = cluster::WholeOr(j, "hops", int32_t{0});
    } catch (const std::exception&) {
        // Dropped without an answer; a sender waiting on a ticket gets Failed from Expire once its
        // deadline passes.
        return;
    }
    Placed p;
    RouteOutcome here = hub.Deliver(m.token, m.messageId, m.frame, NowMs() + m.ttlMs, m.from);
    if (here == RouteOutcome::Full && !m.bounded) here = RouteOutcome::NotHere;
    if (here != RouteOutcome::NotHere) {
        p.out = here;
    } else {
        try {
            p = Place(m, "", true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: push message not placed: %s\n", e.what());
            p = {RouteOutcome::Failed, ""};
        }
    }
    if (!p.to.empty()) {
        // The device moved on meanwhile; after a few moves the sender is told to try again.
        if (hops < 3) {
            Forward(p.to, m, reply, ticket, hops + 1);
            return;
        }
        p.out = RouteOutcome::Failed;
    }
    if (ticket && !reply.empty())
        node.Send(reply, {{"k", "push"}, {"op", "placed"}, {"ticket", ticket}, {"out", OutcomeName(p.out)}});
}

// The callback may run inside this call, when the outcome is known at once, or later from the
// "placed" handler or Expire. The caller must be ready for both.
void ClusterRoutes::Route(const std::string& token, const std::string& repeatKey, const std::string& messageId,
                          Frame frame, int64_t ttlMs, int64_t nowMs, const Origin& from, Done done) {
    // A repeat is the same message for the same device (sender and player numbers alone may meet
    // those of another cluster's database on a shared Redis).
    const std::string seen = "korvish:pushseen:" + token + ":" + repeatKey;
    Message m{token, messageId, std::move(frame), ttlMs, true, from};
    Placed p;
    try {
        p = Place(m, seen, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push message not routed: %s\n", e.what());
        p = {RouteOutcome::Failed, ""};
    }
    if (p.to.empty()) {
        Finish(done, seen, p.out);
        return;
    }
    uint64_t ticket;
    {
        // The ticket is registered before the message is sent, so even an immediate answer finds
        // it.
        std::lock_guard lock(mutex);
        ticket = nextTicket++;
        pending[ticket] = {std::move(done), seen, nowMs + answerMs};
    }
    Forward(p.to, m, node.id(), ticket, 0);
}

// Sent, Waiting and Repeat keep the mark, so a later try is still recognised. The mark is removed
// before the callback runs, so the callback may try again at once. An empty callback is allowed.
void ClusterRoutes::Finish(const Done& done, const std::string& seenKey, RouteOutcome out) {
    // Not placed: a later try of the same message must not pass for a repeat.
    if ((out == RouteOutcome::Full || out == RouteOutcome::Failed || out == RouteOutcome::Gone) && !seenKey.empty()) {
        try {
            node.Command({"DEL", seenKey});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: push repeat mark not removed: %s\n", e.what());
        }
    }
    if (done) done(out);
}

void ClusterRoutes::Detach(uint64_t conn, int64_t nowMs) {
    {
        std::lock_guard lock(mutex);
        conns.erase(conn);
    }
    auto released = hub.Release(conn, nowMs);
    // The hub holds nothing for this connection any more, so there is no record to release and
    // nothing to requeue.
    if (!released) return;
    const std::string& token = released->first;
    // The record is released before requeuing, so Place is not pointed back to the connection that
    // just ended. Should the release fail, its second round still passes this node over.
    try {
        node.Command({"EVAL", Script(kReleaseBody), "1", AtKey(token), node.id(), std::to_string(conn)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: push connection not released in the cluster: %s\n", e.what());
    }
    // Sent and not acknowledged, or not sent yet: they go to the device wherever it is next.
    for (auto& held : released->second)
        Requeue({token, held.messageId, held.frame, held.expiresAtMs - nowMs, false, held.from});
}

// Late entries are collected under the lock and finished after it, because Finish may wait on
// Redis. A refreshMs of 0 or less turns the renewal off. The time of the last renewal is checked
// and set outside the mutex, which counts on one caller at a time.
void ClusterRoutes::Expire(int64_t nowMs) {
    hub.Expire(nowMs);
    std::vector<Pending> late;
    {
        std::lock_guard lock(mutex);
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.deadlineMs <= nowMs) {
                late.push_back(std::move(it->second));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& p : late) Finish(p.done, p.seenKey, RouteOutcome::Failed);
    if (refreshMs > 0 && nowMs - lastRefreshMs >= refreshMs) {
        lastRefreshMs = nowMs;
        Reassert();
    }
}

// Works on a copy of conns, so connections can come and go during the Redis calls. Returns how
// many records had to be put back, including those restored before a failure ended the round.
size_t ClusterRoutes::Reassert() {
    std::vector<std::pair<uint64_t, Held>> held;
    {
        std::lock_guard lock(mutex);
        held.assign(conns.begin(), conns.end());
    }
    size_t restored = 0;
    for (const auto& [conn, h] : held) {
        try {
            restored += Reassert(conn, h) ? 1 : 0;
        } catch (const std::exception& e) {
            // Redis is away: the next round tries again.
            std::fprintf(stderr, "error: push records not renewed in the cluster: %s\n", e.what());
            break;
        }
    }
    if (restored) std::fprintf(stderr, "push: %zu connection records put back in the cluster\n", restored);
    return restored;
}

// Both "restored" and "kept" may bring waiting messages, which are taken in from index 1; only
// "restored" returns true. With any other answer nothing is taken in.
bool ClusterRoutes::Reassert(uint64_t conn, const Held& h) {
    auto r = node.Command({"EVAL", Script(kReassertBody), "3", h.device, AtKey(h.token), WaitKey(h.token), h.token,
                           node.id(), std::to_string(conn), kTokenLifetimeMs});
    if (r.items.empty() || (r.items[0].text != "restored" && r.items[0].text != "kept")) return false;
    TakeIn(h.token, r.items, 1);
    return r.items[0].text == "restored";
}

}  // namespace korvish::push
