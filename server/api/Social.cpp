// Friends, configuration values and campaigns.
#include <nlohmann/json.hpp>

#include "server/api/Context.h"
#include "server/api/RecordJson.h"

namespace korvish::api {

using json = nlohmann::ordered_json;

Reply Friends(Context& c) {
    std::optional<Reply> refusal;
    auto id = c.Int("UserId", refusal);
    if (!id) return *refusal;
    if (auto r = c.RequireOwner(*id)) return *r;
    return Reply::Ok(json(records::FriendResponseList{ToRecords(c.store().Friends(*id))}));
}

Reply FriendRequest(Context& c) {
    std::optional<Reply> refusal;
    auto from = c.Int("UserId1", refusal);
    if (!from) return *refusal;
    auto to = c.Int("UserId2", refusal);
    if (!to) return *refusal;
    if (auto r = c.RequireOwner(*from)) return *r;
    if (*to == store::kHouseUserId) return Reply::Refuse(404, "no such player");
    int32_t friendshipId = 0;
    auto result = c.store().RequestFriend(*from, *to, friendshipId);
    if (!result.ok()) return FromResult(result);
    // The sender learns the request's number here: its own friend list does not show requests it sent,
    // and the push message that announces the request carries the number.
    return Reply::Ok(json(records::FriendRequestData{friendshipId}));
}

Reply RespondFriendship(Context& c) {
    std::optional<Reply> refusal;
    auto id = c.Int("FriendshipId", refusal);
    if (!id) return *refusal;
    auto state = c.Int("State", refusal);
    if (!state) return *refusal;
    if (*state != 1 && *state != 2) return Reply::Refuse(400, "State must be 1 (accept) or 2 (decline)");
    return FromResult(c.store().RespondFriend(*id, *c.deviceUser, *state == 1));
}

Reply Configs(Context& c) {
    const auto& settings = c.services.settings;
    std::vector<store::ConfigEntry> entries = c.store().Configs();
    for (auto& e : entries) {
        // The room service is reached where this server is, unless an administrator said otherwise
        // (the value the store starts with is the bare loopback host).
        if (e.key == "ServerIP" && !settings.roomAddress.empty() && (settings.roomAddressForced || e.value == "127.0.0.1"))
            e.value = settings.roomAddress;
    }
    return Reply::Ok(json(ToRecords(entries)));
}

Reply Campaigns(Context& c) {
    return Reply::Ok(json(ToRecords(c.store().Campaigns())));
}

}  // namespace korvish::api
