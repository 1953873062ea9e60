/*
 * Checks what the client asks of the back end and what it hands to its callbacks, with a loopback
 * server giving canned replies. One table of operations is run twice, against good replies and
 * then against refusals, bad bodies and a closed port; the other tests take up single behaviours
 * such as time limits, 503 replies, probes and the campaign picture. A test starts a server,
 * points the client at it, starts an operation and turns frames until the callback has written a
 * result. The virtual clock moves only when a test moves it, so time limits can be checked to the
 * frame.
 */
#include <SDL.h>

#include <map>

#include "backend/PercentEncoding.h"
#include "backend/UserManager.h"
#include "tests/backend/ClientFixture.h"
#include "tests/backend/LoopbackHttp.h"

using namespace backend;
using testing_support::CannedReply;
using testing_support::ClientFixture;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

std::string B(bool b) { return b ? "true" : "false"; }

// One operation: how to start it, where it must go, a successful reply and the two answers.
struct OperationCase {
  const char* name;
  // The callback writes into `answer` by reference, so the string has to outlive the operation.
  // What it writes must not be empty, since the tests wait for the string to fill.
  std::function<void(InternetServices&, std::string& answer)> start;
  // Path and query below the base address. The part before the question mark also serves as the
  // key of the canned reply.
  std::string target;
  std::string successBody;
  std::string successAnswer;
  std::string failureAnswer;
  // True when the request must carry an idempotency key.
  bool changesState;
};

// One reply for the four configuration operations, each picking its own key out of the list. The
// values are texts even where they stand for numbers.
const char* kConfigs =
    R"({"code":200,"data":[{"ConfigKey":"AppVersion","ConfigVal":"1.4","id":1},{"ConfigKey":"ServerIP","ConfigVal":"127.0.0.1:9000","id":2},)"
    R"({"ConfigKey":"IntroducedBy","ConfigVal":"150","id":3},{"ConfigKey":"RewardsHours","ConfigVal":"24","id":4}]})";

