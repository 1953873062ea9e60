/*
 * Issues and redeems upgrade tickets through Redis, sharing no state between calls but the failure
 * counter. Issue stores the secret's digest and the device's digest as one value under the
 * ticket's id; Redeem removes that value, splits it and compares digests. Counting and storing
 * happen in one script, so nodes issuing at once cannot exceed a device's allowance together.
 */
#include "server/auth/ClusterTickets.h"

#include <cstdio>

#include "server/util/Secret.h"
#include "server/util/Sha256.h"

namespace korvish::auth {

namespace {

// KEYS[1] the ticket, KEYS[2] the device's count; ARGV: what the ticket holds, its lifetime in
// ms, the device's allowance. 1 when the ticket was stored.
constexpr const char* kIssue = R"lua(
local n = redis.call('INCR', KEYS[2])
if n == 1 or redis.call('PTTL', KEYS[2]) < 0 then redis.call('PEXPIRE', KEYS[2], ARGV[2]) end
if n > tonumber(ARGV[3]) then return 0 end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
return 1
)lua";

}  // namespace

std::optional<IssuedTicket> ClusterTickets::Issue(const std::string& deviceHash) {
    std::string id = util::RandomHex(16), secret = util::RandomHex(32);
    // The count is not lowered when a ticket is redeemed, and refused calls raise it too. It
    // starts afresh when its key expires, one lifetime after the first call.
    cluster::RedisValue v = node.Command({"EVAL", kIssue, "2", "korvish:ticket:" + id, "korvish:tickets:" + deviceHash,
                                 util::Sha256Hex(secret) + " " + deviceHash, std::to_string(lifetimeMs),
                                 std::to_string(perDevice)});
    if (v.kind == cluster::RedisValue::Kind::Error) throw std::runtime_error("storing an upgrade ticket: " + v.text);
    if (v.integer != 1) return std::nullopt;
    // Rounds up to whole seconds: 20000 ms gives 20, 20500 ms gives 21.
    return IssuedTicket{id + "." + secret, (lifetimeMs + 999) / 1000};
}

std::optional<std::string> ClusterTickets::Redeem(std::string_view text) {
    auto parts = ParseTicket(text);
    if (!parts) return std::nullopt;
    cluster::RedisValue v;
    try {
        v = node.Command({"GETDEL", "korvish:ticket:" + parts->id});
    } catch (const std::exception& e) {
        // fetch_add returns the old value, so the first failure is logged, then the 1001st, which
        // keeps an outage from flooding the log.
        if (failures.fetch_add(1) % 1000 == 0)
            std::fprintf(stderr, "error: an upgrade ticket could not be checked in Redis: %s\n", e.what());
        return std::nullopt;
    }
    if (v.kind != cluster::RedisValue::Kind::Text) return std::nullopt;
    size_t space = v.text.find(' ');
    if (space == std::string::npos) return std::nullopt;
    // The ticket is already gone from Redis here, so a wrong secret uses it up as well.
    if (!util::SameSecret(util::Sha256Hex(parts->secret), v.text.substr(0, space))) return std::nullopt;
    return v.text.substr(space + 1);
}

}  // namespace korvish::auth
