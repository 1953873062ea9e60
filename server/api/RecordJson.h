#pragma once
// The store's records as the web API's records (shared/records), which write the answers' JSON:
// member names and order are defined there once, for the server and the game alike.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/store/Records.h"
#include "shared/records/RecordJson.h"

namespace korvish::api {

records::CityWinCount ToRecord(const store::CityWins& w);
records::City ToRecord(const store::City& c);
records::MatchData ToRecord(const store::Match& m);
records::LeaderboardData ToRecord(const store::LeaderboardRow& r);
records::FriendData ToRecord(const store::Friend& f);
records::ConfigsData ToRecord(const store::ConfigEntry& e);
records::CampaignData ToRecord(const store::Campaign& c);

template <typename T>
auto ToRecords(const std::vector<T>& rows) {
    std::vector<decltype(ToRecord(rows.front()))> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(ToRecord(row));
    return out;
}

// A player's record as others see it (no device credential, no e-mail), or as its own device
// sees it when `ownDevice` is given.
records::UserInfo ToUserInfo(const store::User& u, const std::string* ownDevice);
// The designs a player owns, as the profile lists them.
std::vector<records::UnlockedAvatarsData> OwnedDesigns(const store::User& u);

}  // namespace korvish::api
