// The client against a real korvish-server on loopback: every operation, the start-up branches,
// and retries that must not pay twice.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>

#include "backend/DataManager.h"
#include "backend/SaveFileCodec.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "platform/storage/DeviceId.h"
#include "tests/backend/ClientFixture.h"
#include "tests/backend/GameFixture.h"
#include "tests/backend/LoopbackHttp.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

using namespace backend;
using korvish::test::ServerProcess;

namespace {

struct RealBackEnd : testing_support::ClientFixture {
  korvish::test::TempDir dir{"korvish-e2e"};
  std::filesystem::path root = dir.path();
  std::unique_ptr<ServerProcess> server;
  UserManager user;

  void SetUp() override {
    ClientFixture::SetUp();
    server = std::make_unique<ServerProcess>(ServerProcess::OnFolder{dir.Folder("server")});
  }
  void TearDown() override {
    server.reset();
    ClientFixture::TearDown();
  }
  void Connect(std::string device = platform::DeviceId::Generate()) {
    settings.deviceId = device;
    StartClient(server->BaseAddress());
  }
  int32_t Register() {
    int32_t id = 0;
    bool done = false;
    net->InitializeUserData([&](bool ok, int32_t n) { done = true, id = ok ? n : -99; });
    EXPECT_TRUE(FramesUntil([&] { return done; }));
    return id;
  }
  std::shared_ptr<UserDataModel> Profile(int32_t id) {
    std::shared_ptr<UserDataModel> m;
    bool done = false;
    net->GetUserData(id, [&](bool ok, std::shared_ptr<UserDataModel> r) { done = true, m = ok ? r : nullptr; });
    EXPECT_TRUE(FramesUntil([&] { return done; }));
    return m;
  }
  bool Ack(const std::function<void(InternetServices::BoolCallback)>& op) {
    std::optional<bool> answer;
    op([&](bool ok) { answer = ok; });
    EXPECT_TRUE(FramesUntil([&] { return answer.has_value(); }));
    return answer.value_or(false);
  }
  // A friend request's answer: the request's number, or -1.
  int32_t AskFriend(int32_t to) {
    std::optional<int32_t> answer;
    net->SendFriendRequest(to, [&](bool ok, int32_t friendship, int32_t) { answer = ok ? friendship : -1; });
    EXPECT_TRUE(FramesUntil([&] { return answer.has_value(); }));
    return answer.value_or(-1);
  }
};

TEST_F(RealBackEnd, EveryOperationAnswersFromTheRealServer) {
  ASSERT_TRUE(server->Start());
  std::string deviceA = platform::DeviceId::Generate();
  std::string deviceB = platform::DeviceId::Generate();
  Connect(deviceB);
  int32_t b = Register();
  Connect(deviceA);
  int32_t a = Register();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_NE(a, b);
  user.userID = a;

  auto profile = Profile(a);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->userID, a);
  EXPECT_EQ(profile->udID, deviceA);
  ASSERT_TRUE(profile->unlockedAvatars);
  EXPECT_FALSE(profile->unlockedAvatars->empty());
  EXPECT_EQ(profile->currencyCount, 200);

  // An alias with the characters that would split a query arrives whole.
  const std::string alias = "A&B=C #1 + مهمان";
  EXPECT_TRUE(Ack([&](auto cb) { net->SetUserAlias(alias, cb); }));
  EXPECT_EQ(Profile(a)->alias, alias);

  std::optional<std::vector<City>> cities;
  bool citiesOk = false;
  net->GetCities([&](bool ok, std::optional<std::vector<City>> c) { citiesOk = ok, cities = c; });
  ASSERT_TRUE(FramesUntil([&] { return cities.has_value() || citiesOk; }));
  ASSERT_TRUE(citiesOk);
  ASSERT_FALSE(cities->empty());

