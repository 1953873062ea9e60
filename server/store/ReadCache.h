#pragma once
// What the store reads far more often than it changes, kept in memory: profiles, push ids,
// friendships. A writer forgets the keys it touched after it commits; a generation per shard
// keeps a read that raced a write from putting an older copy back.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace korvish::store {

template <class Value>
class ReadCache {
public:
    // The cached value, or `load`'s, kept unless a write came in between. Absence (nullopt) is
    // kept too when `keepAbsent`: "no such friendship" is as common an answer as any.
    std::optional<Value> Get(int64_t key, const std::function<std::optional<Value>()>& load, bool keepAbsent = false) {
        Shard& shard = ShardOf(key);
        uint64_t generation;
        {
            std::shared_lock lock(shard.mutex);
            if (auto it = shard.values.find(key); it != shard.values.end()) return it->second;
            generation = shard.generation;
        }
        auto value = load();
        if (value || keepAbsent) {
            std::unique_lock lock(shard.mutex);
            if (shard.generation == generation) shard.values.emplace(key, value);
        }
        return value;
    }

    void Forget(int64_t key) {
        Shard& shard = ShardOf(key);
        std::unique_lock lock(shard.mutex);
        shard.values.erase(key);
        ++shard.generation;
    }

    void ForgetAll() {
        for (auto& shard : shards) {
            std::unique_lock lock(shard.mutex);
            shard.values.clear();
            ++shard.generation;
        }
    }

private:
    struct Shard {
        std::shared_mutex mutex;
        std::unordered_map<int64_t, std::optional<Value>> values;
        uint64_t generation = 0;
    };
    Shard& ShardOf(int64_t key) { return shards[static_cast<uint64_t>(key) % shards.size()]; }

    std::array<Shard, 64> shards;
};

}  // namespace korvish::store
