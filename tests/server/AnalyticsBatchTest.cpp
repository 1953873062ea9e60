// The analytics batch reader: numbers that do not fit are refused, never stored wrapped.
#include <gtest/gtest.h>

#include <string>

#include "server/api/AnalyticsBatch.h"

namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";

std::string Batch(const std::string& time, const std::string& userId) {
  return R"([{"id":")" + kId + R"(","name":"Match_Started","time":)" + time +
         R"(,"params":[{"name":"user_id","int":)" + userId + "}]}]";
}

TEST(AnalyticsBatch, NumbersBeyondInt64OrNotWholeAreRefused) {
  struct Case {
    std::string time, userId;
  };
  const Case refused[] = {{"18446744073709551615", "7"}, {"9223372036854775808", "7"}, {"1.5", "7"},
                          {"1797979002699603", "18446744073709551615"}, {"1797979002699603", "9223372036854775808"},
                          {"1797979002699603", "2.5"}, {"1e300", "7"}};
  for (const Case& c : refused) {
    std::vector<korvish::store::AnalyticsEvent> events;
    std::string why;
    EXPECT_FALSE(korvish::api::ParseAnalyticsBatch(Batch(c.time, c.userId), events, why)) << c.time << " " << c.userId;
    EXPECT_TRUE(events.empty());
    EXPECT_NE(why.find("whole number"), std::string::npos) << why;
  }
  std::vector<korvish::store::AnalyticsEvent> events;
  std::string why;
  ASSERT_TRUE(korvish::api::ParseAnalyticsBatch(Batch("9223372036854775807", "-2147483648"), events, why)) << why;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].time, INT64_MAX);
  EXPECT_EQ(events[0].userId, INT32_MIN);
  // A user number is a player's: a whole number that does not fit one is refused too.
  events.clear();
  EXPECT_FALSE(korvish::api::ParseAnalyticsBatch(Batch("1797979002699603", "2147483648"), events, why));
  EXPECT_TRUE(events.empty());
}

}  // namespace
