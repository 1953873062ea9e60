#include <filesystem>

#include "backend/DataManager.h"
#include "backend/SaveFileCodec.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "tests/backend/GameFixture.h"
#include "tests/backend/LoopbackHttp.h"

using namespace backend;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

// Designs 1 and 2 Common, 3 Rare, 4 Legendary, 5 Common, 6 Epic.
const char* kCatalogue = R"({"prices":{"0":200},"starterDesigns":[1,2,3],"avatars":[
  {"id":1,"name":"a","rarity":0},{"id":2,"name":"b","rarity":0},{"id":3,"name":"c","rarity":2},
  {"id":4,"name":"d","rarity":4},{"id":5,"name":"e","rarity":0},{"id":6,"name":"f","rarity":3}]})";

struct Player : testing_support::GameFixture {
  std::unique_ptr<LoopbackHttp> server;
  std::unique_ptr<DataManager> storeAlone;  // the store without its start-up synchronisation

  void SetUp() override {
    GameFixture::SetUp();
    Boot([](const SeenRequest& r) {
      if (r.Path() == "configs") return CannedReply{200, R"({"code":200,"data":[{"ConfigKey":"RewardsHours","ConfigVal":"24"}]})"};
      if (r.Path() == "dailyrewardt") return CannedReply{200, R"({"code":200,"data":{"List":[10,20,30]}})"};
      return CannedReply{200, R"({"code":200})"};
    });
  }
  void Boot(LoopbackHttp::Handler handler) {
    storeAlone.reset();
    StopGame();
    server = std::make_unique<LoopbackHttp>(std::move(handler));
    StartGame(server->BaseAddress(), false);
    std::string error;
    ASSERT_TRUE(avatars->LoadCatalogueText(kCatalogue, error)) << error;
    storeAlone = std::make_unique<DataManager>();
    storeAlone->Configure(ClientFolder(), "dev-B");
    store = storeAlone.get();
    Frames(1);
  }
  void TearDown() override {
    storeAlone.reset();
    store = nullptr;
    StopGame();
    server.reset();
    GameFixture::TearDown();
  }
  template <typename Pred>
  bool Until(Pred p) { return FramesUntil(p, 120); }

  // Adopts a record the way the store does.
  void Adopt(UserDataModel m) {
    // The store and the player state receive the same record object; the shared list of designs
    // and the writes to the file build on that.
    store->userDataModel = std::make_shared<UserDataModel>(std::move(m));
    user->InitializeUserData(store->userDataModel);
  }
  UserDataModel File() { return ReadRecord(); }
  static UserDataModel Record(std::vector<int32_t> owned, int32_t avatar = 0) {
    UserDataModel m;
    m.userID = 7;
    m.alias = "x";
    m.currencyCount = 100;
    // The total and the city count are set apart on purpose (5 and 2), so a test can see which of
    // them a win changes.
    m.winCountTtl = 5;
    m.winCountHz = 2;
    m.avatarID = avatar;
    m.unlockedAvatars = std::make_shared<std::vector<int32_t>>(std::move(owned));
    return m;
  }
};

TEST_F(Player, InitialisationCopiesTheRecordAndSharesItsList) {
  Adopt(Record({1, 2, 3}, 0));
  EXPECT_EQ(user->userID, 7);
  EXPECT_EQ(user->avatarID, 1);              // no design chosen: design 1
  EXPECT_EQ(store->userDataModel->avatarID, 0);  // the record keeps 0
  EXPECT_EQ(user->GetUnlockedAvatars().get(), store->userDataModel->unlockedAvatars.get());
  EXPECT_EQ(user->otherPlayerAvatarID, -1);
  EXPECT_EQ(engine->targetFrameRate, 60);
  EXPECT_TRUE(engine->keepScreenAwake);
  // The same number that is later reported to the server as online in the menus.
  EXPECT_EQ(user->currentStatus, 2);
}

TEST_F(Player, TheOwnedListIsOrderedRarestFirstAndStable) {
  Adopt(Record({5, 1, 3, 2, 6}));
  // Epic 6 and Rare 3 come first; 5, 1 and 2 are all Common and keep the order in which they were
  // listed.
  EXPECT_EQ(user->GetUnlockedAvatarsSorted(), (std::vector<int32_t>{6, 3, 5, 1, 2}));
  user->UnlockAvatar(4);
  EXPECT_EQ(user->GetUnlockedAvatarsSorted().front(), 4);
  user->UnlockAvatar(1);  // already owned: listed twice
  // Sorting leaves the stored list alone: it stays in the order of unlocking, and that order is
  // also what the file holds.
  EXPECT_EQ(*user->GetUnlockedAvatars(), (std::vector<int32_t>{5, 1, 3, 2, 6, 4, 1}));
  EXPECT_EQ(user->GetUnlockedAvatarsSorted(), (std::vector<int32_t>{4, 6, 3, 5, 1, 2, 1}));
  EXPECT_EQ(*File().unlockedAvatars, (std::vector<int32_t>{5, 1, 3, 2, 6, 4, 1}));
  // A number the catalogue does not know goes last.
  user->UnlockAvatar(999);
  user->UnlockAvatar(2);
  // 999 was added before the last 2 but still ends up behind it, so an unknown design ranks below
  // even Common.
  EXPECT_EQ(user->GetUnlockedAvatarsSorted(), (std::vector<int32_t>{4, 6, 3, 5, 1, 2, 1, 2, 999}));
}

