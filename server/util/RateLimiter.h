#pragma once
// Token buckets per device, sharded so that worker threads rarely meet on one lock. The table is
// bounded: a bucket left alone until it is full again is dropped (it is then the same as none),
// and when every place is taken by a bucket still in use a new device is refused until one frees.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvish::util {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    // `perSecond` tokens refill each second up to `burst`; perSecond <= 0 turns limiting off.
    // At most `maxEntries` devices are tracked at once.
    RateLimiter(double perSecond, double burst, size_t maxEntries = 100000);
    bool Allow(const std::string& key, Clock::time_point now);
    bool Allow(const std::string& key) { return Allow(key, Clock::now()); }
    // Whether Allow would let `key` through now, without taking anything.
    bool Ready(const std::string& key, Clock::time_point now) const;
    bool Enabled() const { return perSecond > 0; }
    // Devices tracked now.
    size_t Size() const;

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<uint64_t, Bucket> buckets;  // by a digest of the key: no copy of the credential
        Clock::time_point lastSweep{};
    };
    void Sweep(Shard& shard, Clock::time_point now) const;

    double perSecond;
    double burst;
    size_t maxPerShard;
    Clock::duration refill;  // how long an untouched bucket takes to be full again
    std::array<Shard, 32> shards;
};

}  // namespace korvish::util
