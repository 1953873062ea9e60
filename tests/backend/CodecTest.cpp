/*
 * Pins the client's byte and text conversions: a player record to save-file bytes and back, query
 * text to percent escapes and back, JSON reply bodies into records, and local date texts into
 * microseconds. Most save-file tests encode a record and then cut, extend or patch its bytes
 * before decoding, so they lean on the layout the encoder writes. The reply tests separate a body
 * that cannot be parsed, which fails the decode, from a member that does not fit, which keeps its
 * default while the decode succeeds. The tests share no state.
 */
#include <gtest/gtest.h>

#include "backend/InternetServices.h"
#include "backend/PercentEncoding.h"
#include "backend/Records.h"
#include "backend/SaveFileCodec.h"

using namespace backend;

namespace {

// The email is empty rather than absent, the alias mixes multi-byte text with '&', the coins are
// negative and the list holds 3 twice, so a lost sign, a collapsed empty or a removed duplicate
// would show.
UserDataModel Full() {
  UserDataModel m;
  m.userID = 42;
  m.udID = "0f3c9a";
  m.email = "";
  m.alias = "مهمان & co";
  m.currencyCount = -15;
  m.winCountTtl = 9;
  m.winCountSh = 4;
  m.winCountHz = 3;
  m.winCountEs = 2;
  m.matchCount = 30;
  m.xp = 1200;
  m.avatarID = 54;
  m.unlockedAvatars = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2, 3, 54, 3});
  m.introducedBy = true;
  return m;
}

TEST(SaveFileCodec, EveryFieldComesBackUnchanged) {
  UserDataModel empty;            // absent strings, absent list
  UserDataModel emptyList = Full();
  emptyList.unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  emptyList.alias = "";
  for (const UserDataModel& m : {Full(), empty, emptyList}) {
    UserDataModel back;
    std::string error;
    ASSERT_TRUE(DecodeUserDataModel(EncodeUserDataModel(m), back, error)) << error;
    EXPECT_TRUE(SameRecord(m, back));
    // Presence is compared on its own, so the round trip is held to it whatever SameRecord counts
    // as equal.
    EXPECT_EQ(m.alias.has_value(), back.alias.has_value());
    EXPECT_EQ(m.unlockedAvatars == nullptr, back.unlockedAvatars == nullptr);
  }
}

TEST(SaveFileCodec, AbsentAndEmptyAreKeptApart) {
  UserDataModel absent, empty;
  empty.alias = "";
  empty.unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  EXPECT_NE(EncodeUserDataModel(absent), EncodeUserDataModel(empty));
}

TEST(SaveFileCodec, EveryCutShortFileIsRejected) {
  auto bytes = EncodeUserDataModel(Full());
  // Covers each proper prefix, from no bytes at all to one byte short. The field count stands
  // ahead of the fields, so even a cut that falls exactly between two fields leaves the file
  // short.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    UserDataModel out;
    std::string error;
    EXPECT_FALSE(DecodeUserDataModel(cut, out, error)) << n;
  }
  bytes.push_back(0);
  UserDataModel out;
  std::string error;
  EXPECT_FALSE(DecodeUserDataModel(bytes, out, error));
  EXPECT_EQ(error, "bytes after the last field");
}

TEST(SaveFileCodec, AnotherTypeOrAWrongKindIsRejected) {
  UserDataModel out;
  std::string error;
  // Well formed apart from its name: length 4, "City", then a field count of zero, so only the
  // type name can cause the refusal.
  std::vector<uint8_t> other = {4, 0, 0, 0, 'C', 'i', 't', 'y', 0, 0, 0, 0};
  EXPECT_FALSE(DecodeUserDataModel(other, out, error));
  // userID stored as a string.
  std::vector<uint8_t> bytes = EncodeUserDataModel(UserDataModel{});
  // The kind byte follows the six letters of the name directly, hence the + 6 below.
  auto at = std::string(bytes.begin(), bytes.end()).find("userID");
  bytes[at + 6] = 2;  // kind: string
  EXPECT_FALSE(DecodeUserDataModel(bytes, out, error));
  EXPECT_NE(error.find("userID"), std::string::npos);
}

TEST(SaveFileCodec, UnknownFieldsAreSkippedAndMissingOnesKeepDefaults) {
  // A file with a newer field and without most of ours.
  std::vector<uint8_t> b;
  // Low byte first: 250 becomes FA 00 00 00. A text is its length in bytes in this form, then the
  // bytes without a terminator.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  auto text = [&](const std::string& s) { u32(uint32_t(s.size())), b.insert(b.end(), s.begin(), s.end()); };
  text("UserDataModel");
  // Must equal the number of fields written below.
  u32(2);
  // The reader can pass over an unknown name only by its kind byte, here 1 for a four-byte number.
  // Reading 250 from the next field proves that the skip ended in the right place.
  text("season"), b.push_back(1), u32(7);
  text("currencyCount"), b.push_back(1), u32(250);
  UserDataModel out;
  std::string error;
  ASSERT_TRUE(DecodeUserDataModel(b, out, error)) << error;
  EXPECT_EQ(out.currencyCount, 250);
  EXPECT_EQ(out.userID, 0);
  EXPECT_FALSE(out.alias.has_value());
}

