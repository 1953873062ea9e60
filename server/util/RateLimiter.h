#pragma once
// Token buckets per device, sharded so that worker threads rarely meet on one lock.
#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvish::util {

class RateLimiter {
public:
    // `perSecond` tokens refill each second up to `burst`; perSecond <= 0 turns limiting off.
    RateLimiter(double perSecond, double burst);
    bool Allow(const std::string& key, std::chrono::steady_clock::time_point now);
    bool Allow(const std::string& key) { return Allow(key, std::chrono::steady_clock::now()); }
    bool Enabled() const { return perSecond > 0; }

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point last;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Bucket> buckets;
    };
    double perSecond;
    double burst;
    std::array<Shard, 32> shards;
};

}  // namespace korvish::util