TEST_F(Player, CoinsAliasAndDesignAreWrittenThroughCountersAreNot) {
  Adopt(Record({1, 2, 3}, 2));
  user->IncreaseCurrencyCount(60);
  EXPECT_EQ(File().currencyCount, 160);
  user->DecreaseCurrencyCount(200);  // no lower bound
  EXPECT_EQ(user->GetCurrencyCount(), -40);
  EXPECT_EQ(File().currencyCount, -40);
  user->SetAlias("A&B = C");
  user->SetCurrentAvatar(3);
  EXPECT_EQ(File().alias, "A&B = C");
  EXPECT_EQ(File().avatarID, 3);
  user->IncreaseXPBy(10);
  user->IncreaseMatchCount();
  user->IncreaseWinCountBasedOnCity("2");
  user->IncreaseWinCountBasedOnCity("4");
  user->SetIntroducedBy();
  EXPECT_EQ(user->GetWinCountHormoz(), 3);
  EXPECT_EQ(user->GetWinCountShiraz() + user->GetWinCountEsfehan(), 0);
  EXPECT_EQ(user->GetTotalWinCount(), 7);  // a win in any city, Rasht's too, counts at once
  UserDataModel f = File();
  EXPECT_EQ(f.xp, 0);
  EXPECT_EQ(f.matchCount, 0);
  EXPECT_EQ(f.winCountHz, 2);
  EXPECT_FALSE(f.introducedBy);
  ASSERT_TRUE(Until([&] { return Logged("changed alias successfully") && Logged("saved new avatar successfully!"); }));
  bool aliasSeen = false;
  for (auto& r : server->Requests()) aliasSeen |= r.Path() == "editalias" && r.Query("Alias") == "A&B = C";
  EXPECT_TRUE(aliasSeen);
}

TEST_F(Player, RefusedAliasAndDesignAreOnlyLogged) {
  // The HTTP status is still 200, so the refusal can be recognised only by the code inside the
  // body.
  Boot([](const SeenRequest&) { return CannedReply{200, R"({"code":500})"}; });
  Adopt(Record({1}));
  user->SetAlias("kept");
  user->SetCurrentAvatar(2);
  ASSERT_TRUE(Until([&] { return Logged("didn't change alias") && Logged("failed to save new avatar!"); }));
  // The local change is not rolled back when the server refuses it.
  EXPECT_EQ(user->alias, "kept");
  EXPECT_EQ(user->avatarID, 2);
}

TEST_F(Player, InitialisationFetchesTheDailyReward) {
  Adopt(Record({1}));
  ASSERT_TRUE(Until([&] { return daily->GetIsInitialized(); }));
  // The configured 24 hours in microseconds, 86,400,000,000, which does not fit into 32 bits;
  // hence the LL.
  EXPECT_EQ(daily->GetTimeInterval(), 24LL * 3600 * 1'000'000);
  EXPECT_TRUE(daily->GetIsEligible());
  // The sum of the listed rewards, 10 + 20 + 30.
  EXPECT_EQ(daily->totalReward, 60);
  EXPECT_LE(daily->GetLastTime(), engine->clock().WallClock());
  // The last time must lie within the two seconds before now, in microseconds.
  EXPECT_GT(daily->GetLastTime(), engine->clock().WallClock() - 2'000'000);
  bool asked = false;
  for (auto& r : server->Requests()) asked |= r.Path() == "dailyrewardt" && r.Query("UserId") == "7";
  EXPECT_TRUE(asked);
}

TEST_F(Player, BackgroundAndForegroundReportOfflineThenTheLatestStatus) {
  // Each report waits for the one before it to reach the server: they go out concurrently.
  std::vector<std::string> statuses;
  auto seen = [&](size_t n) {
    return Until([&] {
      // The server returns its whole history at each look, so the list is rebuilt and not added
      // to.
      statuses.clear();
      for (auto& r : server->Requests())
        if (r.Path() == "setplayerstatus") statuses.push_back(r.Query("Status"));
      // An exact match, so a surplus report that is already there makes the wait fail.
      return statuses.size() == n;
    });
  };
  Adopt(Record({1}));
  ASSERT_TRUE(seen(1));  // the start of the run: online in the menus
  user->OnApplicationPause(true);
  ASSERT_TRUE(seen(2));
  ASSERT_TRUE(Until([&] { return Logged("sent offline status correctly"); }));
  user->OnApplicationPause(false);
  ASSERT_TRUE(seen(3));
  ASSERT_TRUE(Until([&] { return Logged("sent latest status correctly"); }));
  // Changed before the return to the foreground, so that the report has to carry the new 3 and not
  // the 2 sent last time.
  user->SetCurrentStatus(3);
  user->OnApplicationPause(false);
  ASSERT_TRUE(seen(4));
  EXPECT_EQ(statuses, (std::vector<std::string>{"2", "1", "2", "3"}));
}

