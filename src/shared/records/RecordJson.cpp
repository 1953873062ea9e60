/*
 * Turns the web API's records into JSON and back from a single member list per type. A RECORD line
 * gives its type a Members function that hands each listed member to a visitor: Reader looks the
 * name up in the parsed object and stores what fits, Writer adds the field to an ordered object.
 * DecodeReply parses a body and passes the envelope through the same Reader, which reaches nested
 * records and arrays through the Read overloads. A member added to a struct stays off the wire
 * until its RECORD line lists it.
 */
#include "shared/records/RecordJson.h"

#include <climits>
#include <cmath>
#include <type_traits>

namespace korvish::records {

namespace {

using nlohmann::json;

// Every field reader leaves the field alone when the member is missing, null or of another
// kind: the back end's record is taken for what it holds, nothing more.
// A number is taken only when it is whole and fits: 18446744073709551615 is not -1, 2.5 is not 2.
void Read(const json& v, int32_t& out) {
    // Unsigned is tested first because is_number_integer is also true for unsigned values:
    // 18446744073709551615 fetched as int64_t would become -1 and pass the range test of the next
    // branch.
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n <= static_cast<uint64_t>(INT32_MAX)) out = static_cast<int32_t>(n);
    } else if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= INT32_MIN && n <= INT32_MAX) out = static_cast<int32_t>(n);
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        // The range is tested before the cast, since converting a double that does not fit int32_t
        // is undefined. 3.0 is stored as 3; 3e9 leaves the field as it was.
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
// Declared without a body; each RECORD line below supplies one for its type. The overloads above
// and the vector one win where they fit, so this one serves the records.
template <typename T>
void Read(const json& v, T& out);
// An item of the wrong kind keeps its place as a default element: [1, "x", 3] read into int32_t
// values gives 1, 0, 3.
template <typename T>
void Read(const json& v, std::vector<T>& out) {
    if (!v.is_array()) return;
    out.clear();
    for (const auto& item : v) {
        T element{};
        Read(item, element);
        out.push_back(std::move(element));
    }
}

// Visits one member of a record being read.
struct Reader {
    const json& object;
    template <typename T>
    void operator()(const char* name, T& field) const {
        auto it = object.find(name);
        if (it != object.end()) Read(*it, field);
    }
};

// Visits one member of a record being written.
struct Writer {
    ordered_json& object;
    // Optional fields pick this overload because it is the more specialised; an empty one adds no
    // key, not even a null.
    template <typename T>
    void operator()(const char* name, const std::optional<T>& field) const {
        if (field) object[name] = *field;
    }
    template <typename T>
    void operator()(const char* name, const T& field) const {
        object[name] = field;
    }
};

// RECORD(Type, F(member) …): the member list of a record, its writer and its reader. The list
// is the members' order on the wire.
#define F(name) v(#name, r.name);
// R deduces to the plain type when reading and to the const type when writing, so one list serves
// both. F depends on the parameter names r and v used here.
#define RECORD(Type, ...)                                                       \
    template <typename R, typename V>                                           \
    std::enable_if_t<std::is_same_v<std::remove_const_t<R>, Type>> Members##Type(R& r, V&& v) { \
        __VA_ARGS__                                                             \
    }                                                                           \
    template <>                                                                 \
    void Read(const json& j, Type& out) {                                       \
        if (j.is_object()) Members##Type(out, Reader{j});                       \
    }

// A record comes after the records it holds, as its reader uses theirs and a specialisation must
// be declared before its first use.
RECORD(UserInfo, F(Alias) F(AvatarId) F(Coins) F(Date) F(Email) F(UDID) F(UserId) F(xp))
RECORD(CityWinCount, F(CityId) F(Wins))
RECORD(UnlockedAvatarsData, F(AvatarId) F(UnlockedAvatarsId) F(UserId))
RECORD(UserInfoData, F(intorducedBy) F(MatchCount) F(MatchData) F(UnlockedAvatars) F(UserInfo))
RECORD(InitUserInfoData, F(MatchData) F(UserInfo))
RECORD(City, F(CityId) F(Name) F(EntryFee) F(Prize))
RECORD(MatchData, F(CityId) F(MatchId) F(StartTime) F(UserId1) F(UserId2) F(Winner))
RECORD(RefundData, F(MatchId) F(Refund) F(Coins))
RECORD(LeaderboardData, F(Alias) F(AvatarId) F(Rank) F(TotalScore) F(UserId))
RECORD(LeaderboardDataData, F(List) F(User))
RECORD(FriendData, F(Alias) F(AvatarId) F(FriendshipId) F(State) F(Status) F(UserId))
RECORD(FriendResponseList, F(List))
RECORD(FriendRequestData, F(FriendshipId))
RECORD(PushIdResponseData, F(FirebaseId))
RECORD(ConfigsData, F(ConfigKey) F(ConfigVal) F(id))
RECORD(CampaignData, F(CampainId) F(Description) F(Title) F(Url))
RECORD(DailySucData, F(List))
RECORD(DailyFailData3, F(Date) F(RandomNums) F(RewardsId) F(Time) F(UserId))
RECORD(DailyFailData2, F(RewardsErrorCode) F(row))
RECORD(DailyFailData, F(error))

#undef RECORD
#undef F

template <typename Data>
void ReadEnvelope(const json& v, Reply<Data>& out) {
    Reader reader{v};
    reader("code", out.code);
    reader("data", out.data);
    reader("description", out.description);
}

}  // namespace

// Starting from an empty object makes a record whose optionals are all empty come out as {} rather
// than null.
#define WRITER(Type)                                  \
    void to_json(ordered_json& j, const Type& r) {    \
        j = ordered_json::object();                   \
        Members##Type(r, Writer{j});                  \
    }

WRITER(UserInfo)
WRITER(CityWinCount)
WRITER(UnlockedAvatarsData)
WRITER(UserInfoData)
WRITER(InitUserInfoData)
WRITER(City)
WRITER(MatchData)
WRITER(RefundData)
WRITER(LeaderboardData)
WRITER(LeaderboardDataData)
WRITER(FriendData)
WRITER(FriendResponseList)
WRITER(FriendRequestData)
WRITER(PushIdResponseData)
WRITER(ConfigsData)
WRITER(CampaignData)
WRITER(DailySucData)
WRITER(DailyFailData3)
WRITER(DailyFailData2)
WRITER(DailyFailData)

#undef WRITER

template <typename Response>
bool DecodeReply(std::string_view body, Response& out) {
    // Reset before parsing, so a reused reply carries nothing over from an earlier body.
    out = Response{};
    json v = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    // True means only that the body was an object: {} also returns true, with code 0.
    if (v.is_discarded() || !v.is_object()) return false;
    ReadEnvelope(v, out);
    return true;
}

// The template's body lives in this file, so a new reply type needs its own line here or its
// callers will not link.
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

}  // namespace korvish::records
