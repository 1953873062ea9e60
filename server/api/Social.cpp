// Friends, configuration values and campaigns.
#include <nlohmann/json.hpp>

#include "server/api/Context.h"

namespace korvish::api {

using json = nlohmann::ordered_json;

Reply Friends(Context& c) {
    std::optional<Reply> refusal;
    auto id = c.Int("UserId", refusal);
    if (!id) return *refusal;
    if (auto r = c.RequireOwner(*id)) return *r;
    json list = json::array();
    for (const auto& f : c.store().Friends(*id))
        list.push_back({{"Alias", f.alias}, {"AvatarId", f.avatarId}, {"FriendshipId", f.friendshipId},
                        {"State", f.state}, {"Status", f.status}, {"UserId", f.userId}});
    return Reply::Ok({{"List", std::move(list)}});
}

Reply FriendRequest(Context& c) {
    std::optional<Reply> refusal;
    auto from = c.Int("UserId1", refusal);
    if (!from) return *refusal;
    auto to = c.Int("UserId2", refusal);
    if (!to) return *refusal;
    if (auto r = c.RequireOwner(*from)) return *r;
    if (*to == store::kHouseUserId) return Reply::Refuse(404, "no such player");
    return FromResult(c.store().RequestFriend(*from, *to));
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
    json list = json::array();
    const auto& settings = c.services.settings;
    for (const auto& e : c.store().Configs()) {
        std::string value = e.value;
        // The room service is reached where this server is, unless an administrator said otherwise
        // (the value the store starts with is the bare loopback host).
        if (e.key == "ServerIP" && !settings.roomAddress.empty() && (settings.roomAddressForced || value == "127.0.0.1"))
            value = settings.roomAddress;
        list.push_back({{"ConfigKey", e.key}, {"ConfigVal", value}, {"id", e.id}});
    }
    return Reply::Ok(std::move(list));
}

Reply Campaigns(Context& c) {
    json list = json::array();
    for (const auto& e : c.store().Campaigns())
        list.push_back({{"CampainId", e.id}, {"Description", e.description}, {"Title", e.title}, {"Url", e.url}});
    return Reply::Ok(std::move(list));
}

}  // namespace korvish::api