std::vector<OperationCase> Operations() {
  // Makes the callback for operations that answer with success alone. The entries capture this
  // lambda by value, so it lives on in the table after this function has returned.
  auto ack = [](std::string& a) { return [&a](bool ok) { a = B(ok); }; };
  return {
      {"InitializeUserData", [](InternetServices& n, std::string& a) {
         n.InitializeUserData([&a](bool ok, int32_t id) { a = B(ok) + " " + std::to_string(id); });
       }, "init?UDID=device-0123", R"({"code":200,"data":{"UserInfo":{"UserId":42}}})", "true 42", "false -1", true},
      {"GetUserData", [](InternetServices& n, std::string& a) {
         // A missing record is written as "none", so a failure that still handed over a record
         // would not match.
         n.GetUserData(42, [&a](bool ok, std::shared_ptr<UserDataModel> m) {
           a = B(ok) + (m ? " " + std::to_string(m->userID) : " none");
         });
       }, "profile?UserId=42", R"({"code":200,"data":{"UserInfo":{"UserId":42}}})", "true 42", "false none", false},
      {"GetCities", [](InternetServices& n, std::string& a) {
         n.GetCities([&a](bool ok, std::optional<std::vector<City>> c) {
           a = B(ok);
           // A missing list gives "none" and an empty one gives nothing, which keeps the two apart
           // in the compared text.
           if (c) for (auto& x : *c) a += " " + x.CityId + ":" + x.Name + ":" + std::to_string(x.EntryFee) + ":" + std::to_string(x.Prize);
           else a += " none";
         });
       }, "cities", R"({"code":200,"data":[{"CityId":"1","Name":"Shiraz","EntryFee":50,"Prize":100}]})",
       "true 1:Shiraz:50:100", "false none", false},
      {"InitializeMatch", [](InternetServices& n, std::string& a) {
         // The first id goes out with an encoded space before it: UserId1=%205 is a space followed
         // by 5, not the number 205.
         n.InitializeMatch(5, 6, "2", [&a](bool ok, int32_t id) { a = B(ok) + " " + std::to_string(id); });
       }, "startmatch?UserId1=%205&UserId2=6&CityId=2", R"({"code":200,"data":{"MatchId":77}})", "true 77", "false -1", true},
      {"EndMatch", [ack](InternetServices& n, std::string& a) { n.EndMatch(77, -1, ack(a)); },
       "finishmatch?MatchId=77&Winner=-1", R"({"code":200,"data":{"MatchId":77}})", "true", "false", true},
      // A win against the house is reported as any other: the back end has its room's record.
      {"EndMatch against the house", [ack](InternetServices& n, std::string& a) { n.EndMatch(77, 5, ack(a)); },
       "finishmatch?MatchId=77&Winner=5", R"({"code":200,"data":{"MatchId":77}})", "true", "false", true},
      {"SetUserAlias", [ack](InternetServices& n, std::string& a) { n.SetUserAlias("Ali", ack(a)); },
       "editalias?UserId=5&Alias=Ali", R"({"code":200,"data":"ok"})", "true", "false", true},
      {"GetLeaderboard", [](InternetServices& n, std::string& a) {
         // The user id in the address is not an argument here; it comes from the UserManager of
         // the test, whose id is 5.
         n.GetLeaderboard("week", [&a](bool ok, std::optional<std::vector<LeaderboardData>> l, std::optional<LeaderboardData> u) {
           a = B(ok) + (l ? " rows " + std::to_string(l->size()) : " none") + (u ? " rank " + std::to_string(u->Rank) : " none");
         });
       }, "leaderboard?t=week&UserId=5",
       R"({"code":200,"data":{"List":[{"Alias":"a","Rank":1},{"Alias":"b","Rank":2}],"User":{"Alias":"me","Rank":9}}})",
       "true rows 2 rank 9", "false none none", false},
      {"BuyMarble", [ack](InternetServices& n, std::string& a) { n.BuyMarble(12, ack(a)); },
       "savedunlockedavatars?UserId=5&AvatarId=12", R"({"code":200})", "true", "false", true},
      {"SaveNewAvatar", [ack](InternetServices& n, std::string& a) { n.SaveNewAvatar(12, ack(a)); },
       "updateavatar?UserId=5&AvatarId=12", R"({"code":200})", "true", "false", true},
      {"GetFriends", [](InternetServices& n, std::string& a) {
         n.GetFriends([&a](bool ok, std::optional<std::vector<FriendData>> f) {
           a = B(ok);
           if (f) for (auto& x : *f) a += " " + x.Alias + ":" + std::to_string(x.State); else a += " none";
         });
       }, "friends?UserId=5", R"({"code":200,"data":{"List":[{"Alias":"Sara","State":4,"UserId":8}]}})", "true Sara:4", "false none", false},
      {"SendFriendRequest", [](InternetServices& n, std::string& a) {
         // The callback's third value is left out of the answer, so this table says nothing about
         // it.
         n.SendFriendRequest(8, [&a](bool ok, int32_t id, int32_t) { a = B(ok) + " " + std::to_string(id); });
       }, "friendrequest?UserId1=5&UserId2=8", R"({"code":200,"data":{"FriendshipId":31}})", "true 31", "false -1", true},
      {"SendFriendResponse", [ack](InternetServices& n, std::string& a) { n.SendFriendResponse(31, 2, ack(a)); },
       "respondfriendshiprequest?FriendshipId=31&State=2", R"({"code":200})", "true", "false", true},
      {"GetPushID", [](InternetServices& n, std::string& a) {
         // The second flag tells "the user has no push id" apart from a failure. Both come without
         // an id, so the id alone could not show which one happened.
         n.GetPushID(8, [&a](bool ok, bool none, std::optional<std::string> id) { a = B(ok) + " " + B(none) + " " + id.value_or("absent"); });
       }, "getfirebaseid?UserId=8", R"({"code":200,"data":{"FirebaseId":"tok"}})", "true false tok", "false false absent", false},
      {"SetPushID", [ack](InternetServices& n, std::string& a) { n.SetPushID(5, "a b+c", ack(a)); },
       "setfirebaseid?UserId=5&Firebaseid=a%20b%2Bc", R"({"code":200})", "true", "false", true},
      {"SetOnlineStatus", [ack](InternetServices& n, std::string& a) { n.SetOnlineStatus(5, 3, ack(a)); },
       "setplayerstatus?UserId=5&Status=3", R"({"code":200})", "true", "false", true},
      {"GetAppVersion", [](InternetServices& n, std::string& a) {
         n.GetAppVersion([&a](bool ok, std::optional<std::string> v) { a = B(ok) + " " + v.value_or("absent"); });
       }, "configs", kConfigs, "true 1.4", "false absent", false},
      {"GetServerIP", [](InternetServices& n, std::string& a) {
         n.GetServerIP([&a](bool ok, std::optional<std::string> v) { a = B(ok) + " " + v.value_or("absent"); });
       }, "configs", kConfigs, "true 127.0.0.1:9000", "false absent", false},
      {"GetVoucherCoinCount", [](InternetServices& n, std::string& a) {
         n.GetVoucherCoinCount([&a](bool ok, int32_t c) { a = B(ok) + " " + std::to_string(c); });
       }, "configs", kConfigs, "true 150", "false -1", false},
      {"GetDailyRewardInterval", [](InternetServices& n, std::string& a) {
         // Intervals are in microseconds, 3'600'000'000 to the hour, so the configured "24"
         // arrives as 86'400'000'000 and is written as 24h. The division drops fractions: 0h on
         // failure means less than an hour.
         n.GetDailyRewardInterval([&a](bool ok, WallMicros d) { a = B(ok) + " " + std::to_string(d / 3'600'000'000LL) + "h"; });
       }, "configs", kConfigs, "true 24h", "false 0h", false},
      {"SetIntroducedBy", [ack](InternetServices& n, std::string& a) { n.SetIntroducedBy(5, 9, ack(a)); },
       "setintroducedby?UserId=5&FriendUserId=9", R"({"code":200})", "true", "false", true},
      {"GetDailyReward", [](InternetServices& n, std::string& a) {
         n.GetDailyReward(5, [&a, &n](bool ok, std::optional<std::vector<int32_t>> r, WallMicros t) {
           a = B(ok);
           if (r) for (int v : *r) a += " " + std::to_string(v); else a += " none";
           // Comparing with the clock for equality works because the clock stands still while the
           // test waits for the answer.
           a += t == kSmallestTime ? " min" : t == n.WallNow() ? " now" : " other";
         });
       }, "dailyrewardt?UserId=5", R"({"code":200,"data":{"List":[10,20,30]}})", "true 10 20 30 now", "false none min", true},
  };
}

// Picks the reply by path. An unlisted path gets the fallback, so a request sent to a wrong
// address ends in a failure answer instead of a long wait.
struct Canned {
  std::map<std::string, CannedReply> byPath;
  CannedReply fallback{500, R"({"code":500})"};
  CannedReply operator()(const SeenRequest& r) const {
    auto it = byPath.find(r.Path());
    return it == byPath.end() ? fallback : it->second;
  }
};

struct Client : ClientFixture {
  UserManager user;  // the own id of requests
  void SetUp() override {
    ClientFixture::SetUp();
    // This is the UserId=5 in the expected addresses of calls that take no own id: BuyMarble(12)
    // must ask for UserId=5&AvatarId=12.
    user.userID = 5;
  }
};

// Each operation gets a server and a client of its own, so the request count and the headers
// checked at the end belong to it alone.
TEST_F(Client, EveryOperationGoesToItsAddressAndAnswersItsValues) {
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    Canned canned;
    // "init?UDID=device-0123" is listed under "init". For "cities" the search finds no question
    // mark and the whole text is the key.
    canned.byPath[op.target.substr(0, op.target.find('?'))] = {200, op.successBody};
    LoopbackHttp server(std::ref(canned));
    StartClient(server.BaseAddress());
    std::string answer;
    int answers = 0;
    op.start(*net, answer);
    // Waiting does not move the virtual clock, so no time limit can pass here however slow the
    // machine is.
    ASSERT_TRUE(FramesUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, op.successAnswer);
    // Further frames bring no second answer.
    std::string first = answer;
    // With the answer emptied, text appearing during the next five frames could come only from a
    // second callback.
    answer.clear();
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(answer.empty());
    (void)answers;
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, op.target);
    EXPECT_EQ(seen[0].headers["x-korvish-device"], "device-0123");
    // Reading operations must go out without the key, so its absence is checked as well as its
    // presence.
    EXPECT_EQ(seen[0].headers.count("idempotency-key"), op.changesState ? 1u : 0u);
  }
}

// However an operation fails, its callback must get the same failure values. The clock stands
// still while the test waits, so these answers come from the reply or the refused connection and
// not from a time limit.
TEST_F(Client, EveryOperationGivesItsFailureValuesOnARefusalABadBodyAndNoServer) {
  // The code inside the body decides, not the HTTP status: the second entry arrives with HTTP 200
  // and full user data and still has to fail. The last entry is valid JSON, but not the object a
  // reply must be.
  const std::vector<std::pair<const char*, CannedReply>> refusals = {
      {"code 500", {500, R"({"code":500,"description":"no"})"}},
      {"code 404 with HTTP 200", {200, R"({"code":404,"data":{"UserInfo":{"UserId":42}}})"}},
      {"not JSON", {200, "<html>gateway</html>"}},
      {"empty body", {200, ""}},
      {"an array", {200, "[1,2]"}},
  };
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    for (const auto& [label, reply] : refusals) {
      SCOPED_TRACE(label);
      Canned canned;
      // No path is listed, so every request gets this reply.
      canned.fallback = reply;
      LoopbackHttp server(std::ref(canned));
      StartClient(server.BaseAddress());
      std::string answer;
      op.start(*net, answer);
      ASSERT_TRUE(FramesUntil([&] { return !answer.empty(); }));
      EXPECT_EQ(answer, op.failureAnswer);
    }
    // Nothing listening: the connection is refused at once.
    StartClient("http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/korvish/web/api/");
    std::string answer;
    op.start(*net, answer);
    ASSERT_TRUE(FramesUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, op.failureAnswer);
  }
}

