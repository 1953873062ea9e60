#pragma once
// Profiles kept in memory: read far more often than they change. A writer forgets the players it
// touched after it commits; a generation per shard keeps a read that raced a write from putting
// an older copy back.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "server/store/Records.h"

namespace korvish::store {

class UserCache {
public:
    // The cached profile, or `load`'s, kept unless a write came in between.
    std::optional<User> Get(int32_t userId, const std::function<std::optional<User>()>& load) {
        Shard& shard = ShardOf(userId);
        uint64_t generation;
        {
            std::shared_lock lock(shard.mutex);
            if (auto it = shard.users.find(userId); it != shard.users.end()) return it->second;
            generation = shard.generation;
        }
        auto user = load();
        if (user) {
            std::unique_lock lock(shard.mutex);
            if (shard.generation == generation) shard.users.emplace(userId, *user);
        }
        return user;
    }

    void Forget(int32_t userId) {
        Shard& shard = ShardOf(userId);
        std::unique_lock lock(shard.mutex);
        shard.users.erase(userId);
        ++shard.generation;
    }

    void ForgetAll() {
        for (auto& shard : shards) {
            std::unique_lock lock(shard.mutex);
            shard.users.clear();
            ++shard.generation;
        }
    }

private:
    struct Shard {
        std::shared_mutex mutex;
        std::unordered_map<int32_t, User> users;
        uint64_t generation = 0;
    };
    Shard& ShardOf(int32_t userId) { return shards[static_cast<uint32_t>(userId) % shards.size()]; }

    std::array<Shard, 64> shards;
};

}  // namespace korvish::store
