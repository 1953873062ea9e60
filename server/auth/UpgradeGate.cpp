/*
 * Maps a DeviceIdentity to the HTTP answer that stops an upgrade, testing the status before the
 * player because `user` is also empty when the credential is missing or malformed.
 */
#include "server/auth/UpgradeGate.h"

#include <nlohmann/json.hpp>
#include <string>

namespace korvish::auth {

namespace {

http::Response Refusal(int status, const std::string& why) {
    http::Response r;
    r.status = status;
    r.body = nlohmann::json{{"code", status}, {"data", ""}, {"description", why}}.dump();
    return r;
}

}  // namespace

std::optional<http::Response> UpgradeRefusal(const DeviceIdentity& id) {
    if (id.status == DeviceStatus::Missing) return Refusal(401, "missing X-Korvish-Device header");
    if (id.status == DeviceStatus::Malformed) return Refusal(400, "X-Korvish-Device must be 32 hex digits");
    // Needs an identity made with `withUser`; without it `user` is empty and even a registered
    // device gets this 401.
    if (!id.user) return Refusal(401, "unknown device; call init first");
    return std::nullopt;
}

}  // namespace korvish::auth