// The reply is held by the endpoint until the test lets it go at a chosen virtual time.
struct TimeOutCase {
  // Virtual seconds between the request's arrival at the server and the release of its reply.
  double releaseAt;
  bool expectSuccess;
};

// Tries both sides of the three-second limit, 2.9 s and 3.1 s. A reply after the limit must
// neither turn the failure into a success nor call the callback again.
TEST_F(Client, ARepliesCountsUntilTheThreeSecondsHavePassedOnTheWallClock) {
  for (auto [releaseAt, expectSuccess] : {TimeOutCase{2.9, true}, TimeOutCase{3.1, false}}) {
    SCOPED_TRACE(releaseAt);
    logs.clear();
    LoopbackHttp server([](const SeenRequest&) {
      return CannedReply{200, R"({"code":200,"data":[{"CityId":"3","Name":"Esfehan"}]})", true};
    });
    StartClient(server.BaseAddress());
    int answers = 0;
    bool success = false;
    std::optional<std::vector<City>> cities;
    net->GetCities([&](bool ok, std::optional<std::vector<City>> c) {
      ++answers;
      success = ok;
      cities = std::move(c);
    });
    ASSERT_TRUE(FramesUntil([&] { return server.Requests().size() == 1; }));
    // The clock has not moved since the operation was started, so this is also the moment its
    // three seconds began.
    backend::WallMicros start = now;
    while (now - start < static_cast<backend::WallMicros>(releaseAt * 1e6) && answers == 0) Frame();
    // In the first case 174 frames of 16'667 µs have brought the clock to 2'900'058 µs. In the
    // second the loop has already stopped at the failure, around frame 180, so the release comes
    // after the client has given up.
    server.Release();
    // Waits until the reply has left the server and the client has either answered or has nothing
    // more to do.
    ASSERT_TRUE(FramesUntil([&] { return server.AnsweredCount() == 1 && (answers == 1 || !net->HasWork()); }));
    for (int i = 0; i < 10; ++i) Frame(0);  // a late body must not bring a second answer
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(success, expectSuccess);
    EXPECT_EQ(cities.has_value(), expectSuccess);
    EXPECT_EQ(Logged("timeout"), !expectSuccess);
  }
}

