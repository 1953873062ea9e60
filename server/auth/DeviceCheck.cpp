/*
 * Turns a request's device header into a normalised id, its SHA-256 digest and, on demand, the
 * owning player. Identify stops at the first step that fails, leaving the later fields empty, and
 * UserOf puts a sharded in-memory cache in front of the store.
 */
#include "server/auth/DeviceCheck.h"

#include <functional>
#include <mutex>

#include "server/http/Text.h"
#include "server/util/Sha256.h"

namespace korvish::auth {

DeviceIdentity DeviceCheck::Identify(const http::Request& request, bool withUser) {
    DeviceIdentity id;
    if (!request.hasDevice) return id;
    id.device = http::NormalizeDeviceId(request.device);
    if (id.device.empty()) {
        id.status = DeviceStatus::Malformed;
        return id;
    }
    id.status = DeviceStatus::Ok;
    id.hash = util::Sha256Hex(id.device);
    if (withUser) id.user = UserOf(id.hash);
    return id;
}

std::optional<int32_t> DeviceCheck::UserOf(const std::string& hash) {
    // The digest picks one of the 16 shards, so lookups in different shards do not contend for a
    // lock.
    auto& shard = owners[std::hash<std::string>{}(hash) % owners.size()];
    {
        std::shared_lock lock(shard.mutex);
        if (auto it = shard.map.find(hash); it != shard.map.end()) return it->second;
    }
    auto user = store.UserOfDevice(hash);
    // Only hits are kept: a device unknown now may register later, and a cached miss would hide
    // that. No lock is held during the store call, so two threads may both get here; emplace keeps
    // the first entry.
    if (user) {
        std::unique_lock lock(shard.mutex);
        shard.map.emplace(hash, *user);
    }
    return user;
}

}  // namespace korvish::auth
