/*
 * Keeps a slot per token with the device's connection and its messages, and moves each message
 * from waiting to sent, then out on acknowledgement or expiry. The public methods here take the
 * one mutex; the private helpers take none and count on the caller holding it. Links are called
 * under that mutex, so a link must not call back into the hub. While a slot has a link its
 * `waiting` is empty between calls, because attaching flushes it and later messages go straight to
 * `unacked`. An entry in `connToken` has a slot with a link behind it, so the two must change
 * together.
 */
#include "server/push/PushHub.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace korvish::push {

PushHub::PushHub(HubSettings settings) : settings(settings) {}

// Five rounds of eight hex digits give the 40 characters. The loop draws again when a slot already
// uses the token.
std::string PushHub::NewToken() {
    static thread_local std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string token;
    token.reserve(40);
    for (;;) {
        token.clear();
        for (int i = 0; i < 5; ++i) {
            uint64_t r = (uint64_t{device()} << 32) ^ device();
            for (int k = 0; k < 8; ++k) token.push_back(hex[(r >> (k * 4)) & 0xF]);
        }
        if (!slots.count(token)) return token;
    }
}

void PushHub::Flush(Slot& slot, int64_t nowMs) {
    while (!slot.waiting.empty()) {
        Held h = std::move(slot.waiting.front());
        slot.waiting.pop_front();
        // A message expires at its time, not after it: one due at 5000 is dropped when `nowMs` is
        // 5000.
        if (h.expiresAtMs <= nowMs) continue;
        slot.link->Deliver(h.frame);
        delivered.fetch_add(1, std::memory_order_relaxed);
        // The message moves to `unacked` in the order it was sent, which SendAgain relies on when
        // it puts the sent ones back in front.
        slot.unacked.push_back(std::move(h));
    }
}

bool PushHub::MakeRoom(Slot& slot, const Origin& from) {
    if (!from.sender.empty()) {
        // Only `waiting` is searched, since a message already sent cannot be taken back. One goes
        // and one comes, so the total does not grow and the bound needs no check.
        auto same = std::find_if(slot.waiting.begin(), slot.waiting.end(), [&](const Held& h) { return h.from == from; });
        if (same != slot.waiting.end()) {
            slot.waiting.erase(same);
            return true;
        }
    }
    if (slot.waiting.size() + slot.unacked.size() < settings.maxWaitingPerDevice) return true;
    if (from.sender.empty()) return false;
    // Full: a sender holding fewer places than another takes the oldest waiting place of the one
    // holding most, so that no sender (nor a few) can keep a device's friends out.
    std::unordered_map<std::string, size_t> held;
    // Sent messages count toward a sender's share although only waiting ones can be dropped. For a
    // connected device nothing waits, so a full slot ends in a refusal here.
    for (const auto* places : {&slot.waiting, &slot.unacked})
        for (const Held& h : *places)
            if (!h.from.sender.empty()) ++held[h.from.sender];
    // The sender is counted as if its message were already in, so a swap must leave it no more
    // places than the victim's sender had. If it holds 5, another holding 6 is left alone (6 > 6
    // is false), while one holding 7 gives up a place.
    size_t most = held[from.sender] + 1;
    auto victim = slot.waiting.end();
    for (auto it = slot.waiting.begin(); it != slot.waiting.end(); ++it) {
        if (it->from.sender.empty()) continue;
        // The strict comparison keeps the first hit, the oldest waiting message of the biggest
        // sender, because its later ones only equal `most`.
        if (size_t n = held[it->from.sender]; n > most) {
            most = n;
            victim = it;
        }
    }
    if (victim == slot.waiting.end()) return false;
    slot.waiting.erase(victim);
    return true;
}

void PushHub::SendAgain(Slot& slot) {
    slot.waiting.insert(slot.waiting.begin(), slot.unacked.begin(), slot.unacked.end());
    slot.unacked.clear();
    std::deque<Held> kept;
    // Walking from the newest end means the first message met of a sender and kind is the one to
    // keep, and push_front restores the order. With A1 sent and B, A2 waiting, where A1 and A2
    // share sender and kind, the result is B, A2.
    for (auto it = slot.waiting.rbegin(); it != slot.waiting.rend(); ++it) {
        const bool newer = !it->from.sender.empty() &&
                           std::any_of(kept.begin(), kept.end(), [&](const Held& h) { return h.from == it->from; });
        if (!newer) kept.push_front(std::move(*it));
    }
    slot.waiting.swap(kept);
}

std::string PushHub::Attach(uint64_t conn, const std::string& deviceHash, std::shared_ptr<DeviceLink> link,
                            Frame tokenFrame(const std::string& token), Frame replacedFrame, int64_t nowMs) {
    std::lock_guard lock(mutex);
    // The entry stays when the device disconnects, so a reconnect finds the same token; a new one
    // is made only on the first attach.
    auto [it, fresh] = tokenOf.try_emplace(deviceHash);
    if (fresh) it->second = NewToken();
    const std::string token = it->second;
    AttachLocked(conn, token, std::move(link), tokenFrame(token), std::move(replacedFrame), nowMs);
    return token;
}

