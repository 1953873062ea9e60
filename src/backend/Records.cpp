/*
 * Turns the text of a back-end reply into a typed response, and compares two player records.
 * DecodeReply parses the body and passes it to ReadEnvelope, which fetches three members through
 * Member; Member looks a key up and picks the Read overload for the field's type. The Read
 * functions for records are built by macros and call Member again, so nested records and lists are
 * read by recursion. Nothing is kept between calls.
 */
#include "backend/Records.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "backend/UserDataModel.h"

namespace backend {
namespace {
using nlohmann::json;

// Every field reader leaves the field alone when the member is missing, null or of another
// kind: the back end's record is taken for what it holds, nothing more.
// A number is taken only when it is whole and fits: 18446744073709551615 is not -1, 2.5 is not 2.
void Read(const json& v, int32_t& out) {
  // The unsigned test must come first, since is_number_integer is also true for unsigned values
  // and get<int64_t> would wrap the largest ones.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(INT32_MAX)) out = static_cast<int32_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) out = static_cast<int32_t>(n);
  } else if (v.is_number_float()) {
    // 3.0 is taken as 3; 2.5 fails the trunc test, and 3e9 fails the range test that keeps the
    // cast defined.
    double d = v.get<double>();
    if (d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d)) out = static_cast<int32_t>(d);
  }
}
void Read(const json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
void Read(const json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}
void Read(const json& v, std::optional<std::string>& out) {
  if (v.is_string()) out = v.get<std::string>();
}
// Declared ahead of the list reader so that lists of records can call it. It has no general body:
// a record type without a KV_OBJECT entry fails the build.
template <typename T>
void Read(const json& v, T& out);
template <typename T>
void Read(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return;
  out.clear();
  // An item of the wrong kind still takes its place, as a default element: [4, "x", 6] read as
  // int32 gives 4, 0, 6.
  for (const auto& item : v) {
    T element{};
    Read(item, element);
    out.push_back(std::move(element));
  }
}

template <typename T>
void Member(const json& obj, const char* name, T& out) {
  auto it = obj.find(name);
  if (it != obj.end()) Read(*it, out);
}

#define KV_OBJECT(Type) \
  template <>           \
  void Read(const json& v, Type& out) { if (!v.is_object()) return;
#define KV_END }
// One token serves as both JSON key and struct member, so correcting a spelling such as CampainId
// would also change the key looked up.
#define F(name) Member(v, #name, out.name);

KV_OBJECT(UserInfo) F(Alias) F(AvatarId) F(Coins) F(Date) F(Email) F(UDID) F(UserId) F(xp) KV_END
KV_OBJECT(CityWinCount) F(CityId) F(Wins) KV_END
KV_OBJECT(UnlockedAvatarsData) F(AvatarId) F(UnlockedAvatarsId) F(UserId) KV_END
KV_OBJECT(UserInfoData) F(intorducedBy) F(MatchCount) F(MatchData) F(UnlockedAvatars) F(UserInfo) KV_END
KV_OBJECT(InitUserInfoData) F(MatchData) F(UserInfo) KV_END
KV_OBJECT(City) F(CityId) F(Name) F(EntryFee) F(Prize) KV_END
KV_OBJECT(MatchData) F(CityId) F(MatchId) F(StartTime) F(UserId1) F(UserId2) F(Winner) KV_END
KV_OBJECT(RefundData) F(MatchId) F(Refund) F(Coins) KV_END
KV_OBJECT(LeaderboardData) F(Alias) F(AvatarId) F(Rank) F(TotalScore) F(UserId) KV_END
KV_OBJECT(LeaderboardDataData) F(List) F(User) KV_END
KV_OBJECT(FriendData) F(Alias) F(AvatarId) F(FriendshipId) F(State) F(Status) F(UserId) KV_END
KV_OBJECT(FriendResponseList) F(List) KV_END
KV_OBJECT(FriendRequestData) F(FriendshipId) KV_END
KV_OBJECT(PushIdResponseData) F(FirebaseId) KV_END
KV_OBJECT(ConfigsData) F(ConfigKey) F(ConfigVal) F(id) KV_END
KV_OBJECT(CampaignData) F(CampainId) F(Description) F(Title) F(Url) KV_END
KV_OBJECT(DailySucData) F(List) KV_END
KV_OBJECT(DailyFailData3) F(Date) F(RandomNums) F(RewardsId) F(Time) F(UserId) KV_END
KV_OBJECT(DailyFailData2) F(RewardsErrorCode) F(row) KV_END
KV_OBJECT(DailyFailData) F(error) KV_END

#undef KV_OBJECT
#undef KV_END
#undef F

template <typename Data>
void ReadEnvelope(const json& v, Reply<Data>& out) {
  Member(v, "code", out.code);
  Member(v, "data", out.data);
  Member(v, "description", out.description);
}
}  // namespace

// The response is reset first, so a reused object keeps nothing from an earlier reply and a failed
// parse leaves defaults. True means only that the body was a JSON object: {} succeeds too, so
// callers must look at the envelope's fields themselves.
template <typename Response>
bool DecodeReply(std::string_view body, Response& out) {
  out = Response{};
  json v = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded() || !v.is_object()) return false;
  ReadEnvelope(v, out);
  return true;
}

// The template's body is visible only in this source file, so each response type that callers
// decode needs its own instantiation here to link.
template bool DecodeReply(std::string_view, AliasDataResponse&);
template bool DecodeReply(std::string_view, InitUserDataResponse&);
template bool DecodeReply(std::string_view, UserDataResponse&);
template bool DecodeReply(std::string_view, CityDataResponse&);
template bool DecodeReply(std::string_view, MatchDataResponse&);
template bool DecodeReply(std::string_view, RefundResponse&);
template bool DecodeReply(std::string_view, LeaderboardResponse&);
template bool DecodeReply(std::string_view, FriendResponse&);
template bool DecodeReply(std::string_view, FriendRequestResponse&);
template bool DecodeReply(std::string_view, PushIdResponse&);
template bool DecodeReply(std::string_view, ConfigsResponse&);
template bool DecodeReply(std::string_view, CampaignResponse&);
template bool DecodeReply(std::string_view, DailyRewardResponseSuc&);
template bool DecodeReply(std::string_view, DailyRewardResponseFail&);

bool SameRecord(const UserDataModel& a, const UserDataModel& b) {
  // An absent list equals only another absent one, not an empty one; the null checks also guard
  // the dereferences.
  bool listsSame = (!a.unlockedAvatars && !b.unlockedAvatars) ||
                   (a.unlockedAvatars && b.unlockedAvatars && *a.unlockedAvatars == *b.unlockedAvatars);
  return listsSame && a.userID == b.userID && a.udID == b.udID && a.email == b.email &&
         a.alias == b.alias && a.currencyCount == b.currencyCount && a.winCountTtl == b.winCountTtl &&
         a.winCountSh == b.winCountSh && a.winCountHz == b.winCountHz && a.winCountEs == b.winCountEs &&
         a.matchCount == b.matchCount && a.xp == b.xp && a.avatarID == b.avatarID &&
         a.introducedBy == b.introducedBy;
}

}  // namespace backend