TEST(PercentEncoding, ReservedCharactersAndUtf8AreEncoded) {
  // A space becomes %20 and never '+', while a real '+' becomes %2B, so the two stay distinct.
  EXPECT_EQ(PercentEncode("a&b=c#d+e f"), "a%26b%3Dc%23d%2Be%20f");
  EXPECT_EQ(PercentEncode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(PercentEncode("م"), "%D9%85");
  EXPECT_EQ(PercentEncode(""), "");
  // A key piece already holds its path and separators, so '?' and '=' pass through and only the
  // space is escaped.
  EXPECT_EQ(EncodeKeyPiece("startmatch?UserId1= "), "startmatch?UserId1=%20");
  // The final '%' has to be escaped as well, or decoding would take it for the start of an escape.
  EXPECT_EQ(PercentDecode(PercentEncode("x&=# +م%")), "x&=# +م%");
}

TEST(Records, MembersMatchByExactNameAndOddMembersKeepDefaults) {
  UserDataResponse r;
  ASSERT_TRUE(DecodeReply(R"({"code":200,"extra":1,"data":{"intorducedBy":true,"introducedBy":false,
      "MatchCount":"7","UserInfo":{"alias":"lower","Alias":null,"Coins":12.0,"UserId":3000000000}}})", r));
  EXPECT_EQ(r.code, 200);
  EXPECT_TRUE(r.data.intorducedBy);
  EXPECT_EQ(r.data.MatchCount, 0);              // a text where a number belongs
  EXPECT_FALSE(r.data.UserInfo.Alias.has_value());  // null and a differently cased name
  EXPECT_EQ(r.data.UserInfo.Coins, 12);
  EXPECT_EQ(r.data.UserInfo.UserId, 0);         // out of range
  AliasDataResponse bad;
  // An empty body, an unclosed object and a bare number all fail, and code stays at 0.
  EXPECT_FALSE(DecodeReply("", bad));
  EXPECT_FALSE(DecodeReply("{\"code\":200", bad));
  EXPECT_FALSE(DecodeReply("200", bad));
  EXPECT_EQ(bad.code, 0);
  CampaignResponse c;
  ASSERT_TRUE(DecodeReply(R"({"code":200,"data":[{"CampainId":4,"Url":"u"}]})", c));
  ASSERT_EQ(c.data.size(), 1u);
  EXPECT_EQ(c.data[0].CampainId, 4);
}

TEST(Records, NumbersThatDoNotFitOrAreNotWholeKeepTheDefault) {
  struct Case {
    const char* body;
    int32_t code, coins;
  };
  // The large values would look plausible if simply cut to 32 bits: 18446744073709551516 is 2^64 -
  // 100 and 4294967196 is 2^32 - 100, and both would become -100. The last two rows show that both
  // ends of the int32 range are accepted and that 200.0 counts as whole.
  const Case cases[] = {
      {R"({"code":18446744073709551615,"data":{"UserInfo":{"Coins":18446744073709551516}}})", 0, 0},
      {R"({"code":9223372036854775808,"data":{"UserInfo":{"Coins":4294967196}}})", 0, 0},
      {R"({"code":-9223372036854775808,"data":{"UserInfo":{"Coins":-2147483649}}})", 0, 0},
      {R"({"code":200.5,"data":{"UserInfo":{"Coins":1e300}}})", 0, 0},
      {R"({"code":"200","data":{"UserInfo":{"Coins":null}}})", 0, 0},
      {R"({"code":200,"data":{"UserInfo":{"Coins":2147483647}}})", 200, 2147483647},
      {R"({"code":200.0,"data":{"UserInfo":{"Coins":-2147483648}}})", 200, -2147483648},
  };
  for (const Case& c : cases) {
    UserDataResponse r;
    ASSERT_TRUE(DecodeReply(c.body, r)) << c.body;
    EXPECT_EQ(r.code, c.code) << c.body;
    EXPECT_EQ(r.data.UserInfo.Coins, c.coins) << c.body;
  }
}

// Results are compared with each other, not with a fixed instant, because a local time's instant
// depends on the machine's time zone.
TEST(Records, LocalDateAndTimeParse) {
  WallMicros t = 0;
  EXPECT_TRUE(ParseLocalDateTime("2026-12-21 08:30:15", t));
  WallMicros t2 = 0;
  EXPECT_TRUE(ParseLocalDateTime("2026/12/21 08:30:15", t2));
  EXPECT_EQ(t, t2);
  EXPECT_TRUE(ParseLocalDateTime("2026-12-21 08:30", t2));
  // Missing seconds read as zero, which leaves the 15 seconds in microseconds.
  EXPECT_EQ(t - t2, 15'000'000);
  for (const char* bad : {"", "2026-12-21", "2026-13-01 00:00:00", "2026-12-21 25:00:00", "2026-12/21 08:00:00",
                          "2026-12-21 08:30:15x"})
    EXPECT_FALSE(ParseLocalDateTime(bad, t)) << bad;
}

}  // namespace