// One frame finds both a complete reply and an expired limit. The reply has to win, so the client
// must read its sockets before it looks at the clock.
TEST_F(Client, AReplyFinishedByTheExpiringFrameStillCounts) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":200})", true}; });
  StartClient(server.BaseAddress());
  int answers = 0;
  bool success = false;
  net->SetOnlineStatus(5, 2, [&](bool ok) { ++answers, success = ok; });
  ASSERT_TRUE(FramesUntil([&] { return server.Requests().size() == 1; }));
  now += 2'900'000;
  // A frame at 2.9 s with the reply still held; the client has nothing to answer with yet.
  Frame(0);
  ASSERT_EQ(answers, 0);
  server.Release();
  // The reply reaches the socket while no frame runs; the next frame is the one at 3 s.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       server.AnsweredCount() == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // No frame ran during the wait above, so the client has not seen the reply, and its clock still
  // stands at 2.9 s.
  ASSERT_EQ(server.AnsweredCount(), 1);
  net->WaitForIo(10'000);  // returns once the reply is readable on the client's socket
  // Brings the clock to exactly 3'000'000 µs after the start.
  Frame(100'000);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(success);
}

TEST_F(Client, AnEndpointThatNeverAnswersGivesTheFailureAfterThreeSeconds) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, "", false, true}; });
  StartClient(server.BaseAddress());
  std::optional<bool> answer;
  net->BuyMarble(4, [&](bool ok) { answer = ok; });
  ASSERT_TRUE(FramesUntil([&] { return server.Requests().size() == 1; }));
  // Counts the frames until the failure: 179 of them make 2'983'393 µs and the 180th makes
  // 3'000'060, the first value past three seconds. The bound of 400 frames ends the loop if no
  // answer comes.
  int frames = 0;
  while (!answer && frames < 400) Frame(), ++frames;
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
  EXPECT_NEAR(frames, 180, 2);  // 3 s of 1/60 s frames
  // The purchase has a time-out line of its own, while the city list logs "timeout".
  EXPECT_TRUE(Logged("Buy Timeout"));
}