TEST_F(Player, InAnOnlineMatchThePresenceIsLeftToTheServer) {
  // The server marks a player in an online match as playing (4-7) and refuses that from a client:
  // an offline or "in the menus" report from the client would only hide them from friends.
  std::vector<std::string> statuses;
  auto count = [&] {
    statuses.clear();
    for (auto& r : server->Requests())
      if (r.Path() == "setplayerstatus") statuses.push_back(r.Query("Status"));
    return statuses.size();
  };
  Adopt(Record({1}));
  ASSERT_TRUE(Until([&] { return count() == 1; }));
  user->SetCurrentStatus(7);
  user->OnApplicationPause(true);
  user->OnApplicationPause(false);
  ASSERT_TRUE(Logged("presence left to the server during the online match (resumed)"));
  // Back in the menus the next pause reports again; had the two in the match gone out, they would
  // have been sent before it and stand in the list as well.
  user->SetCurrentStatus(2);
  user->OnApplicationPause(true);
  ASSERT_TRUE(Until([&] { return count() >= 2; }));
  Until([&] { return count() > 2; });
  EXPECT_EQ(statuses, (std::vector<std::string>{"2", "1"}));
}

}  // namespace

TEST_F(Player, AMatchSetUpLeavesNothingOfTheOneBefore) {
  // An online match with its opponent and number, then a local one set up over it.
  user->SetUpMatch({.mode = Online, .color = Black, .opponent = {"Sara", 12, 66}, .matchId = 40});
  user->otherPlayerLoadedGame = true;
  user->SetUpMatch({.mode = LocalAI, .color = White, .opponent = {"Computer", 3, 0}, .opponentLoaded = true});
  EXPECT_EQ(user->currentMode, LocalAI);
  EXPECT_EQ(user->thisTurnColor, White);
  EXPECT_EQ(user->otherPlayerNickname, "Computer");
  EXPECT_EQ(user->otherPlayerAvatarID, 3);
  EXPECT_EQ(user->otherPlayerUserID, 0);
  EXPECT_EQ(user->thisTurnMatchId, 0);
  EXPECT_TRUE(user->otherPlayerLoadedLoading);
  EXPECT_TRUE(user->otherPlayerLoadedGame);

  // The menu's reset keeps the chosen kind of match and clears the rest.
  user->ResetMatchValues();
  EXPECT_EQ(user->currentMode, LocalAI);
  EXPECT_EQ(user->thisTurnColor, NotSet);
  EXPECT_EQ(user->otherPlayerNickname, "");
  EXPECT_EQ(user->otherPlayerAvatarID, 0);
  EXPECT_FALSE(user->otherPlayerLoadedLoading);
  EXPECT_FALSE(user->otherPlayerLoadedGame);

  // An online opponent's details arrive as one.
  user->SetOpponent({"Omid", 7, 70});
  EXPECT_EQ(user->otherPlayerNickname, "Omid");
  EXPECT_EQ(user->otherPlayerAvatarID, 7);
  EXPECT_EQ(user->otherPlayerUserID, 70);
}

TEST_F(Player, TheCurrentMatchIsTheSetupAsItStandsNow) {
  user->SetUpMatch({.mode = Online, .color = Black, .opponent = {"Sara", 12, 66}});
  // The number and the other device's loading arrive later, through the room.
  user->thisTurnMatchId = 41;
  user->otherPlayerLoadedLoading = true;
  backend::MatchSetup m = user->CurrentMatch();
  EXPECT_EQ(m.mode, Online);
  EXPECT_EQ(m.color, Black);
  EXPECT_EQ(m.opponent.nickname, "Sara");
  EXPECT_EQ(m.opponent.avatarID, 12);
  EXPECT_EQ(m.opponent.userID, 66);
  EXPECT_EQ(m.matchId, 41);
  EXPECT_FALSE(m.opponentLoaded) << "only once both of its scenes are loaded";
  user->otherPlayerLoadedGame = true;
  EXPECT_TRUE(user->CurrentMatch().opponentLoaded);
  // Set up again from what it read, the player state is the same.
  user->SetUpMatch(MatchSetup{});
  user->SetUpMatch(m);
  EXPECT_EQ(user->thisTurnMatchId, 41);
  EXPECT_EQ(user->otherPlayerNickname, "Sara");
  EXPECT_EQ(user->thisTurnColor, Black);
}
