#include "server/util/RateLimiter.h"

#include <algorithm>
#include <functional>

namespace korvish::util {

RateLimiter::RateLimiter(double perSecond_, double burst_) : perSecond(perSecond_), burst(std::max(burst_, 1.0)) {}

bool RateLimiter::Allow(const std::string& key, std::chrono::steady_clock::time_point now) {
    if (perSecond <= 0) return true;
    Shard& shard = shards[std::hash<std::string>{}(key) % shards.size()];
    std::lock_guard lock(shard.mutex);
    // Idle buckets are full again; dropping them keeps the table bounded by active devices.
    if (shard.buckets.size() > 100000) {
        auto idle = std::chrono::duration<double>(burst / perSecond);
        std::erase_if(shard.buckets, [&](const auto& kv) { return now - kv.second.last > idle; });
    }
    auto [it, inserted] = shard.buckets.try_emplace(key, Bucket{burst, now});
    Bucket& b = it->second;
    if (!inserted) {
        double elapsed = std::chrono::duration<double>(now - b.last).count();
        b.tokens = std::min(burst, b.tokens + elapsed * perSecond);
        b.last = now;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

}  // namespace korvish::util