// A reply without data is a success here. The caller gets a record and a list that exist but hold
// defaults, and so need not expect null after a success.
TEST_F(Client, Code200WithoutDataIsASuccessWithDefaults) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":200})"}; });
  StartClient(server.BaseAddress());
  std::shared_ptr<UserDataModel> record;
  bool ok = false;
  net->GetUserData(9, [&](bool success, std::shared_ptr<UserDataModel> m) { ok = success, record = m; });
  std::optional<std::vector<City>> cities;
  bool citiesOk = false;
  net->GetCities([&](bool success, std::optional<std::vector<City>> c) { citiesOk = success, cities = c; });
  // Both requests are under way together, and the wait ends when both callbacks have delivered.
  ASSERT_TRUE(FramesUntil([&] { return record && cities; }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(record->userID, 0);
  // The alias is absent rather than an empty text, while the list of designs below is present and
  // empty.
  EXPECT_FALSE(record->alias.has_value());
  ASSERT_TRUE(record->unlockedAvatars);
  EXPECT_TRUE(record->unlockedAvatars->empty());
  EXPECT_TRUE(citiesOk);
  EXPECT_TRUE(cities->empty());
  EXPECT_TRUE(Logged("userDataModel.introducedBy :False"));
}

TEST_F(Client, TheProfileMapsWinsPerCityAndDesignsInReplyOrder) {
  // The spelling of "intorducedBy" belongs to the reply format: the check of introducedBy below
  // rests on the key as it is written here. Wins come as texts although the other counts are
  // numbers.
  const char* body = R"({"code":200,"data":{"intorducedBy":true,"MatchCount":12,
    "MatchData":[{"CityId":"1","Wins":"4"},{"CityId":"4","Wins":"50"},{"CityId":"3","Wins":"2"},{"CityId":"1","Wins":"5"}],
    "UnlockedAvatars":[{"AvatarId":7},{"AvatarId":1},{"AvatarId":30}],
    "UserInfo":{"Alias":"Reza","AvatarId":7,"Coins":340,"Email":"r@x.invalid","UDID":"device-0123","UserId":42,"xp":90}},
    "description":"ok"})";
  LoopbackHttp server([body](const SeenRequest&) { return CannedReply{200, body}; });
  StartClient(server.BaseAddress());
  std::shared_ptr<UserDataModel> m;
  net->GetUserData(42, [&](bool, std::shared_ptr<UserDataModel> r) { m = r; });
  ASSERT_TRUE(FramesUntil([&] { return m != nullptr; }));
  EXPECT_EQ(m->userID, 42);
  EXPECT_EQ(m->udID, "device-0123");
  EXPECT_EQ(m->email, "r@x.invalid");
  EXPECT_EQ(m->alias, "Reza");
  EXPECT_EQ(m->currencyCount, 340);
  EXPECT_EQ(m->xp, 90);
  EXPECT_EQ(m->avatarID, 7);
  EXPECT_EQ(m->winCountSh, 5);  // the later entry of city 1 replaces the earlier one
  EXPECT_EQ(m->winCountHz, 0);
  EXPECT_EQ(m->winCountEs, 2);
  // The total is 5 + 50 + 2 = 57; the replaced 4 of city 1 is not added in.
  EXPECT_EQ(m->winCountTtl, 57);  // every city, Rasht's 50 wins too
  EXPECT_EQ(m->matchCount, 12);
  EXPECT_TRUE(m->introducedBy);
  // The order is that of the reply, not sorted.
  EXPECT_EQ(*m->unlockedAvatars, (std::vector<int32_t>{7, 1, 30}));
  // The body is logged, but not the device identifier it carries.
  bool bodyLogged = false;
  for (const auto& l : logs) {
    EXPECT_EQ(l.second.find("device-0123"), std::string::npos) << l.second;
    // Both marks must stand in the same line: the hidden identifier shows that the body was
    // masked, and the alias shows that the rest of it was kept.
    bodyLogged |= l.second.find(R"x("UDID":"(hidden)")x") != std::string::npos && l.second.find("Reza") != std::string::npos;
  }
  EXPECT_TRUE(bodyLogged);
}

// For these two operations code 503 carries an answer and does not mean failure. The push id says
// that the user has none, and the daily reward says that it was already taken, giving the time of
// the last one in place of rewards.
TEST_F(Client, The503AnswersAreSuccessesOfTheirOwn) {
  Canned canned;
  canned.byPath["getfirebaseid"] = {200, R"({"code":503,"data":null,"description":"none"})"};
  canned.byPath["dailyrewardt"] = {
      200, R"({"code":503,"data":{"error":{"RewardsErrorCode":1,"row":{"Date":"2026-12-21","Time":"08:30:15","UserId":5}}}})"};
  LoopbackHttp server(std::ref(canned));
  StartClient(server.BaseAddress());
  std::string push, daily;
  net->GetPushID(5, [&](bool ok, bool none, std::optional<std::string> id) {
    push = B(ok) + " " + B(none) + " " + id.value_or("absent");
  });
  WallMicros last = 0;
  net->GetDailyReward(5, [&](bool ok, std::optional<std::vector<int32_t>> r, WallMicros t) {
    daily = B(ok) + (r ? " rewards" : " none");
    last = t;
  });
  ASSERT_TRUE(FramesUntil([&] { return !push.empty() && !daily.empty(); }));
  EXPECT_EQ(push, "true true absent");
  EXPECT_EQ(daily, "true none");
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. With tm_isdst at
  // -1, mktime works out daylight saving itself.
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 8, tm.tm_min = 30, tm.tm_sec = 15, tm.tm_isdst = -1;
  // The reply's date and time are local time. Going through mktime gives the right expectation in
  // whatever time zone the test runs, and the factor turns seconds into microseconds.
  EXPECT_EQ(last, static_cast<WallMicros>(std::mktime(&tm)) * 1'000'000);
}

