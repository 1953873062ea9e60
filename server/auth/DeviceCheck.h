#pragma once
// The device credential check shared by the web API and the WebSocket upgrades: reads
// X-Korvish-Device, normalises it, and finds the player the device owns. The credential itself
// is never logged or stored; only its digest reaches the store.
#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "server/http/Message.h"
#include "server/store/Store.h"

namespace korvish::auth {

enum class DeviceStatus {
    Ok,           // a well-formed credential; `user` says whether a player owns it
    Missing,      // no X-Korvish-Device header
    Malformed,    // not 32 hex digits
};

struct DeviceIdentity {
    DeviceStatus status = DeviceStatus::Missing;
    std::string device;                // normalised credential (lower-case hex); never logged
    std::string hash;                  // its digest, the store's key
    std::optional<int32_t> user;       // filled by Identify when `withUser`
};

class DeviceCheck {
public:
    explicit DeviceCheck(store::Store& store) : store(store) {}

    // Reads the credential of `request`; with `withUser` also looks up the device's player.
    DeviceIdentity Identify(const http::Request& request, bool withUser);

    // The player that owns the device of digest `hash`. A device owns its player for good, so
    // the answer is kept once found.
    std::optional<int32_t> UserOf(const std::string& hash);

private:
    struct OwnerShard {
        std::shared_mutex mutex;
        std::unordered_map<std::string, int32_t> map;
    };
    store::Store& store;
    std::array<OwnerShard, 16> owners;
};

}  // namespace korvish::auth
