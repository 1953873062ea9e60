/*
 * Runs the query parser, the text checks, SHA-256, the rate limiter and the time helpers
 * in-process, with no server started. The limiter takes the current time as an argument, so its
 * tests move the clock by adding to a fixed time point and never sleep. The zone given to
 * SetTimeZone is shared state that outlives the call, so each Time test sets the zone it needs
 * first and puts UTC back at its end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "server/http/Query.h"
#include "server/http/Text.h"
#include "server/util/RateLimiter.h"
#include "server/util/Sha256.h"

using namespace korvish;

TEST(Query, DecodesValuesAndKeepsReservedCharactersInside) {
    // The text is split at the bare & and = before escapes are decoded, so %26, %3D and %23 end up
    // inside the value. A %2B gives a plus sign, while a bare + gives a space.
    auto q = http::Query::Parse("UserId=66&Alias=a%26b%3Dc%23d%2Be+f&x=");
    ASSERT_TRUE(q);
    EXPECT_EQ(*q->Find("UserId"), "66");
    EXPECT_EQ(*q->Find("Alias"), "a&b=c#d+e f");
    // A key with nothing after its = is present with an empty value; an absent key gives a null
    // pointer, so a caller can tell the two apart.
    EXPECT_EQ(*q->Find("x"), "");
    EXPECT_EQ(q->Find("y"), nullptr);
}

TEST(Query, AcceptsTheLeadingSpaceOfAKeyPiece) {
    auto q = http::Query::Parse("UserId1=%2066&UserId2=65");
    ASSERT_TRUE(q);
    // The escape decodes to a space before the digits, and the number parser has to accept it.
    EXPECT_EQ(http::ParseInt32(*q->Find("UserId1")), 66);
}

TEST(Query, RefusesMalformedText) {
    // In order: an escape with no digits, with one digit, with a non-hex digit, an empty key, a
    // repeated key, and a bad escape in the key. Each must also fill in the error text.
    for (const char* bad : {"a=%", "a=%4", "a=%G1", "=1", "a=1&a=2", "%zz=1"}) {
        std::string error;
        EXPECT_FALSE(http::Query::Parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Empty text, a key without =, and the empty pieces left by a doubled or trailing & are all
    // accepted.
    for (const char* good : {"", "a", "a=1&&b=2&", "a=%41"}) EXPECT_TRUE(http::Query::Parse(good)) << good;
}

TEST(Query, ParsesInt32Strictly) {
    struct Case { const char* text; std::optional<int32_t> want; };
    // 2147483647 is the largest int32; one more must give nullopt and not wrap to a negative
    // number. Surrounding spaces and a single sign pass, but the whole of the remaining text must
    // be decimal digits.
    for (const auto& c : std::initializer_list<Case>{{"0", 0}, {"-1", -1}, {" 66 ", 66}, {"+5", 5},
                                                     {"2147483647", 2147483647}, {"2147483648", std::nullopt},
                                                     {"", std::nullopt}, {"12a", std::nullopt}, {"1.5", std::nullopt},
                                                     {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"  ", std::nullopt}})
        EXPECT_EQ(http::ParseInt32(c.text), c.want) << c.text;
}

TEST(Text, ChecksUtf8AndForbiddenCharacters) {
    EXPECT_TRUE(http::IsValidUtf8("مهمان #42"));
    EXPECT_FALSE(http::IsValidUtf8("\xff"));
    EXPECT_FALSE(http::IsValidUtf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(http::IsValidUtf8("\xed\xa0\x80"));      // surrogate
    // Each of these five letters takes two bytes in UTF-8, so counting bytes would give 10.
    EXPECT_EQ(http::CodePointCount("مهمان"), 5u);
    EXPECT_FALSE(http::HasControlOrBidi("Ali 2"));
    EXPECT_TRUE(http::HasControlOrBidi("a\tb"));
    // U+202E and U+2067 change the direction of the text after them, so a name holding one could
    // be displayed differently from what it contains.
    EXPECT_TRUE(http::HasControlOrBidi("a\u202Eb"));
    EXPECT_TRUE(http::HasControlOrBidi("a\u2067b"));
}

TEST(Text, NormalisesDeviceIds) {
    EXPECT_EQ(http::NormalizeDeviceId("0123456789ABCDEF0123456789abcdef"), "0123456789abcdef0123456789abcdef");
    // One digit short here, and a non-hex last letter below: both give the empty string, which
    // stands for a refused id.
    EXPECT_EQ(http::NormalizeDeviceId("0123456789abcdef0123456789abcde"), "");
    EXPECT_EQ(http::NormalizeDeviceId("0123456789abcdef0123456789abcdeg"), "");
}

TEST(Sha256, MatchesKnownDigests) {
    EXPECT_EQ(util::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(util::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes plus the padding byte and the 8-byte length come to 65, one over a 64-byte
    // block, so this case needs a second block.
    EXPECT_EQ(util::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(RateLimiter, RefusesBeyondTheBurstAndRefills) {
    util::RateLimiter limiter(2, 3);
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("d", t));
    EXPECT_FALSE(limiter.Allow("d", t));
    EXPECT_TRUE(limiter.Allow("other", t));
    // At 2 tokens a second, half a second brings back one token: this call takes it and the next
    // one at the same instant is refused.
    EXPECT_TRUE(limiter.Allow("d", t + std::chrono::milliseconds(500)));
    EXPECT_FALSE(limiter.Allow("d", t + std::chrono::milliseconds(500)));
}

TEST(RateLimiter, TheTableIsBoundedAndForgetsDevicesOnceTheirBucketsAreFull) {
    util::RateLimiter limiter(50, 100, 3200);  // a bucket refills in 2 s
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 100; ++i) limiter.Allow("hammer", t);
    EXPECT_FALSE(limiter.Allow("hammer", t));
    // A flood of fresh ids, each seen once: the table never outgrows its bound and the hammering
    // device keeps its empty bucket (a flood cannot buy it a new burst).
    int refusedNew = 0;
    for (int i = 0; i < 100000; ++i)
        if (!limiter.Allow("flood-" + std::to_string(i), t + std::chrono::microseconds(i))) ++refusedNew;
    EXPECT_LE(limiter.Size(), 3200u);
    // The flood spans 0.1 s and the table has 3200 places, so more than nine in ten new ids must
    // be refused, not let through untracked.
    EXPECT_GT(refusedNew, 90000);
    int allowed = 0;  // 100 ms refill 5 tokens, no more
    for (int i = 0; i < 20; ++i) allowed += limiter.Allow("hammer", t + std::chrono::milliseconds(100));
    EXPECT_LE(allowed, 5);
    // Once the flood's buckets are full again they are forgotten and new devices get places.
    auto later = t + std::chrono::seconds(5);
    EXPECT_TRUE(limiter.Allow("newcomer", later));
    for (int i = 0; i < 1000; ++i) limiter.Allow("later-" + std::to_string(i), later);  // reaches every shard
    // The newcomer and the 1000 later ids. Five seconds is more than the 2 s an emptied bucket
    // needs, so the hammering device and the flood must be gone.
    EXPECT_EQ(limiter.Size(), 1001u);
}

#include "server/util/Time.h"

TEST(Time, WeeksStartAtLocalMidnightOfTheChosenDay) {
    // Tuesday 2026-12-22 12:00 UTC.
    const int64_t tuesdayNoon = 1797940800;
    ASSERT_TRUE(util::SetTimeZone("UTC"));
    EXPECT_EQ(util::LocalDateTime(tuesdayNoon), "2026-12-22 12:00:00");
    // Days count from Sunday as 0, so Tuesday is 2 and Saturday 6: (2 - 6 + 7) % 7 = 3 days back,
    // plus the 12 hours since midnight.
    EXPECT_EQ(util::WeekStart(tuesdayNoon, 6), tuesdayNoon - (3 * 86400 + 12 * 3600));  // Saturday
    EXPECT_EQ(util::WeekStart(tuesdayNoon, 1), tuesdayNoon - (1 * 86400 + 12 * 3600));  // Monday
    EXPECT_EQ(util::WeekStart(tuesdayNoon, 2), tuesdayNoon - 12 * 3600);                // today
    ASSERT_TRUE(util::SetTimeZone("Asia/Tehran"));  // UTC+3:30
    EXPECT_EQ(util::LocalDate(tuesdayNoon), "2026-12-22");
    EXPECT_EQ(util::LocalTime(tuesdayNoon), "15:30:00");
    // Noon UTC is 15:30 in Tehran, so local midnight lies 15 hours and 1800 seconds back instead
    // of 12 hours.
    EXPECT_EQ(util::WeekStart(tuesdayNoon, 6), tuesdayNoon - (3 * 86400 + 15 * 3600 + 1800));
    EXPECT_FALSE(util::SetTimeZone("Nowhere/Atlantis"));
    EXPECT_FALSE(util::SetTimeZone("../../etc/passwd"));
    util::SetTimeZone("UTC");
}

TEST(Time, WeekStartFollowsClockChanges) {
    // Europe/Berlin moves from UTC+2 to UTC+1 on Sunday 2026-10-25. Wednesday 2026-10-28 12:00
    // local (11:00 UTC) belongs to the week from Saturday 2026-10-24 00:00 local (22:00 UTC on
    // the 23rd, still at UTC+2).
    ASSERT_TRUE(util::SetTimeZone("Europe/Berlin"));
    const int64_t wednesday = 1793185200;  // 2026-10-28 11:00 UTC
    EXPECT_EQ(util::LocalDateTime(wednesday), "2026-10-28 12:00:00");
    int64_t start = util::WeekStart(wednesday, 6);
    EXPECT_EQ(util::LocalDateTime(start), "2026-10-24 00:00:00");
    // The difference is 392400 s, or 109 hours, although the local clock shows 4 days and 12 hours
    // (108). Taking off 86400 s a day would land on 01:00 local time.
    EXPECT_EQ(start, 1792792800);  // 2026-10-23 22:00 UTC
    util::SetTimeZone("UTC");
}