// The 503 counts as an answer only if its time can be read. Otherwise the callback gets the values
// of an ordinary failure, with kSmallestTime as the time.
TEST_F(Client, ADailyRewardTimeThatDoesNotParseIsAFailure) {
  LoopbackHttp server([](const SeenRequest&) {
    return CannedReply{200, R"({"code":503,"data":{"error":{"row":{"Date":"yesterday","Time":"noon"}}}})"};
  });
  StartClient(server.BaseAddress());
  std::string daily;
  net->GetDailyReward(5, [&](bool ok, std::optional<std::vector<int32_t>> r, WallMicros t) {
    daily = B(ok) + (r ? " rewards" : " none") + (t == kSmallestTime ? " min" : " set");
  });
  ASSERT_TRUE(FramesUntil([&] { return !daily.empty(); }));
  EXPECT_EQ(daily, "false none min");
}

// All three calls get the same reply with code 200 and fail for different reasons: the voucher is
// set to -1, the version has a key without a value, and the server address is not listed.
TEST_F(Client, ConfigurationAnswersFailWithoutTheirKeyOrWithTheVoucherSetToMinusOne) {
  Canned canned;
  canned.byPath["configs"] = {200, R"({"code":200,"data":[{"ConfigKey":"IntroducedBy","ConfigVal":"-1"},{"ConfigKey":"AppVersion"}]})"};
  LoopbackHttp server(std::ref(canned));
  StartClient(server.BaseAddress());
  std::string voucher, version, ip;
  net->GetVoucherCoinCount([&](bool ok, int32_t c) { voucher = B(ok) + " " + std::to_string(c); });
  net->GetAppVersion([&](bool ok, std::optional<std::string> v) { version = B(ok) + " " + v.value_or("absent"); });
  net->GetServerIP([&](bool ok, std::optional<std::string> v) { ip = B(ok) + " " + v.value_or("absent"); });
  ASSERT_TRUE(FramesUntil([&] { return !voucher.empty() && !version.empty() && !ip.empty(); }));
  EXPECT_EQ(voucher, "false -1");
  EXPECT_EQ(version, "false absent");  // present key, absent value
  EXPECT_EQ(ip, "false absent");
}

TEST_F(Client, TextValuesArriveWholeAndKeyPiecesAsTheyStand) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":200})"}; });
  StartClient(server.BaseAddress());
  // Holds the characters that mean something in a query, a space, and letters outside ASCII.
  const std::string alias = "A&B=C #1 + مهمان";
  bool done = false;
  net->SetUserAlias(alias, [&](bool) { done = true; });
  ASSERT_TRUE(FramesUntil([&] { return done; }));
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The server must get back the same text after decoding, so an unencoded & or = cannot have cut
  // it short.
  EXPECT_EQ(seen[0].Query("Alias"), alias);
  EXPECT_EQ(seen[0].Query("UserId"), "5");
  // A raw # would begin a fragment and a raw space would end the address in the request line, so
  // neither may appear unencoded.
  EXPECT_EQ(seen[0].target.find('#'), std::string::npos);
  EXPECT_EQ(seen[0].target.find(' '), std::string::npos);
}

TEST_F(Client, TheLanguageChoosesTheBaseAddressForTheWholeRun) {
  LoopbackHttp global([](const SeenRequest&) { return CannedReply{200, R"({"code":200})"}; });
  LoopbackHttp iran([](const SeenRequest&) { return CannedReply{200, R"({"code":200})"}; });
  for (bool english : {true, false}) {
    logs.clear();
    // Set up by hand because StartClient gives both languages the same base address, which would
    // hide a wrong choice.
    net = std::make_unique<InternetServices>();
    net->SetWallClock([this] { return now; });
    InternetSettings s;
    s.isEnglish = english;
    s.globalBaseAddress = global.BaseAddress();
    s.iranBaseAddress = iran.BaseAddress();
    s.deviceId = "d";
    net->Configure(s);
    EXPECT_TRUE(Logged(english ? "Global Version" : "Iran Version"));
    int done = 0;
    net->GetFriends([&](bool, auto) { ++done; });
    net->SetOnlineStatus(5, 2, [&](bool) { ++done; });
    ASSERT_TRUE(FramesUntil([&] { return done == 2; }));
  }
  // Two operations in each language make two requests at each server; one sent to the wrong side
  // would change both counts.
  EXPECT_EQ(global.Requests().size(), 2u);
  EXPECT_EQ(iran.Requests().size(), 2u);
}

