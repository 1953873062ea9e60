#pragma once
// The web API's JSON records, member names letter for letter as the back end writes them
// (including its own spellings `intorducedBy` and `CampainId`). The server writes its answers from
// these records and the game's web client reads them back into the same records (RecordJson.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvish::records {

struct UserInfo {
  std::optional<std::string> Alias;
  int32_t AvatarId = 0;
  int32_t Coins = 0;
  std::optional<std::string> Date;
  std::optional<std::string> Email;
  std::optional<std::string> UDID;
  int32_t UserId = 0;
  int32_t xp = 0;
};

struct CityWinCount {
  std::string CityId;
  std::string Wins;
};

struct UnlockedAvatarsData {
  int32_t AvatarId = 0;
  int32_t UnlockedAvatarsId = 0;
  int32_t UserId = 0;
};

struct UserInfoData {
  bool intorducedBy = false;
  int32_t MatchCount = 0;
  std::vector<CityWinCount> MatchData;
  std::vector<UnlockedAvatarsData> UnlockedAvatars;
  records::UserInfo UserInfo;
};

struct InitUserInfoData {
  std::vector<CityWinCount> MatchData;
  records::UserInfo UserInfo;
};

struct City {
  std::string CityId;
  std::string Name;
  int32_t EntryFee = 0;
  int32_t Prize = 0;
};

struct MatchData {
  std::string CityId;
  int32_t MatchId = 0;
  std::string StartTime;
  int32_t UserId1 = 0;
  int32_t UserId2 = 0;
  int32_t Winner = 0;
};

// refundmatch: what a void match (one that ended before its first move) gave back to the player.
struct RefundData {
  int32_t MatchId = 0;
  int32_t Refund = 0;
  int32_t Coins = 0;
};

struct LeaderboardData {
  std::string Alias;
  int32_t AvatarId = 0;
  int32_t Rank = 0;
  int32_t TotalScore = 0;
  int32_t UserId = 0;
};

struct LeaderboardDataData {
  std::vector<LeaderboardData> List;
  LeaderboardData User;
};

struct FriendData {
  std::string Alias;
  int32_t AvatarId = 0;
  int32_t FriendshipId = 0;
  int32_t State = 0;
  int32_t Status = 0;
  int32_t UserId = 0;
};

struct FriendResponseList {
  std::vector<FriendData> List;
};

// The answer to a friend request: the number of the request the back end holds.
struct FriendRequestData {
  int32_t FriendshipId = 0;
};

struct PushIdResponseData {
  std::optional<std::string> FirebaseId;
};

struct ConfigsData {
  std::string ConfigKey;
  std::optional<std::string> ConfigVal;
  int32_t id = 0;
};

struct CampaignData {
  int32_t CampainId = 0;
  std::string Description;
  std::string Title;
  std::string Url;
};

struct DailySucData {
  std::vector<int32_t> List;
};

struct DailyFailData3 {
  std::optional<std::string> Date;
  std::string RandomNums;
  int32_t RewardsId = 0;
  std::optional<std::string> Time;
  int32_t UserId = 0;
};

struct DailyFailData2 {
  int32_t RewardsErrorCode = 0;
  DailyFailData3 row;
};

struct DailyFailData {
  DailyFailData2 error;
};

// The reply envelope: `code`, `data`, `description` in that order.
template <typename Data>
struct Reply {
  int32_t code = 0;
  Data data{};
  std::string description;
};

using AliasDataResponse = Reply<std::string>;
using InitUserDataResponse = Reply<InitUserInfoData>;
using UserDataResponse = Reply<UserInfoData>;
using CityDataResponse = Reply<std::vector<City>>;
using MatchDataResponse = Reply<MatchData>;
using RefundResponse = Reply<RefundData>;
using LeaderboardResponse = Reply<LeaderboardDataData>;
using FriendResponse = Reply<FriendResponseList>;
using FriendRequestResponse = Reply<FriendRequestData>;
using PushIdResponse = Reply<PushIdResponseData>;
using ConfigsResponse = Reply<std::vector<ConfigsData>>;
using CampaignResponse = Reply<std::vector<CampaignData>>;
using DailyRewardResponseSuc = Reply<DailySucData>;
using DailyRewardResponseFail = Reply<DailyFailData>;

}  // namespace korvish::records
