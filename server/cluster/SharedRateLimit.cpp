/*
 * Takes one token per request from a bucket in Redis and tells whether the request may pass. The
 * script does the refill, the take and the expiry in one run, so two nodes sharing a bucket cannot
 * both spend its last token.
 */
#include "server/cluster/SharedRateLimit.h"

#include <cstdio>

#include "server/util/Sha256.h"

namespace korvish::cluster {

namespace {

// KEYS[1] the bucket; ARGV: per second, burst. 1 when a token was taken.
constexpr const char* kTakeToken = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local rate, burst = tonumber(ARGV[1]), tonumber(ARGV[2])
local b = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens, at = tonumber(b[1]), tonumber(b[2])
if not tokens then tokens, at = burst, now end
if now > at then tokens = math.min(burst, tokens + (now - at) * rate / 1000) end
local allowed = 0
if tokens >= 1 then tokens = tokens - 1; allowed = 1 end
redis.call('HSET', KEYS[1], 'tokens', tostring(tokens), 'at', tostring(math.max(now, at)))
redis.call('PEXPIRE', KEYS[1], math.ceil(burst / rate * 1000) + 1000)
return allowed
)lua";

}  // namespace

SharedRateLimit::SharedRateLimit(Node& node, double perSecond, double burst)
    : node(node), perSecond(perSecond), burst(burst) {}

// With 2 per second, burst 10 and 3 tokens left, a call 500 ms later refills the bucket to 4,
// takes one and leaves 3.
bool SharedRateLimit::Allow(const std::string& device) {
    // Returns before the script runs, which divides by the rate.
    if (perSecond <= 0) return true;
    try {
        RedisValue v = node.Command({"EVAL", kTakeToken, "1", "korvish:rate:" + util::Sha256Hex(device),
                                     std::to_string(perSecond), std::to_string(burst)});
        return v.integer == 1;
    } catch (const std::exception& e) {
        // fetch_add gives the count before this failure, so failures 1, 1001 and 2001 are logged.
        if (failures.fetch_add(1) % 1000 == 0)
            std::fprintf(stderr, "error: shared rate limit not reached, allowing: %s\n", e.what());
        return true;
    }
}

}  // namespace korvish::cluster
