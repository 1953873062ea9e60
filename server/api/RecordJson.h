#pragma once
// The one mapping between the store's records and the API's JSON: field names and order as the
// game reads them. A record goes out as `json(record)`, a list as `json(vector)`.
#include <nlohmann/json.hpp>
#include <string>

#include "server/store/Records.h"

namespace korvish::store {

using ordered_json = nlohmann::ordered_json;

void to_json(ordered_json& j, const CityWins& w);
void to_json(ordered_json& j, const City& c);
void to_json(ordered_json& j, const Match& m);
void to_json(ordered_json& j, const LeaderboardRow& r);
void to_json(ordered_json& j, const Friend& f);
void to_json(ordered_json& j, const ConfigEntry& e);
void to_json(ordered_json& j, const Campaign& c);

}  // namespace korvish::store

namespace korvish::api {

// A player's record as others see it (no device credential, no e-mail), or as its own device
// sees it when `ownDevice` is given.
struct UserInfo {
    const store::User& user;
    const std::string* ownDevice = nullptr;
};
void to_json(nlohmann::ordered_json& j, const UserInfo& u);

// The designs a player owns, as the profile lists them.
struct OwnedDesigns {
    const store::User& user;
};
void to_json(nlohmann::ordered_json& j, const OwnedDesigns& d);

}  // namespace korvish::api
