/*
 * Builds the API's JSON from store records through to_json overloads, which nlohmann finds by
 * argument-dependent lookup when a caller writes json(record) or json(vector). Each overload
 * therefore has to stay in the namespace of its type. Since ordered_json keeps insertion order,
 * the order of the keys written here is the order sent.
 */
#include "server/api/RecordJson.h"

namespace korvish::store {

// Wins goes out as a string, so 12 wins become "12", while CityId keeps its own type.
void to_json(ordered_json& j, const CityWins& w) { j = {{"CityId", w.cityId}, {"Wins", std::to_string(w.wins)}}; }

void to_json(ordered_json& j, const City& c) {
    j = {{"CityId", c.cityId}, {"Name", c.name}, {"EntryFee", c.entryFee}, {"Prize", c.prize}};
}

void to_json(ordered_json& j, const Match& m) {
    // Winner stays 0 until the match is finished, whatever the record holds by then.
    j = {{"CityId", m.cityId},   {"MatchId", m.matchId},  {"StartTime", m.startTime},
         {"UserId1", m.userId1}, {"UserId2", m.userId2}, {"Winner", m.finished ? m.winner : 0}};
}

void to_json(ordered_json& j, const LeaderboardRow& r) {
    j = {{"Alias", r.alias}, {"AvatarId", r.avatarId}, {"Rank", r.rank}, {"TotalScore", r.score}, {"UserId", r.userId}};
}

void to_json(ordered_json& j, const Friend& f) {
    j = {{"Alias", f.alias},   {"AvatarId", f.avatarId}, {"FriendshipId", f.friendshipId},
         {"State", f.state},   {"Status", f.status},     {"UserId", f.userId}};
}

void to_json(ordered_json& j, const ConfigEntry& e) { j = {{"ConfigKey", e.key}, {"ConfigVal", e.value}, {"id", e.id}}; }

void to_json(ordered_json& j, const Campaign& c) {
    j = {{"CampainId", c.id}, {"Description", c.description}, {"Title", c.title}, {"Url", c.url}};
}

}  // namespace korvish::store

namespace korvish::api {

void to_json(nlohmann::ordered_json& j, const UserInfo& info) {
    const store::User& u = info.user;
    j = {{"Alias", u.alias}, {"AvatarId", u.avatarId}, {"Coins", u.coins}, {"Date", u.date}};
    // The private fields are added here, between Date and UserId, because the insertion point
    // fixes their place in the output. Without `ownDevice` the keys are absent, not empty.
    if (info.ownDevice) {
        j["Email"] = u.email;
        j["UDID"] = *info.ownDevice;
    }
    j["UserId"] = u.userId;
    j["xp"] = u.xp;
}

void to_json(nlohmann::ordered_json& j, const OwnedDesigns& d) {
    // Made an array first, so a player who owns nothing yields [] and not null.
    j = nlohmann::ordered_json::array();
    for (const auto& o : d.user.owned)
        j.push_back({{"AvatarId", o.avatarId}, {"UnlockedAvatarsId", o.ownedId}, {"UserId", d.user.userId}});
}

}  // namespace korvish::api