void PushHub::AttachToken(uint64_t conn, const std::string& token, std::shared_ptr<DeviceLink> link, Frame tokenFrame,
                          Frame replacedFrame, int64_t nowMs) {
    std::lock_guard lock(mutex);
    AttachLocked(conn, token, std::move(link), std::move(tokenFrame), std::move(replacedFrame), nowMs);
}

void PushHub::AttachLocked(uint64_t conn, const std::string& token, std::shared_ptr<DeviceLink> link, Frame tokenFrame,
                           Frame replacedFrame, int64_t nowMs) {
    Slot& slot = slots[token];
    if (slot.link) {
        slot.link->Close(replacedFrame);
        // Once its entry is gone, a late Ack, Detach or Release from the old connection finds
        // nothing and cannot disturb the new one.
        connToken.erase(slot.conn);
        // What the old connection had not acknowledged goes out again on this one.
        SendAgain(slot);
    }
    slot.conn = conn;
    slot.link = std::move(link);
    connToken[conn] = token;
    // The token frame goes out before the flush, so the device is handed its token ahead of the
    // messages that waited.
    slot.link->Deliver(std::move(tokenFrame));
    Flush(slot, nowMs);
}

std::string PushHub::Rotate(uint64_t conn) {
    std::lock_guard lock(mutex);
    auto c = connToken.find(conn);
    if (c == connToken.end()) return "";
    const std::string old = c->second;
    const std::string fresh = NewToken();
    // Extracting the map node changes the key without copying the slot, so the link and both
    // queues carry over as they are.
    auto node = slots.extract(old);
    node.key() = fresh;
    for (const auto* held : {&node.mapped().waiting, &node.mapped().unacked})
        for (const Held& h : *held) slotsDue.emplace(h.expiresAtMs, fresh);
    slots.insert(std::move(node));
    for (auto& [device, token] : tokenOf)
        if (token == old) {
            token = fresh;
            break;
        }
    c->second = fresh;
    retired.insert(old);
    retiredOrder.push_back(old);
    // Past the bound the oldest retired token is forgotten, and a message sent to it then waits
    // until expiry instead of being refused as Gone.
    while (retiredOrder.size() > settings.maxRetired) {
        retired.erase(retiredOrder.front());
        retiredOrder.pop_front();
    }
    return fresh;
}

RouteOutcome PushHub::Route(const std::string& token, const std::string& repeatKey, const std::string& messageId,
                            Frame frame, int64_t expiresAtMs, int64_t nowMs, const Origin& from) {
    std::lock_guard lock(mutex);
    // A key marks a repeat only until its expiry; after that the same key is routed as a new
    // message.
    if (auto r = remembered.find(repeatKey); r != remembered.end() && r->second > nowMs) return RouteOutcome::Repeat;
    // A message that could not be recognised when sent again is not routed at all: the sender is
    // told to try again, and no device gets one message twice.
    while (remembered.size() >= settings.maxRemembered && !keysDue.empty() && keysDue.top().first <= nowMs) {
        // A key routed again after expiring has an older due entry as well, so the expiry in
        // `remembered` decides whether it may go.
        if (auto k = remembered.find(keysDue.top().second); k != remembered.end() && k->second <= nowMs)
            remembered.erase(k);
        keysDue.pop();
    }
    if (remembered.size() >= settings.maxRemembered && !remembered.count(repeatKey)) return RouteOutcome::Failed;
    // The receiver's stored push id is still the one its device rotated away from: the message
    // would wait for a token no device will hold again, so the sender is told instead.
    if (retired.count(token)) return RouteOutcome::Gone;
    auto it = slots.find(token);
    if (it == slots.end()) {
        // A token no device holds now (the device has not connected since the server started,
        // or it rotated away): the message waits under it until it expires.
        it = slots.emplace(token, Slot{}).first;
    }
    Slot& slot = it->second;
    if (!MakeRoom(slot, from)) return RouteOutcome::Full;
    // The key is recorded only once the message has a place, so one refused as Full or Gone is not
    // taken for a repeat when it is sent again.
    remembered[repeatKey] = expiresAtMs;
    keysDue.emplace(expiresAtMs, repeatKey);
    slotsDue.emplace(expiresAtMs, token);
    Held h{nextSeq++, messageId, std::move(frame), expiresAtMs, from};
    if (slot.link) {
        slot.link->Deliver(h.frame);
        delivered.fetch_add(1, std::memory_order_relaxed);
        slot.unacked.push_back(std::move(h));
        return RouteOutcome::Sent;
    }
    slot.waiting.push_back(std::move(h));
    return RouteOutcome::Waiting;
}

