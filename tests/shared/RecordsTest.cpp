// The web API's records: what the server writes is what the game reads, member for member, in
// the order and with the names the back end has always used.
#include <gtest/gtest.h>

#include <string>

#include "shared/records/RecordJson.h"

namespace {

using namespace korvish::records;

// An ordered_json keeps members in the order they were inserted, where nlohmann's plain json sorts
// them by name. Comparing the dumped text therefore checks order, names and value types at once.
std::string Wire(const auto& record) { return ordered_json(record).dump(); }

// Wraps `data` in the reply envelope and reads it back as `Response`.
template <typename Response>
Response RoundTrip(const auto& data) {
    // The record under test becomes the data member through its own JSON conversion, so a round
    // trip runs both the writer and the reader.
    ordered_json body = {{"code", 200}, {"data", data}, {"description", "OK"}};
    Response out;
    // ASSERT cannot be used in a function that returns a value. After a failed decode the caller
    // still gets a Response, so callers check list sizes before indexing.
    EXPECT_TRUE(DecodeReply(body.dump(), out));
    EXPECT_EQ(out.code, 200);
    return out;
}

TEST(Records, WriteTheBackEndsMembersInItsOrder) {
    struct Case {
        std::string written, expected;
    };
    // The values are matched to fields by position. Swapping two fields of the same type in the
    // struct would still compile, and only the expected texts below would show it.
    UserInfo others{"Sara", 3, 250, "2026-12-01 10:00:00", std::nullopt, std::nullopt, 66, 40};
    UserInfo own = others;
    // The two records differ in these two members alone: when unset they are left out of the text,
    // not written as null.
    own.Email = "s@example.org";
    own.UDID = "abc";
    // The spellings intorducedBy and CampainId are part of the wire format, as are the lower-case
    // xp and id. Types matter too: Wins is a string, and RandomNums is one string while the
    // success reply's List is an array of numbers.
    const Case cases[] = {
        {Wire(City{"2", "Hormoz", 30, 100}), R"({"CityId":"2","Name":"Hormoz","EntryFee":30,"Prize":100})"},
        {Wire(MatchData{"4", 9, "2026-12-01 10:00:00", 66, 65, -1}),
         R"({"CityId":"4","MatchId":9,"StartTime":"2026-12-01 10:00:00","UserId1":66,"UserId2":65,"Winner":-1})"},
        {Wire(others), R"({"Alias":"Sara","AvatarId":3,"Coins":250,"Date":"2026-12-01 10:00:00","UserId":66,"xp":40})"},
        {Wire(own),
         R"({"Alias":"Sara","AvatarId":3,"Coins":250,"Date":"2026-12-01 10:00:00","Email":"s@example.org","UDID":"abc","UserId":66,"xp":40})"},
        {Wire(UserInfoData{true, 5, {{"1", "2"}}, {{3, 17, 66}}, others}),
         R"({"intorducedBy":true,"MatchCount":5,"MatchData":[{"CityId":"1","Wins":"2"}],)"
         R"("UnlockedAvatars":[{"AvatarId":3,"UnlockedAvatarsId":17,"UserId":66}],"UserInfo":)" +
             Wire(others) + "}"},
        {Wire(LeaderboardDataData{{{"Ali", 2, 1, 90, 70}}, {"Sara", 3, 4, 10, 66}}),
         R"({"List":[{"Alias":"Ali","AvatarId":2,"Rank":1,"TotalScore":90,"UserId":70}],)"
         R"("User":{"Alias":"Sara","AvatarId":3,"Rank":4,"TotalScore":10,"UserId":66}})"},
        {Wire(FriendResponseList{{{"Ali", 2, 8, 1, 2, 70}}}),
         R"({"List":[{"Alias":"Ali","AvatarId":2,"FriendshipId":8,"State":1,"Status":2,"UserId":70}]})"},
        {Wire(ConfigsData{"AppVersion", "7", 1}), R"({"ConfigKey":"AppVersion","ConfigVal":"7","id":1})"},
        {Wire(CampaignData{4, "Cup", "Winter", "http://h/p.png"}),
         R"({"CampainId":4,"Description":"Cup","Title":"Winter","Url":"http://h/p.png"})"},
        {Wire(DailySucData{{10, 20, 30}}), R"({"List":[10,20,30]})"},
        {Wire(DailyFailData{{1, {"2026-12-01", "10,20,30", 5, "10:00:00", 66}}}),
         R"({"error":{"RewardsErrorCode":1,"row":{"Date":"2026-12-01","RandomNums":"10,20,30","RewardsId":5,"Time":"10:00:00","UserId":66}}})"},
        {Wire(FriendRequestData{8}), R"({"FriendshipId":8})"},
        {Wire(PushIdResponseData{"token"}), R"({"FirebaseId":"token"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(Records, WhatIsWrittenReadsBackTheSame) {
    UserInfo own{"Sara", 3, 250, "2026-12-01", "s@example.org", "abc", 66, 40};
    auto profile = RoundTrip<UserDataResponse>(UserInfoData{true, 5, {{"1", "2"}}, {{3, 17, 66}}, own}).data;
    EXPECT_TRUE(profile.intorducedBy);
    EXPECT_EQ(profile.MatchCount, 5);
    // ASSERT stops the test here, since indexing an empty vector is undefined.
    ASSERT_EQ(profile.MatchData.size(), 1u);
    EXPECT_EQ(profile.MatchData[0].Wins, "2");
    ASSERT_EQ(profile.UnlockedAvatars.size(), 1u);
    EXPECT_EQ(profile.UnlockedAvatars[0].UnlockedAvatarsId, 17);
    // Email is optional, and an absent value never equals a string, so this also checks that it is
    // present.
    EXPECT_EQ(profile.UserInfo.Email, "s@example.org");
    EXPECT_EQ(profile.UserInfo.UDID, "abc");
    EXPECT_EQ(profile.UserInfo.Coins, 250);

    auto cities = RoundTrip<CityDataResponse>(std::vector<City>{{"1", "Kish", 10, 20}, {"2", "Hormoz", 30, 100}}).data;
    ASSERT_EQ(cities.size(), 2u);
    // The second element is checked, so a reader that kept only the first city or repeated it
    // would fail.
    EXPECT_EQ(cities[1].Name, "Hormoz");
    EXPECT_EQ(cities[1].Prize, 100);

    auto fail = RoundTrip<DailyRewardResponseFail>(DailyFailData{{1, {"2026-12-01", "1,2,3", 5, "10:00:00", 66}}}).data;
    EXPECT_EQ(fail.error.RewardsErrorCode, 1);
    EXPECT_EQ(fail.error.row.RandomNums, "1,2,3");
    EXPECT_EQ(fail.error.row.Time, "10:00:00");
}

TEST(Records, OthersSeeNoCredentialAndReadItAsAbsent) {
    UserInfo others{"Sara", 3, 250, "2026-12-01", std::nullopt, std::nullopt, 66, 40};
    auto read = RoundTrip<InitUserDataResponse>(InitUserInfoData{{}, others}).data.UserInfo;
    // A member missing from the text reads as no value, not as an empty string, and does not make
    // the decode fail.
    EXPECT_FALSE(read.Email.has_value());
    EXPECT_FALSE(read.UDID.has_value());
    // A default-made record could also lack both credentials; the alias shows that this one was
    // really read.
    EXPECT_EQ(read.Alias, "Sara");
}

}  // namespace