// A settled report says what the match paid this player; the device follows that figure.
TEST_F(Client, AFinishedMatchAnswersWhatItPaid) {
  struct Case {
    const char* body;
    bool ok;
    // Empty when the reply gives no usable figure, which is not the same as a payment of 0. A
    // missing reward or one that is not a number leaves the report a success.
    std::optional<int32_t> reward;
  } cases[] = {
      {R"({"code":200,"data":{"MatchId":3,"Winner":-1,"Reward":100}})", true, 100},
      {R"({"code":200,"data":{"MatchId":3,"Winner":5}})", true, std::nullopt},
      {R"({"code":200,"data":{"MatchId":3,"Reward":"lots"}})", true, std::nullopt},
      {R"({"code":409,"data":"","description":"the match has no result yet"})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string body = c.body;
    LoopbackHttp server([body](const SeenRequest&) { return CannedReply{200, body}; });
    StartClient(server.BaseAddress());
    // The outer optional tells whether the callback has run, the inner one whether a reward came
    // with it.
    std::optional<std::pair<bool, std::optional<int32_t>>> got;
    net->EndMatchPaid(3, -1, [&](bool ok, std::optional<int32_t> reward) { got = {ok, reward}; });
    ASSERT_TRUE(FramesUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->first, c.ok);
    EXPECT_EQ(got->second, c.reward);
  }
}

// A caller that repeats a report passes the same key again, so that the back end can recognise the
// repeat. Without a key from the caller, the client makes one for that call.
TEST_F(Client, RetriesCarryTheKeyTheCallerKeeps) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":200,"data":{"MatchId":3}})"}; });
  StartClient(server.BaseAddress());
  std::string key = InternetServices::NewIdempotencyKey();
  int done = 0;
  net->EndMatch(3, 5, [&](bool) { ++done; }, key);
  net->EndMatch(3, 5, [&](bool) { ++done; }, key);
  net->EndMatch(3, 5, [&](bool) { ++done; });
  ASSERT_TRUE(FramesUntil([&] { return done == 3; }));
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // Counts the requests per key: the caller's key twice and the generated one once, so two
  // different keys in all.
  std::map<std::string, int> keys;
  for (auto& r : seen) keys[r.headers["idempotency-key"]]++;
  EXPECT_EQ(keys[key], 2);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(key.size(), 32u);
}

// The callback runs inside the call itself: no frame is turned, and nothing needs to listen at the
// address.
TEST_F(Client, TheGateAnswersConnectedAtOnceAndLogs) {
  StartClient("http://127.0.0.1:1/korvish/web/api/");
  // The answers are 1 for connected and 2 for not connected, so 0 means that none has come yet.
  int answer = 0;
  net->GetInternetAccess([&](int32_t a) { answer = a; });
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(Logged("CALLING INTERNET FUNCTION"));
}

// Two lines are logged, the reason and then the body as it was received.
TEST_F(Client, CitiesLogWhyTheyFailed) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":401})"}; });
  StartClient(server.BaseAddress());
  bool done = false;
  net->GetCities([&](bool, auto) { done = true; });
  ASSERT_TRUE(FramesUntil([&] { return done; }));
  EXPECT_TRUE(Logged("code is not 200"));
  EXPECT_TRUE(Logged(R"({"code":401})"));
}

// The probe opens a connection and sends nothing over it. Both forms run side by side, one
// answering with a number and the other with a bool.
TEST_F(Client, TheProbeConnectsToTheBackEndsHostAndPort) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, ""}; });
  StartClient(server.BaseAddress());
  int access = 0;
  net->GetInternetAccessRoutine([&](int32_t a) { access = a; });
  std::optional<bool> test;
  net->TestInternetAccess([&](bool ok) { test = ok; });
  ASSERT_TRUE(FramesUntil([&] { return access != 0 && test; }));
  EXPECT_EQ(access, 1);
  EXPECT_TRUE(*test);
  EXPECT_TRUE(Logged("connected!"));
  for (auto& r : server.Requests()) EXPECT_EQ(r.target, "");  // a connect, no request
}

TEST_F(Client, TheProbeAnswersNotConnectedWhenRefusedOrWhenItCannotRun) {
  for (std::string probe : {std::string("127.0.0.1:") + std::to_string(testing_support::RefusedPort()), std::string("")}) {
    SCOPED_TRACE(probe);
    logs.clear();
    // The settings belong to the fixture and carry over between rounds. StartClient hands them to
    // the client, so the probe host has to be set before that call.
    settings.probeHost = probe;
    // An empty probe host falls back on the base address, which here names no host.
    StartClient(probe.empty() ? "not an address" : "http://127.0.0.1:1/korvish/web/api/");
    int access = 0;
    std::optional<bool> test;
    net->GetInternetAccessRoutine([&](int32_t a) { access = a; });
    net->TestInternetAccessRoutine([&](bool ok) { test = ok; });
    ASSERT_TRUE(FramesUntil([&] { return access != 0 && test; }));
    EXPECT_EQ(access, 2);
    EXPECT_FALSE(*test);
    // Both ways of failing give the same answers and the same log lines, so a caller cannot tell a
    // refused connection from a probe that could not be started.
    EXPECT_TRUE(Logged("Not connected 2nd"));
    EXPECT_TRUE(Logged("-1"));
  }
}

// With no network the answer is given before the call returns and no connection is tried, which is
// why the client has no work left afterwards.
TEST_F(Client, TestInternetAccessWithoutAnyNetworkAnswersFalseAtOnce) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, ""}; });
  StartClient(server.BaseAddress());
  net->SetNetworkReachable([] { return false; });
  std::optional<bool> test;
  net->TestInternetAccess([&](bool ok) { test = ok; });
  ASSERT_TRUE(test.has_value());
  EXPECT_FALSE(*test);
  EXPECT_TRUE(Logged("Not connected 1st"));
  EXPECT_FALSE(net->HasWork());
}

