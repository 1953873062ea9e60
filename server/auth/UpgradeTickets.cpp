/*
 * Parses tickets and keeps the local ones in memory. Three containers work together under one
 * mutex: byId holds the live tickets, perDevice counts them by device, and byExpiry queues their
 * ids for removal. Issue clears expired tickets before it checks the limits; Redeem takes its
 * ticket out before judging it.
 */
#include "server/auth/UpgradeTickets.h"

#include "server/util/Secret.h"
#include "server/util/Sha256.h"

namespace korvish::auth {

namespace {

constexpr size_t kIdHex = 32;
constexpr size_t kSecretHex = 64;

bool LowerHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::optional<TicketParts> ParseTicket(std::string_view text) {
    // A ticket is 32 + 1 + 64 = 97 characters. The size is tested first, so the index is in range.
    if (text.size() != kIdHex + 1 + kSecretHex || text[kIdHex] != '.') return std::nullopt;
    std::string_view id = text.substr(0, kIdHex), secret = text.substr(kIdHex + 1);
    if (!LowerHex(id) || !LowerHex(secret)) return std::nullopt;
    return TicketParts{std::string(id), std::string(secret)};
}

LocalTickets::LocalTickets(std::function<int64_t()> nowMs, Limits limits) : nowMs(std::move(nowMs)), limits(limits) {}

void LocalTickets::Forget(std::unordered_map<std::string, Held>::iterator it) {
    // The count goes down before the erase, which destroys the entry holding `deviceHash`. Counts
    // that reach 0 are removed, so perDevice lists only devices with live tickets.
    auto owner = perDevice.find(it->second.deviceHash);
    if (owner != perDevice.end() && --owner->second == 0) perDevice.erase(owner);
    byId.erase(it);
}

void LocalTickets::DropExpired(int64_t now) {
    while (!byExpiry.empty() && byExpiry.front().first <= now) {
        // A ticket redeemed earlier is gone from byId already.
        if (auto it = byId.find(byExpiry.front().second); it != byId.end()) Forget(it);
        byExpiry.pop_front();
    }
}

std::optional<IssuedTicket> LocalTickets::Issue(const std::string& deviceHash) {
    std::string id = util::RandomHex(kIdHex / 2), secret = util::RandomHex(kSecretHex / 2);
    std::lock_guard lock(mutex);
    // The clock is read under the lock, so that tickets join byExpiry in time order; DropExpired
    // stops at the first live one.
    const int64_t now = nowMs();
    DropExpired(now);
    if (byId.size() >= limits.total) return std::nullopt;
    // Looked up after the check on the total, so a refusal there leaves no zero count behind.
    size_t& held = perDevice[deviceHash];
    if (held >= limits.perDevice) return std::nullopt;
    ++held;
    const int64_t expires = now + limits.lifetimeMs;
    byId.emplace(id, Held{util::Sha256Hex(secret), deviceHash, expires});
    byExpiry.emplace_back(expires, id);
    return IssuedTicket{id + "." + secret, (limits.lifetimeMs + 999) / 1000};
}

std::optional<std::string> LocalTickets::Redeem(std::string_view text) {
    auto parts = ParseTicket(text);
    if (!parts) return std::nullopt;
    const std::string presented = util::Sha256Hex(parts->secret);
    std::lock_guard lock(mutex);
    const int64_t now = nowMs();
    auto it = byId.find(parts->id);
    if (it == byId.end()) return std::nullopt;
    // Copied because Forget erases the entry `it` points to.
    Held held = it->second;
    Forget(it);
    // A ticket issued at 1000 with 20000 ms passes at 20999 and fails at 21000.
    if (held.expiresMs <= now) return std::nullopt;
    if (!util::SameSecret(presented, held.secretHash)) return std::nullopt;
    return held.deviceHash;
}

}  // namespace korvish::auth
