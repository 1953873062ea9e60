// Date-and-time texts from the back end that once overflowed the reader or were read although
// something followed the time.
#include <gtest/gtest.h>

#include <string>

#include "backend/LocalDateTime.h"

using namespace backend;

namespace {

TEST(DateTimeText, TextsThatAreNotADateAndTimeAreRefused) {
  const std::string bad[] = {
      "-2147483648-01-01 00:00",  // the year's offset overflowed
      "-2147483000-01-01 00:00:00",
      "99999999999-01-01 00:00",  // more than an int holds
      "2026-12-21 99999999999:00",
      "2026-12-21 08:30x",  // without seconds anything after the minutes was let through
      "2026-12-21 08:30:",
      "2026-12-21 08:30 ",
      std::string("2026-12-21 08:30\0garbage", 24),
  };
  for (const std::string& text : bad) {
    WallMicros t = 7;
    EXPECT_FALSE(ParseLocalDateTime(text, t)) << text;
    EXPECT_EQ(t, 7) << text;
  }
}

TEST(DateTimeText, TheBackEndsOwnFormsStillRead) {
  WallMicros withSeconds = 0, withoutSeconds = 0, slashes = 0;
  ASSERT_TRUE(ParseLocalDateTime("2026-12-21 08:30:15", withSeconds));
  ASSERT_TRUE(ParseLocalDateTime("2026-12-21 08:30", withoutSeconds));
  ASSERT_TRUE(ParseLocalDateTime("2026/12/21 08:30:15", slashes));
  EXPECT_EQ(withSeconds - withoutSeconds, 15'000'000);
  EXPECT_EQ(withSeconds, slashes);
}

}  // namespace