  std::optional<std::string> version, ip;
  int32_t voucher = 0;
  WallMicros interval = -1;
  int configs = 0;
  net->GetAppVersion([&](bool ok, std::optional<std::string> v) { configs++, version = ok ? v : std::nullopt; });
  net->GetServerIP([&](bool ok, std::optional<std::string> v) { configs++, ip = ok ? v : std::nullopt; });
  net->GetVoucherCoinCount([&](bool ok, int32_t v) { configs++, voucher = ok ? v : -2; });
  net->GetDailyRewardInterval([&](bool ok, WallMicros d) { configs++, interval = ok ? d : -2; });
  ASSERT_TRUE(FramesUntil([&] { return configs == 4; }));
  EXPECT_TRUE(version.has_value());
  EXPECT_TRUE(ip.has_value());
  EXPECT_GT(voucher, 0);
  EXPECT_GT(interval, 0);

  // A match against the house is played in a room where the player waits for it (the online
  // tests play them); without one the back end starts nothing and takes nothing.
  // In a city without a fee, so that the coins for the design below stay.
  ASSERT_EQ(server->Admin({"city", "set", "4", "--fee", "0"}), 0);
  int32_t match = 0;
  net->InitializeMatch(a, 65, "4", [&](bool ok, int32_t id) { match = ok ? id : -99; });
  ASSERT_TRUE(FramesUntil([&] { return match != 0; }));
  EXPECT_EQ(match, -99);
  EXPECT_EQ(Profile(a)->matchCount, 0);

  // Designs: buy one Common design, make it current.
  int32_t design = 4;
  int32_t beforeBuy = Profile(a)->currencyCount;
  EXPECT_TRUE(Ack([&](auto cb) { net->BuyMarble(design, cb); }));
  EXPECT_TRUE(Ack([&](auto cb) { net->SaveNewAvatar(design, cb); }));
  auto afterBuy = Profile(a);
  EXPECT_EQ(afterBuy->avatarID, design);
  EXPECT_EQ(afterBuy->unlockedAvatars->back(), design);
  EXPECT_EQ(afterBuy->currencyCount, beforeBuy - 200);  // a Common design

  // Friends: a asks b, b sees the request and accepts.
  int32_t asked = AskFriend(b);
  EXPECT_GT(asked, 0);
  Connect(deviceB);
  user.userID = b;
  std::optional<std::vector<FriendData>> friends;
  net->GetFriends([&](bool, std::optional<std::vector<FriendData>> f) { friends = f ? f : std::vector<FriendData>{}; });
  ASSERT_TRUE(FramesUntil([&] { return friends.has_value(); }));
  ASSERT_EQ(friends->size(), 1u);
  EXPECT_EQ((*friends)[0].UserId, a);
  EXPECT_EQ((*friends)[0].State, 4);
  int32_t friendship = (*friends)[0].FriendshipId;
  EXPECT_EQ(friendship, asked);  // the sender learnt the number the addressee answers by
  EXPECT_TRUE(Ack([&](auto cb) { net->SendFriendResponse(friendship, 1, cb); }));

  // Push ids: none stored yet is its own success; another player's is never handed out; then
  // one is stored and read back.
  std::string push;
  net->GetPushID(b, [&](bool ok, bool none, std::optional<std::string> id) {
    push = std::string(ok ? "ok" : "failed") + (none ? " none " : " some ") + id.value_or("absent");
  });
  ASSERT_TRUE(FramesUntil([&] { return !push.empty(); }));
  EXPECT_EQ(push, "ok none absent");
  push.clear();
  net->GetPushID(a, [&](bool ok, bool, std::optional<std::string> id) {
    push = std::string(ok ? "ok " : "failed ") + id.value_or("absent");
  });
  ASSERT_TRUE(FramesUntil([&] { return !push.empty(); }));
  EXPECT_EQ(push, "failed absent");
  EXPECT_TRUE(Ack([&](auto cb) { net->SetPushID(b, "tok:en/+=", cb); }));
  push.clear();
  net->GetPushID(b, [&](bool ok, bool none, std::optional<std::string> id) {
    push = std::string(ok ? "ok" : "failed") + (none ? " none " : " some ") + id.value_or("absent");
  });
  ASSERT_TRUE(FramesUntil([&] { return !push.empty(); }));
  EXPECT_EQ(push, "ok some tok:en/+=");
  EXPECT_TRUE(Ack([&](auto cb) { net->SetOnlineStatus(b, 3, cb); }));

