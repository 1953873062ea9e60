/*
 * Decides per key whether a request may pass, with a token bucket that is topped up only when it
 * is used. The key's hash picks both the shard and the bucket in it, so a check locks one shard
 * only. Allow spends a token; Ready works out the same refill but stores nothing.
 */
#include "server/util/RateLimiter.h"

#include <algorithm>
#include <functional>

namespace korvish::util {

// A burst below 1 is raised to 1, as Allow needs a whole token. With burst 10 at 2 per second,
// refill is 5 s; 100000 entries give 3125 places in each shard.
RateLimiter::RateLimiter(double perSecond_, double burst_, size_t maxEntries)
    : perSecond(perSecond_),
      burst(std::max(burst_, 1.0)),
      maxPerShard(std::max<size_t>(1, maxEntries / 32)),
      refill(perSecond_ > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(burst / perSecond_))
                            : Clock::duration::zero()) {}

void RateLimiter::Sweep(Shard& shard, Clock::time_point now) const {
    shard.lastSweep = now;
    std::erase_if(shard.buckets, [&](const auto& kv) { return now - kv.second.last >= refill; });
}

bool RateLimiter::Allow(const std::string& key, Clock::time_point now) {
    if (perSecond <= 0) return true;
    uint64_t digest = std::hash<std::string>{}(key);
    Shard& shard = shards[digest % shards.size()];
    std::lock_guard lock(shard.mutex);
    // Once per refill time every full bucket goes: the table holds only devices seen lately.
    if (now - shard.lastSweep >= std::max(refill, Clock::duration(std::chrono::seconds(1)))) Sweep(shard, now);
    auto it = shard.buckets.find(digest);
    if (it == shard.buckets.end()) {
        if (shard.buckets.size() >= maxPerShard) {
            // A full shard is swept early, before a new key is turned away.
            Sweep(shard, now);
            if (shard.buckets.size() >= maxPerShard) return false;  // every place is in use
        }
        it = shard.buckets.emplace(digest, Bucket{burst, now}).first;
    } else {
        double elapsed = std::chrono::duration<double>(now - it->second.last).count();
        // At 2 per second, 0.25 s adds half a token. Tokens and time are stored even when the call
        // is then refused, so fractions add up and no stretch counts twice.
        it->second.tokens = std::min(burst, it->second.tokens + elapsed * perSecond);
        it->second.last = now;
    }
    if (it->second.tokens < 1.0) return false;
    it->second.tokens -= 1.0;
    return true;
}

bool RateLimiter::Ready(const std::string& key, Clock::time_point now) const {
    if (perSecond <= 0) return true;
    uint64_t digest = std::hash<std::string>{}(key);
    const Shard& shard = shards[digest % shards.size()];
    std::lock_guard lock(shard.mutex);
    auto it = shard.buckets.find(digest);
    if (it == shard.buckets.end()) return shard.buckets.size() < maxPerShard || now - shard.lastSweep >= refill;
    double elapsed = std::chrono::duration<double>(now - it->second.last).count();
    return std::min(burst, it->second.tokens + elapsed * perSecond) >= 1.0;
}

size_t RateLimiter::Size() const {
    size_t n = 0;
    for (const auto& s : shards) {
        std::lock_guard lock(s.mutex);
        n += s.buckets.size();
    }
    return n;
}

}  // namespace korvish::util
