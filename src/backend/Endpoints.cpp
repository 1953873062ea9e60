/*
 * Turns an endpoint and its values into the relative address that the client requests.
 * PathAndQuery finds the row in a fixed table, pairs the values with the row's keys by position
 * and percent-encodes them. A missing row or a wrong number of values is a programming error and
 * throws std::logic_error.
 */
#include "backend/Endpoints.h"

#include <stdexcept>

#include "backend/PercentEncoding.h"

namespace backend {

namespace {
// Keys fill their three places from the front, and the first null ends the list. A row with {}
// therefore yields the bare path.
constexpr EndpointRow kRows[] = {
    {Endpoint::Init, "init", {"UDID"}, true},
    {Endpoint::Profile, "profile", {"UserId"}, false},
    {Endpoint::Cities, "cities", {}, false},
    {Endpoint::StartMatch, "startmatch", {"UserId1", "UserId2", "CityId"}, true},
    {Endpoint::FinishMatch, "finishmatch", {"MatchId", "Winner"}, true},
    {Endpoint::EditAlias, "editalias", {"UserId", "Alias"}, true},
    {Endpoint::Leaderboard, "leaderboard", {"t", "UserId"}, false},
    {Endpoint::SaveUnlockedAvatar, "savedunlockedavatars", {"UserId", "AvatarId"}, true},
    {Endpoint::UpdateAvatar, "updateavatar", {"UserId", "AvatarId"}, true},
    {Endpoint::Friends, "friends", {"UserId"}, false},
    {Endpoint::FriendRequest, "friendrequest", {"UserId1", "UserId2"}, true},
    {Endpoint::RespondFriendship, "respondfriendshiprequest", {"FriendshipId", "State"}, true},
    {Endpoint::GetPushId, "getfirebaseid", {"UserId"}, false},
    {Endpoint::SetPushId, "setfirebaseid", {"UserId", "Firebaseid"}, true},
    {Endpoint::SetPlayerStatus, "setplayerstatus", {"UserId", "Status"}, true},
    {Endpoint::Configs, "configs", {}, false},
    {Endpoint::SetIntroducedBy, "setintroducedby", {"UserId", "FriendUserId"}, true},
    {Endpoint::DailyReward, "dailyrewardt", {"UserId"}, true},
    {Endpoint::Campaigns, "campains", {}, false},
    {Endpoint::RefundMatch, "refundmatch", {"MatchId", "UserId"}, true},
};
}  // namespace

// A new enumerator needs a row in the table as well; until it has one, looking it up throws.
const EndpointRow& RowOf(Endpoint endpoint) {
  for (const EndpointRow& row : kRows)
    if (row.endpoint == endpoint) return row;
  throw std::logic_error("an endpoint without a row");
}

// For FinishMatch with the values "7" and "12" the result is "finishmatch?MatchId=7&Winner=12".
// Values are matched by position alone, so swapping two of them goes unnoticed here.
std::string PathAndQuery(Endpoint endpoint, std::initializer_list<std::string> values) {
  const EndpointRow& row = RowOf(endpoint);
  std::string out = row.path;
  size_t i = 0;
  for (const std::string& value : values) {
    if (i >= row.keys.size() || !row.keys[i]) throw std::logic_error(std::string("too many values for ") + row.path);
    out += i == 0 ? '?' : '&';
    out += row.keys[i];
    out += '=';
    out += PercentEncode(value);
    ++i;
  }
  // A row with three keys leaves i at 3, so the size is tested before keys[i] is read.
  if (i < row.keys.size() && row.keys[i]) throw std::logic_error(std::string("too few values for ") + row.path);
  return out;
}

}  // namespace backend