  Connect(deviceA);
  user.userID = a;
  std::optional<std::vector<LeaderboardData>> rows;
  std::optional<LeaderboardData> own;
  bool boardDone = false;
  net->GetLeaderboard("total", [&](bool ok, auto l, auto u) { boardDone = true, rows = ok ? l : std::nullopt, own = u; });
  ASSERT_TRUE(FramesUntil([&] { return boardDone; }));
  ASSERT_TRUE(rows.has_value());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->UserId, a);

  // The daily reward: due on the first ask, then not due with the time of the one collected.
  std::vector<std::string> daily;
  auto askDaily = [&] {
    net->GetDailyReward(a, [&](bool ok, std::optional<std::vector<int32_t>> r, WallMicros t) {
      daily.push_back(std::string(ok ? "ok" : "failed") + (r ? " rewards" : " none") +
                      (t == kSmallestTime ? " min" : " time"));
    });
  };
  askDaily();
  ASSERT_TRUE(FramesUntil([&] { return daily.size() == 1; }));
  askDaily();
  ASSERT_TRUE(FramesUntil([&] { return daily.size() == 2; }));
  EXPECT_EQ(daily, (std::vector<std::string>{"ok rewards time", "ok none time"}));

  // Referral by b, for a player who names a.
  Connect(deviceB);
  EXPECT_TRUE(Ack([&](auto cb) { net->SetIntroducedBy(b, a, cb); }));
  EXPECT_TRUE(Profile(b)->introducedBy);

  // No campaign is configured: a failure.
  std::optional<bool> campaign;
  net->GetCampaign([&](bool ok, auto, auto) { campaign = ok; });
  ASSERT_TRUE(FramesUntil([&] { return campaign.has_value(); }));
  EXPECT_FALSE(*campaign);
}

TEST_F(RealBackEnd, RefusalsFromTheServerGiveFailureValues) {
  ASSERT_TRUE(server->Start());
  Connect();
  // An unregistered device is refused everything but registration.
  auto none = Profile(1);
  EXPECT_EQ(none, nullptr);
  int32_t id = Register();
  user.userID = id;
  EXPECT_FALSE(Ack([&](auto cb) { net->BuyMarble(999, cb); }));       // no such design
  EXPECT_EQ(AskFriend(id), -1);  // oneself
  int32_t match = 0;
  net->InitializeMatch(id + 1000, id, "1", [&](bool ok, int32_t m) { match = ok ? m : -1; });
  ASSERT_TRUE(FramesUntil([&] { return match != 0; }));
  EXPECT_EQ(match, -1);  // acting for another player
}

TEST_F(RealBackEnd, ARetriedPurchaseWithItsKeyPaysOnce) {
  ASSERT_TRUE(server->Start());
  Connect();
  int32_t id = Register();
  user.userID = id;
  int32_t before = Profile(id)->currencyCount;
  std::string key = InternetServices::NewIdempotencyKey();
  EXPECT_TRUE(Ack([&](auto cb) { net->BuyMarble(5, cb, key); }));
  EXPECT_TRUE(Ack([&](auto cb) { net->BuyMarble(5, cb, key); }));
  auto after = Profile(id);
  int owned = 0;
  for (int32_t d : *after->unlockedAvatars) owned += d == 5;
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(after->currencyCount, before - 200);
}