// A small picture served as BMP bytes.
std::string SmallPicture(int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  // Has to hold the whole file. At four bytes a pixel the 6 by 4 picture needs 96 bytes and the
  // headers, but a picture of 128 by 128 would already fill the buffer without them.
  std::vector<char> buf(64 * 1024);
  SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
  // The 0 keeps the stream open after saving, because its position is read next as the size of the
  // file.
  SDL_SaveBMP_RW(s, rw, 0);
  auto size = SDL_RWtell(rw);
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  // The length is given explicitly since picture bytes contain zeros, which would end a C string
  // early.
  return std::string(buf.data(), static_cast<size_t>(size));
}

// A picture that is missing or cannot be decoded does not spoil the campaign: the call still
// succeeds with the texts and leaves the picture empty. The first entry of the list is the one
// used.
TEST_F(Client, TheCampaignComesWithItsPictureOrWithoutWhenThePictureFails) {
  for (std::string picturePath : {"pic/good.bmp", "pic/missing.bmp", "pic/notimage.bmp"}) {
    SCOPED_TRACE(picturePath);
    logs.clear();
    // The handler refers to this string, which gets its value only once the server has an address.
    // It must be filled before the client starts, or the list would carry a picture link without a
    // host.
    std::string base;
    std::string picture = SmallPicture(6, 4);
    LoopbackHttp server([&](const SeenRequest& r) {
      if (r.Path() == "campains")
        return CannedReply{200, R"({"code":200,"data":[{"CampainId":1,"Title":"Winter","Description":"Cups","Url":")" +
                                    base + picturePath + R"("},{"Title":"second"}]})"};
      if (r.Path() == "pic/good.bmp") return CannedReply{200, picture};
      if (r.Path() == "pic/notimage.bmp") return CannedReply{200, "plain text"};
      return CannedReply{404, "not found"};
    });
    base = server.BaseAddress();
    StartClient(base);
    std::optional<bool> ok;
    std::optional<CampaignData> entry;
    std::optional<Picture> pic;
    net->GetCampaign([&](bool success, std::optional<CampaignData> e, std::optional<Picture> p) {
      ok = success, entry = e, pic = p;
    });
    ASSERT_TRUE(FramesUntil([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Title, "Winter");
    EXPECT_EQ(entry->Description, "Cups");
    bool good = picturePath == "pic/good.bmp";
    ASSERT_EQ(pic.has_value(), good);
    EXPECT_EQ(Logged("GOT CAMPAIGN DATA AND PICTURE"), good);
    if (good) {
      EXPECT_EQ(pic->width, 6);
      EXPECT_EQ(pic->height, 4);
    }
    // The campaign's picture host is not the back end: it is not given the device credential.
    for (auto& r : server.Requests()) {
      if (r.Path() != "campains") {
        EXPECT_EQ(r.headers.count("x-korvish-device"), 0u);
      }
    }
  }
}

// Code 200 is not enough here, unlike for the cities, where a reply without data is a success with
// an empty list.
TEST_F(Client, ACampaignListThatIsEmptyIsAFailure) {
  LoopbackHttp server([](const SeenRequest&) { return CannedReply{200, R"({"code":200,"data":[]})"}; });
  StartClient(server.BaseAddress());
  std::optional<bool> ok;
  net->GetCampaign([&](bool success, auto, auto) { ok = success; });
  ASSERT_TRUE(FramesUntil([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
}

}  // namespace

namespace {

// The picture has a limit of its own, thirty seconds instead of the three of an ordinary reply,
// and running into it still gives a success with the campaign's texts.
TEST_F(Client, ACampaignPictureThatNeverComesIsGivenUpAfterThirtySeconds) {
  std::string base;
  LoopbackHttp server([&](const SeenRequest& r) {
    if (r.Path() == "campains")
      return CannedReply{200, R"({"code":200,"data":[{"Title":"Spring","Url":")" + base + R"(pic/slow.png"}]})"};
    return CannedReply{200, "", false, true};  // the picture host accepts and never answers
  });
  base = server.BaseAddress();
  StartClient(base);
  std::optional<bool> ok;
  std::optional<CampaignData> entry;
  std::optional<Picture> pic;
  net->GetCampaign([&](bool success, auto e, auto p) { ok = success, entry = e, pic = p; });
  // The second request is the one for the picture. The clock has stood still until now, so the
  // picture's thirty seconds are counted from the current time.
  ASSERT_TRUE(FramesUntil([&] { return server.Requests().size() == 2; }));
  Frame(29'000'000);
  EXPECT_FALSE(ok.has_value());  // still waiting after 29 s
  // Together with the 29 s above this makes exactly 30'000'000 µs, and the frame that reaches the
  // limit must already answer.
  Frame(1'000'000);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(*ok);
  EXPECT_EQ(entry->Title, "Spring");
  EXPECT_FALSE(pic.has_value());
}

}  // namespace
