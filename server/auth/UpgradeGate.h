#pragma once
// The refusal a WebSocket upgrade gets before it is accepted: a device must present a
// well-formed credential that belongs to a player. The room service and the push channel both
// answer with it, in the web API's envelope.
#include <optional>

#include "server/auth/DeviceCheck.h"
#include "server/http/Message.h"

namespace korvish::auth {

// Nothing when `id` names a registered device; otherwise the answer to give instead of the
// upgrade (401 without a credential or for an unknown one, 400 for a malformed one).
std::optional<http::Response> UpgradeRefusal(const DeviceIdentity& id);

}  // namespace korvish::auth
