/*
 * Copies the store's rows into the records the web API serialises. ToRecord is overloaded by row
 * type, which lets the header's ToRecords convert whole lists, while ToUserInfo also decides which
 * private fields are filled. The brace lists are matched by position, so they must follow the
 * member order of the shared records.
 */
#include "server/api/RecordJson.h"

#include <algorithm>
#include <limits>

namespace korvish::api {

records::CityWinCount ToRecord(const store::CityWins& w) { return {w.cityId, std::to_string(w.wins)}; }

records::City ToRecord(const store::City& c) { return {c.cityId, c.name, c.entryFee, c.prize}; }

// Until the match is finished the winner is sent as 0, whatever the row holds.
records::MatchData ToRecord(const store::Match& m) {
    return {m.cityId, m.matchId, m.startTime, m.userId1, m.userId2, m.finished ? m.winner : 0};
}

records::LeaderboardData ToRecord(const store::LeaderboardRow& r) {
    return {r.alias, r.avatarId, r.rank, r.score, r.userId};
}

records::FriendData ToRecord(const store::Friend& f) {
    return {f.alias, f.avatarId, f.friendshipId, f.state, f.status, f.userId};
}

records::ConfigsData ToRecord(const store::ConfigEntry& e) { return {e.key, e.value, e.id}; }

records::CampaignData ToRecord(const store::Campaign& c) { return {c.id, c.description, c.title, c.url}; }

records::UserInfo ToUserInfo(const store::User& u, const std::string* ownDevice) {
    records::UserInfo info;
    info.Alias = u.alias;
    info.AvatarId = u.avatarId;
    // The record counts coins in 32 bits, as the game does; no player comes near that.
    info.Coins = static_cast<int32_t>(
        std::clamp<int64_t>(u.coins, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    info.Date = u.date;
    if (ownDevice) {
        info.Email = u.email;
        info.UDID = *ownDevice;
    }
    info.UserId = u.userId;
    info.xp = u.xp;
    return info;
}

std::vector<records::UnlockedAvatarsData> OwnedDesigns(const store::User& u) {
    std::vector<records::UnlockedAvatarsData> out;
    for (const auto& o : u.owned) out.push_back({o.avatarId, o.ownedId, u.userId});
    return out;
}

}  // namespace korvish::api
