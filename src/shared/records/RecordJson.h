#pragma once
// Reading and writing the web API's records. Each record's members are listed once
// (RecordJson.cpp); writing follows that list in order and leaves out optional members that
// hold nothing, reading matches members by exact name and leaves a field at its default when the
// member is missing, null or of the wrong kind.
#include <nlohmann/json.hpp>
#include <string_view>

#include "shared/records/Records.h"

namespace korvish::records {

using ordered_json = nlohmann::ordered_json;

void to_json(ordered_json& j, const UserInfo& r);
void to_json(ordered_json& j, const CityWinCount& r);
void to_json(ordered_json& j, const UnlockedAvatarsData& r);
void to_json(ordered_json& j, const UserInfoData& r);
void to_json(ordered_json& j, const InitUserInfoData& r);
void to_json(ordered_json& j, const City& r);
void to_json(ordered_json& j, const MatchData& r);
void to_json(ordered_json& j, const RefundData& r);
void to_json(ordered_json& j, const LeaderboardData& r);
void to_json(ordered_json& j, const LeaderboardDataData& r);
void to_json(ordered_json& j, const FriendData& r);
void to_json(ordered_json& j, const FriendResponseList& r);
void to_json(ordered_json& j, const FriendRequestData& r);
void to_json(ordered_json& j, const PushIdResponseData& r);
void to_json(ordered_json& j, const ConfigsData& r);
void to_json(ordered_json& j, const CampaignData& r);
void to_json(ordered_json& j, const DailySucData& r);
void to_json(ordered_json& j, const DailyFailData3& r);
void to_json(ordered_json& j, const DailyFailData2& r);
void to_json(ordered_json& j, const DailyFailData& r);

// Decodes a reply body. False when the body is not a JSON object (empty, truncated, an array, a
// number...): such a body has no envelope and counts as a failed reply. `out` then keeps its
// defaults, so its code is 0.
template <typename Response>
bool DecodeReply(std::string_view body, Response& out);

}  // namespace korvish::records