TEST_F(RealBackEnd, TheCampaignComesWithItsPicture) {
  std::filesystem::create_directories(root / "server" / "pictures");
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 5, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_EQ(IMG_SavePNG(s, (root / "server" / "pictures" / "winter.png").c_str()), 0);
  SDL_FreeSurface(s);
  // The address is known once the port is; the store takes it before the server serves it.
  ASSERT_TRUE(server->Start());
  std::string url = "http://127.0.0.1:" + std::to_string(server->port) + "/korvish/pictures/winter.png";
  ASSERT_EQ(server->Admin({"campaign", "add", "--title", "Winter", "--description", "Cups", "--url", url}), 0);
  Connect();
  Register();
  std::optional<bool> ok;
  std::optional<CampaignData> entry;
  std::optional<Picture> picture;
  net->GetCampaign([&](bool success, auto e, auto p) { ok = success, entry = e, picture = p; });
  ASSERT_TRUE(FramesUntil([&] { return ok.has_value(); }));
  EXPECT_TRUE(*ok);
  EXPECT_EQ(entry->Title, "Winter");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 8);
  EXPECT_EQ(picture->height, 5);
}

// ---- start-up against the real server -----------------------------------------------------

// The game's managers in an engine, as the first scene makes them, against the real server.
struct StartupReal : testing_support::GameFixture {
  std::unique_ptr<ServerProcess> server;
  void SetUp() override {
    GameFixture::SetUp();
    server = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "server").string()});
  }
  void TearDown() override {
    StopGame();
    server.reset();
    GameFixture::TearDown();
  }
  // One start of the game; returns the adopted record's user number.
  int32_t Start() {
    StartGame(server->running() ? server->BaseAddress()
                                : "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/korvish/web/api/");
    EXPECT_TRUE(FramesUntilAnswered([&] { return user->isInitialized(); }));
    lastAlias = user->alias;
    lastCoins = user->currencyCount;
    return user->userID;
  }
  UserDataModel File() { return ReadRecord(); }
  std::string folderPath() const { return ClientFolder(); }
  std::string lastAlias;
  int32_t lastCoins = 0;
};

TEST_F(StartupReal, FirstAndLaterStartsWithAndWithoutTheBackEnd) {
  // First start with the back end stopped: a device record.
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(Logged("Failed to get data, creating local data!"));
  EXPECT_EQ(lastAlias, "مهمان");
  // Later start with the back end up: the device record becomes the back end's player.
  ASSERT_TRUE(server->Start());
  logs.clear();
  int32_t id = Start();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(Logged("Got user data successfully!"));
  EXPECT_EQ(File().userID, id);
  // Later start, back end up, the record is fetched by its user number.
  logs.clear();
  EXPECT_EQ(Start(), id);
  EXPECT_TRUE(Logged("Got user data successfully!"));
  // Later start with the back end gone: the file's record, user number and all.
  server->Stop();
  logs.clear();
  EXPECT_EQ(Start(), id);
  EXPECT_TRUE(Logged("Failed to get user data!"));
  // An unreadable file: moved aside, and the account comes back by the device identifier.
  ASSERT_TRUE(server->Start());
  StopGame();
  std::ofstream(SavePath(), std::ios::trunc) << "torn";
  logs.clear();
  EXPECT_EQ(Start(), id);
  bool aside = false;
  for (auto& e : std::filesystem::directory_iterator(ClientFolder()))
    aside |= e.path().filename().string().rfind("stuff.vel.bad-", 0) == 0;
  EXPECT_TRUE(aside);
}

TEST_F(StartupReal, AFirstStartWithTheBackEndUpRegistersTheDevice) {
  ASSERT_TRUE(server->Start());
  int32_t id = Start();
  EXPECT_GT(id, 0);
  UserDataModel f = File();
  EXPECT_EQ(f.userID, id);
  EXPECT_EQ(f.udID, DeviceId());
  EXPECT_EQ(f.currencyCount, lastCoins);
  ASSERT_TRUE(f.unlockedAvatars);
  EXPECT_FALSE(f.unlockedAvatars->empty());
}

}  // namespace