RouteOutcome PushHub::Deliver(const std::string& token, const std::string& messageId, Frame frame,
                              int64_t expiresAtMs, const Origin& from) {
    std::lock_guard lock(mutex);
    auto it = slots.find(token);
    if (it == slots.end() || !it->second.link) return RouteOutcome::NotHere;
    Slot& slot = it->second;
    // Nothing waits while a link is set, so this check alone gives the answer MakeRoom would.
    if (slot.waiting.size() + slot.unacked.size() >= settings.maxWaitingPerDevice) return RouteOutcome::Full;
    slotsDue.emplace(expiresAtMs, token);
    Held h{nextSeq++, messageId, std::move(frame), expiresAtMs, from};
    slot.link->Deliver(h.frame);
    delivered.fetch_add(1, std::memory_order_relaxed);
    slot.unacked.push_back(std::move(h));
    return RouteOutcome::Sent;
}

std::vector<Parked> PushHub::TakeOver(const std::string& token, Frame last, int64_t nowMs) {
    std::lock_guard lock(mutex);
    std::vector<Parked> out;
    auto it = slots.find(token);
    if (it == slots.end() || !it->second.link) return out;
    Slot& slot = it->second;
    slot.link->Close(std::move(last));
    connToken.erase(slot.conn);
    // What was sent comes before what waits, which keeps the order of arrival.
    for (const auto* held : {&slot.unacked, &slot.waiting})
        for (const Held& h : *held)
            if (h.expiresAtMs > nowMs) out.push_back({h.messageId, h.frame, h.expiresAtMs, h.from});
    slots.erase(it);
    return out;
}

void PushHub::Ack(uint64_t conn, const std::string& messageId) {
    std::lock_guard lock(mutex);
    // Going through the connection's current token keeps acknowledgements working after a Rotate,
    // and ignores those of a replaced connection.
    auto c = connToken.find(conn);
    if (c == connToken.end()) return;
    auto s = slots.find(c->second);
    if (s == slots.end()) return;
    auto& unacked = s->second.unacked;
    auto h = std::find_if(unacked.begin(), unacked.end(), [&](const Held& x) { return x.messageId == messageId; });
    if (h != unacked.end()) unacked.erase(h);
}

void PushHub::Detach(uint64_t conn) {
    std::lock_guard lock(mutex);
    auto c = connToken.find(conn);
    if (c == connToken.end()) return;
    auto s = slots.find(c->second);
    connToken.erase(c);
    if (s == slots.end()) return;
    Slot& slot = s->second;
    slot.conn = 0;
    slot.link.reset();
    // Not acknowledged: sent again, first, when the device is back.
    SendAgain(slot);
    // A slot with messages stays for the next attach or for Expire; an empty one can go because
    // `tokenOf` still holds the device's token.
    if (slot.waiting.empty()) slots.erase(s);
}

std::optional<std::pair<std::string, std::vector<Parked>>> PushHub::Release(uint64_t conn, int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto c = connToken.find(conn);
    if (c == connToken.end()) return std::nullopt;
    std::pair<std::string, std::vector<Parked>> out{c->second, {}};
    connToken.erase(c);
    auto s = slots.find(out.first);
    // The token is returned even when no messages come with it; nullopt is kept for a connection
    // that no longer held one.
    if (s == slots.end()) return out;
    for (const auto* held : {&s->second.unacked, &s->second.waiting})
        for (const Held& h : *held)
            if (h.expiresAtMs > nowMs) out.second.push_back({h.messageId, h.frame, h.expiresAtMs, h.from});
    slots.erase(s);
    return out;
}

void PushHub::Expire(int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto dead = [nowMs](const Held& h) { return h.expiresAtMs <= nowMs; };
    while (!slotsDue.empty() && slotsDue.top().first <= nowMs) {
        auto it = slots.find(slotsDue.top().second);
        slotsDue.pop();
        // Due entries are not removed when a message is acknowledged, replaced or moved, so one
        // may point at a missing slot or find nothing expired.
        if (it == slots.end()) continue;
        Slot& slot = it->second;
        slot.waiting.erase(std::remove_if(slot.waiting.begin(), slot.waiting.end(), dead), slot.waiting.end());
        slot.unacked.erase(std::remove_if(slot.unacked.begin(), slot.unacked.end(), dead), slot.unacked.end());
        // A connected slot stays even when empty, since `connToken` still leads to it.
        if (!slot.link && slot.waiting.empty() && slot.unacked.empty()) slots.erase(it);
    }
    while (!keysDue.empty() && keysDue.top().first <= nowMs) {
        auto it = remembered.find(keysDue.top().second);
        if (it != remembered.end() && it->second <= nowMs) remembered.erase(it);
        keysDue.pop();
    }
}

size_t PushHub::HeldMessages() const {
    std::lock_guard lock(mutex);
    size_t n = 0;
    // This visits every slot under the mutex, so its cost grows with the number of tokens held and
    // routing waits meanwhile.
    for (const auto& [token, slot] : slots) n += slot.waiting.size() + slot.unacked.size();
    return n;
}

size_t PushHub::Connected() const {
    std::lock_guard lock(mutex);
    return connToken.size();
}

size_t PushHub::WaitingFor(const std::string& token) const {
    std::lock_guard lock(mutex);
    auto s = slots.find(token);
    // Sent but unacknowledged messages count too, so a connected device can give more than zero.
    return s == slots.end() ? 0 : s->second.waiting.size() + s->second.unacked.size();
}

}  // namespace korvish::push
